#pragma once

#include "IDiscoveryListener.h"

#include <cstddef>
#include <string>

namespace tavrelo {

// Parses one discovery datagram:
//   "DISC" <service id> "-" <hex address> "-" <hex port> "-" <hex flags> "-" <name>
//   "\n" <display id> "\n" <attributes>
// Every text field is bounded: a longer name or display id is cut at its
// limit and the rest of its line is skipped, so no field can run into the
// next one or past its buffer.
class DiscoveryDatagramParser {
public:
    static constexpr size_t MAX_NAME = 1023;
    static constexpr size_t MAX_DISPLAY_ID = 51;
    static constexpr size_t MAX_ATTRIBUTES = 1024;
    // The receive buffer keeps one byte for the terminator.
    static constexpr size_t MAX_DATAGRAM = 2047;

    explicit DiscoveryDatagramParser(const UUID& serviceId);

    // False when the datagram does not match up to the name (wrong magic or
    // service id, a missing number or an empty name): it is to be dropped.
    // Parsing stops at the first 0 byte or after `length` bytes.
    bool Parse(const char* data, size_t length, DiscoveryAnnouncement* out) const;

private:
    std::string m_prefix;  // "DISC" + service id text
};

}  // namespace tavrelo
