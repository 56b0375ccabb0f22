#pragma once

// The plain settings of the administration interfaces: a setter's value is
// checked field by field and kept as it travelled, its getter answers it
// back.

#include "DisplaySimulator.h"

#include <string>
#include <vector>

namespace tavrelo {
namespace sim {

// How one field of a setting travels.
enum class SimField { Bool, Uint8, Uint16, Uint32, Int64, String, Rest };

struct SimSetting {
    const char* name;
    int setMethod;  // -1: none
    int getMethod;  // -1: none
    std::vector<SimField> fields;
    std::string initial;  // the value's bytes before any set
    bool secret = false;  // reading it needs a moderator as well
};

// Reads one value of these fields whole, with nothing after it, into its
// bytes. False for a value cut short, a Bool other than 0 or 1, or bytes
// left over.
bool SimReadFields(IDataStream* request, const std::vector<SimField>& fields, std::string* bytes);

// The setting whose setter or getter has this method; null for none.
const SimSetting* SimFindSetting(const std::vector<SimSetting>& table, uint16_t method);

// The value's bytes as kept, or the initial ones.
std::string SimSettingValue(const SimSetting& setting, const SimConfig& config);

// Answers the setting's setter (which counts the modification time stamp
// up) or getter. Call under the simulator lock.
RESULT SimAnswerSetting(const SimSetting& setting, SimConfig& config, uint16_t method, IDataStream* request,
                        IDataStream* reply);

// The bytes of values, for the tables' initial values.
std::string SimBoolBytes(bool value);
std::string SimUint8Bytes(uint8_t value);
std::string SimUint16Bytes(uint16_t value);
std::string SimUint32Bytes(uint32_t value);
std::string SimStringBytes(const std::string& value);

// Appends the low `bytes` bytes of value, least significant first, as the
// file headers the simulator writes and the pull requests it sends hold them.
void SimPutLe(std::string& out, uint64_t value, int bytes);

}  // namespace sim
}  // namespace tavrelo
