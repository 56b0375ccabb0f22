// The server side of capture-source administration: the display's inputs,
// their names, formats and switches. Changes need a moderator.

#include "SimInterfaces.h"

namespace tavrelo {
namespace sim {

namespace {

constexpr uint16_t GET_CAPTURE_SOURCES = 0;
constexpr uint16_t SET_ENABLED = 1;
constexpr uint16_t GET_ENABLED = 2;
constexpr uint16_t SET_NICKNAME = 3;
constexpr uint16_t GET_NICKNAME = 4;
constexpr uint16_t GET_VIDEO_CAPABILITIES = 5;
constexpr uint16_t SET_VIDEO_FORMAT = 6;
constexpr uint16_t GET_VIDEO_FORMAT = 7;
constexpr uint16_t SET_AUDIO_ENABLED = 8;
constexpr uint16_t GET_AUDIO_ENABLED = 9;
constexpr uint16_t SET_FEATURE_ENABLED = 10;
constexpr uint16_t GET_FEATURE_ENABLED = 11;

// Decides which methods need a moderator. A new setter must be added here as well as in Answer, or
// it would be run as if it were a getter.
bool IsCaptureSourceSetter(uint16_t method)
{
    return method == SET_ENABLED || method == SET_NICKNAME || method == SET_VIDEO_FORMAT ||
           method == SET_AUDIO_ENABLED || method == SET_FEATURE_ENABLED;
}

// Handle passes each request through SimAnswerUser, and Answer then works directly on the config
// it receives, so setters take effect in place.
class SimCaptureSourceCurationInterface : public SimInterface {
public:
    explicit SimCaptureSourceCurationInterface(DisplaySimulator& sim)
        : SimInterface(sim, SIM_IID_CAPTURE_SOURCE_CURATION)
    {
    }

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
        return SimAnswerUser(
            m_sim, connectionId, request, [&](SimConfig& config) { return Answer(config, method, request, reply); },
            IsCaptureSourceSetter(method));
    }

private:
    // Works in two stages. The source list and the feature switch concern the whole display and
    // are answered first; every other method must begin with the UUID of a source. An unknown
    // method number therefore also goes through the lookup, and gets RESULT_NOT_IMPLEMENTED only
    // if the id matches.
    static RESULT Answer(SimConfig& config, uint16_t method, IDataStream* in, IDataStream* out)
    {
        switch (method) {
        case GET_CAPTURE_SOURCES: {
            // The count goes first so that the reader knows how many entries follow; with no
            // sources the reply is just a zero.
            RESULT r = out->WriteUint32(static_cast<uint32_t>(config.captureSources.size()));
            for (const SimCaptureSource& source : config.captureSources) {
                r |= source.id.Serialize(out) | out->WriteString(source.name) | out->WriteString(source.nickname);
            }
            return r;
        }
        case SET_FEATURE_ENABLED:
            return in->ReadBool(config.captureSourceFeatureEnabled) == RESULT_OK ? RESULT_OK : RESULT_INVALID_ARG;
        case GET_FEATURE_ENABLED:
            return out->WriteBool(config.captureSourceFeatureEnabled);
        default:
            break;
        }
        UUID id;
        SimCaptureSource* source = nullptr;
        if (Succeeded(ReadUuid(in, id))) {
            // Iterates by reference because the pointer must lead into the config itself for the
            // setters to work. The loop does not stop at a match, so if two sources shared an id
            // the later one would be used.
            for (SimCaptureSource& candidate : config.captureSources) {
                source = candidate.id == id ? &candidate : source;
            }
        }
        // Covers both an id that could not be read and one that matches no source.
        if (source == nullptr) {
            return RESULT_INVALID_ARG;
        }
        switch (method) {
        case SET_ENABLED:
            return Failed(in->ReadBool(source->enabled)) ? RESULT_INVALID_ARG : RESULT_OK;
        case GET_ENABLED:
            return out->WriteBool(source->enabled);
        case SET_NICKNAME:
            return Failed(in->ReadString(source->nickname)) ? RESULT_INVALID_ARG : RESULT_OK;
        case GET_NICKNAME:
            return out->WriteString(source->nickname);
        case GET_VIDEO_CAPABILITIES: {
            // The records follow the count without lengths of their own, so a reader has to rely
            // on a fixed record size. Each stored string should come from SimCapability to keep
            // that true.
            RESULT r = out->WriteUint32(static_cast<uint32_t>(source->capabilities.size()));
            for (const std::string& record : source->capabilities) {
                r |= out->WriteBytes(record.data(), static_cast<uint32_t>(record.size()));
            }
            return r;
        }
        case SET_VIDEO_FORMAT: {
            // All three values go into locals and are stored only once every read has succeeded,
            // so a short request cannot leave a half-changed format.
            int32_t first = 0;
            int32_t second = 0;
            uint32_t third = 0;
            if (Failed(in->ReadInt32(first) | in->ReadInt32(second) | in->ReadUint32(third))) {
                return RESULT_INVALID_ARG;
            }
            source->formatFirst = first;
            source->formatSecond = second;
            source->formatThird = third;
            return RESULT_OK;
        }
        case GET_VIDEO_FORMAT:
            return out->WriteInt32(source->formatFirst) | out->WriteInt32(source->formatSecond) |
                   out->WriteUint32(source->formatThird);
        case SET_AUDIO_ENABLED:
            return Failed(in->ReadBool(source->audioEnabled)) ? RESULT_INVALID_ARG : RESULT_OK;
        case GET_AUDIO_ENABLED:
            return out->WriteBool(source->audioEnabled);
        default:
            return RESULT_NOT_IMPLEMENTED;
        }
    }
};

}  // namespace

// Packs one capability as a fixed-size binary record. The bytes contain zeros, so the string must
// be handled by its size and not as C text.
std::string SimCapability(int32_t first, int32_t second, int32_t third, double fourth, bool fifth)
{
    static const char padding[7] = {};
    SimPayload record;
    record->WriteInt32(first);
    record->WriteInt32(second);
    record->WriteInt32(third);
    // Three 4-byte integers end at offset 12; these 4 bytes move the double to offset 16, a
    // multiple of its own size.
    record->WriteBytes(padding, 4);
    record->WriteDouble(fourth);
    record->WriteBool(fifth);
    // With a one-byte flag at offset 24, 7 more bytes round the record up to 32, so records placed
    // back to back keep their doubles aligned.
    record->WriteBytes(padding, 7);
    return record.Bytes();
}

// Builds a fresh list on each call, so changes made to one copy do not reach another. The ids must
// differ, since requests select a source by id alone. Fields not set here, such as the camera's
// nickname, keep the defaults of SimCaptureSource.
std::vector<SimCaptureSource> SimDefaultCaptureSources()
{
    SimCaptureSource hdmi;
    hdmi.id = UUID("5f1d0c2a-0b7e-4c38-9a61-2d3e4f506172");
    hdmi.name = "HDMI 1";
    hdmi.nickname = "Lectern";
    hdmi.formatFirst = 1920;
    hdmi.formatSecond = 1080;
    hdmi.formatThird = 30;
    hdmi.capabilities.push_back(SimCapability(1920, 1080, 2, 59.94, true));
    SimCaptureSource camera;
    camera.id = UUID("6a2e1d3b-1c8f-4d49-8b72-3e4f50617283");
    camera.name = "USB Camera";
    camera.formatFirst = 1280;
    camera.formatSecond = 720;
    camera.formatThird = 30;
    camera.audioEnabled = true;
    camera.capabilities.push_back(SimCapability(1280, 720, 1, 30.0, false));
    // A second record gives the camera a list longer than one: its capabilities reply is a count
    // of 2 followed by both records, in this order.
    camera.capabilities.push_back(SimCapability(640, 480, 1, 15.0, false));
    return {hdmi, camera};
}

// The new object is not kept here, so the caller has to take charge of the returned pointer.
SimInterface* CreateSimCaptureSourceCurationInterface(DisplaySimulator& sim)
{
    return new SimCaptureSourceCurationInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
