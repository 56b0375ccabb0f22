#pragma once

// Sends discovery datagrams as a display does, in the exact text format the
// client's listener parses, to 127.0.0.1:55001 by default. Broadcast
// targets (127.255.255.255) are allowed.

#include "DisplaySimulator.h"
#include "UUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace sim {

struct SimAnnouncement {
    UUID id;  // nil: the datagram has no display-id line (and no attributes)
    uint32_t ipv4 = 0x7F000001u;
    uint16_t port = 53100;
    uint32_t flags = 0x100u | 0x400u;  // available, and bit 10
    std::string name = "Simulated Display";
    std::string attributes;  // newlines are sent as "%0A"
};

class SimDiscoverySender {
public:
    // 127.255.255.255: every socket bound to the port gets its own copy, so
    // another process listening there (a client started by another test)
    // cannot take the datagram away from the listener under test.
    static constexpr uint32_t kLoopbackBroadcast = 0x7FFFFFFFu;
    // The service id of the client's discovery.
    static const UUID SERVICE_ID;

    explicit SimDiscoverySender(uint32_t targetIpv4 = kLoopbackBroadcast, uint16_t targetPort = 55001);
    ~SimDiscoverySender();
    SimDiscoverySender(const SimDiscoverySender&) = delete;
    SimDiscoverySender& operator=(const SimDiscoverySender&) = delete;

    static std::string Format(const SimAnnouncement& announcement);
    // The attribute string that carries the tags ("TG=name:colour,...;"),
    // with ":", "," and ";" in names escaped; empty without tags.
    static std::string TagAttributes(const std::vector<SimTag>& tags);
    bool Send(const SimAnnouncement& announcement);
    bool SendRaw(const std::string& bytes);

private:
    int m_socket = -1;
    uint32_t m_targetIpv4;
    uint16_t m_targetPort;
};

}  // namespace sim
}  // namespace tavrelo
