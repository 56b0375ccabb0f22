/*
 * Stores and answers simple settings as raw bytes, driven by a table that gives each setting its
 * methods, fields and initial value. SimFindSetting picks the table entry for a method, and
 * SimAnswerSetting then either checks and keeps a new value through SimReadFields or writes the
 * current one back. Kept values live in the SimConfig under the setting's name. The small byte
 * helpers build values in the same encoding.
 */
#include "SimSettingsStore.h"

namespace tavrelo {
namespace sim {

// Each field is read and written again into a payload, which becomes the result. The output is
// assigned only on success, so a refused request leaves it untouched.
bool SimReadFields(IDataStream* request, const std::vector<SimField>& fields, std::string* bytes)
{
    SimPayload value;
    for (SimField field : fields) {
        RESULT r = RESULT_FAIL;
        switch (field) {
        case SimField::Bool: {
            uint8_t b = 0;
            r = request->ReadUint8(b);
            r = Succeeded(r) && b <= 1 ? value->WriteUint8(b) : RESULT_FAIL;
            break;
        }
        case SimField::Uint8: {
            uint8_t v = 0;
            r = request->ReadUint8(v);
            r = Succeeded(r) ? value->WriteUint8(v) : r;
            break;
        }
        case SimField::Uint16: {
            uint16_t v = 0;
            r = request->ReadUint16(v);
            r = Succeeded(r) ? value->WriteUint16(v) : r;
            break;
        }
        case SimField::Uint32: {
            uint32_t v = 0;
            r = request->ReadUint32(v);
            r = Succeeded(r) ? value->WriteUint32(v) : r;
            break;
        }
        case SimField::Int64: {
            int64_t v = 0;
            r = request->ReadInt64(v);
            r = Succeeded(r) ? value->WriteInt64(v) : r;
            break;
        }
        case SimField::String: {
            std::string v;
            r = request->ReadString(v);
            r = Succeeded(r) ? value->WriteString(v) : r;
            break;
        }
        case SimField::Rest: {
            // Whatever the record wrote, kept as it came.
            std::string rest;
            uint32_t length = 0;
            r = request->ReadRemaining(rest, length);
            std::string consumed(rest.size(), '\0');
            uint32_t read = 0;
            // Reads the same bytes again just to move the request past them; otherwise the check
            // after the loop would find them left over. A Rest field therefore belongs last.
            if (Succeeded(r) && !rest.empty()) {
                request->ReadBytes(&consumed[0], static_cast<uint32_t>(rest.size()), read);
            }
            r = Succeeded(r) ? value->WriteBytes(rest.data(), static_cast<uint32_t>(rest.size())) : r;
            break;
        }
        }
        if (Failed(r)) {
            return false;
        }
    }
    // Anything behind the last field refuses the whole value: a single Uint8 field sent as two
    // bytes fails.
    std::string rest;
    uint32_t length = 0;
    if (Failed(request->ReadRemaining(rest, length)) || !rest.empty()) {
        return false;
    }
    *bytes = value.Bytes();
    return true;
}

const SimSetting* SimFindSetting(const std::vector<SimSetting>& table, uint16_t method)
{
    for (const SimSetting& setting : table) {
        // The method is widened to int for the comparison, so it can never equal the -1 of a
        // missing setter or getter. The first match wins.
        if (setting.setMethod == method || setting.getMethod == method) {
            return &setting;
        }
    }
    return nullptr;
}

std::string SimSettingValue(const SimSetting& setting, const SimConfig& config)
{
    auto found = config.settings.find(setting.name);
    return found != config.settings.end() ? found->second : setting.initial;
}

RESULT SimAnswerSetting(const SimSetting& setting, SimConfig& config, uint16_t method, IDataStream* request,
                        IDataStream* reply)
{
    // Whatever isn't the setter is answered as the getter, so pass only a method that
    // SimFindSetting matched to this setting.
    if (setting.setMethod == method) {
        std::string bytes;
        if (!SimReadFields(request, setting.fields, &bytes)) {
            return RESULT_INVALID_ARG;
        }
        // Reached only with a complete value; a refused one changes neither the setting nor the
        // time stamp.
        config.settings[setting.name] = bytes;
        ++config.modificationTimestamp;
        return RESULT_OK;
    }
    const std::string bytes = SimSettingValue(setting, config);
    return reply->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string SimBoolBytes(bool value)
{
    return SimUint8Bytes(value ? 1 : 0);
}

std::string SimUint8Bytes(uint8_t value)
{
    SimPayload payload;
    payload->WriteUint8(value);
    return payload.Bytes();
}

std::string SimUint16Bytes(uint16_t value)
{
    SimPayload payload;
    payload->WriteUint16(value);
    return payload.Bytes();
}

std::string SimUint32Bytes(uint32_t value)
{
    SimPayload payload;
    payload->WriteUint32(value);
    return payload.Bytes();
}

// For example, 0x1234 with 2 bytes appends 34 12. The count must not exceed 8, as a shift by 64 is
// undefined.
void SimPutLe(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

std::string SimStringBytes(const std::string& value)
{
    SimPayload payload;
    payload->WriteString(value);
    return payload.Bytes();
}

}  // namespace sim
}  // namespace tavrelo
