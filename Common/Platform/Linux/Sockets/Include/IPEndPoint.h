#pragma once

#include <cstdint>

// IPv4 address and port, both in host byte order (127.0.0.1 is 0x7F000001).
class IPEndPoint {
public:
    // WellKnownAddress takes these as a plain integer, so renumbering changes what a caller's
    // literal means.
    enum WellKnown {
        WELL_KNOWN_ANY = 0,
        WELL_KNOWN_LOOPBACK = 1,
        WELL_KNOWN_BROADCAST = 2,
        WELL_KNOWN_LIMITED_BROADCAST = 3
    };

    IPEndPoint() = default;
    IPEndPoint(uint32_t address, uint16_t port) : m_address(address), m_port(port) {}
    virtual ~IPEndPoint() = default;

    uint32_t GetAddress() const { return m_address; }
    void SetAddress(uint32_t address) { m_address = address; }
    uint16_t GetPort() const { return m_port; }
    void SetPort(uint16_t port) { m_port = port; }

    // 0 any, 1 loopback, 2 and 3 broadcast, anything else any.
    static uint32_t WellKnownAddress(int32_t which);

    bool operator==(const IPEndPoint& other) const { return m_address == other.m_address && m_port == other.m_port; }
    bool operator!=(const IPEndPoint& other) const { return !(*this == other); }

private:
    uint32_t m_address = 0;
    uint16_t m_port = 0;
};
