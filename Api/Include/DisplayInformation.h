#pragma once

#include "INetworkCuration.h"
#include "UUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Capability bits of DisplayInformation::capabilities that the client tests.
constexpr uint64_t DISPLAY_CAPABILITY_SYSTEM_AUDIO = 0x2;
constexpr uint64_t DISPLAY_CAPABILITY_REMOTE_VIEW_MODE = 0x4;
constexpr uint64_t DISPLAY_CAPABILITY_LAYOUT_NOTIFICATIONS = 0x8;
constexpr uint64_t DISPLAY_CAPABILITY_AUDIO_CLOCK = 0x0010000000000000ull;

// One display as its server describes itself in the version exchange.
// Versions pack four 16-bit parts, major in the most significant.
struct DisplayInformation {
    UUID id;
    std::string name;
    std::string hostName;
    uint32_t ipv4 = 0;  // the address the client connected to
    uint16_t port = 0;  // as the display reports it
    uint64_t softwareVersion = 0;
    bool available = true;
    bool secondFlag = false;
    bool thirdFlag = false;
    std::string product;
    std::string edition;
    uint32_t editionCount = 9999;
    uint64_t capabilities = 0;
    std::vector<INetworkCuration::Tag> tags;
    uint64_t minimumClientVersion = 0;
};

// Every field but the tags: lists of displays are compared to tell whether
// they changed.
bool operator==(const DisplayInformation& a, const DisplayInformation& b);
bool operator!=(const DisplayInformation& a, const DisplayInformation& b);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
