#pragma once

#include "UUID.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tavrelo {
namespace vantorra {
namespace client {

// One display and where to reach it, as the connecting screen hands it to
// the client layer.
struct CommonDisplayInfo_t {
    // Nil for a display given by address only.
    UUID id;
    // For a display given by address only, the dotted address. With no
    // address it is the host name to reach.
    std::string name;
    // a.b.c.d is a * 2^24 + b * 2^16 + c * 2^8 + d; 0 when not known.
    uint32_t ipv4Address = 0;
    // The display's main connection.
    uint16_t port = 0;
};

// The same display for a connect call: ids, names, addresses and ports all
// equal.
inline bool operator==(const CommonDisplayInfo_t& a, const CommonDisplayInfo_t& b)
{
    return a.id == b.id && a.name == b.name && a.ipv4Address == b.ipv4Address && a.port == b.port;
}
inline bool operator!=(const CommonDisplayInfo_t& a, const CommonDisplayInfo_t& b)
{
    return !(a == b);
}

// What a connect call needs besides the display.
struct AuthArguments_t {
    std::string userName;
    // "MODERATOR", "GUEST" or empty (no role asked for).
    std::string role;
    std::string password;
    std::string screenKey;
};

// A discovery tag the user applied as a filter, with the colour the
// connecting screen shows it in.
struct AppliedTag_t {
    AppliedTag_t() = default;
    AppliedTag_t(std::string name, int16_t color) : tagName(std::move(name)), colorIndex(color) {}

    // Letter case kept.
    std::string tagName;
    int16_t colorIndex = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
