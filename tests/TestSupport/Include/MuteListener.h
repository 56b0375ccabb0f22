#pragma once

#include <cstdint>
#include <vector>

namespace tavrelo {
namespace test {

// A loopback TCP listener that takes every connection and never sends a
// byte: a peer that never greets.
class MuteListener {
public:
    MuteListener();
    ~MuteListener();
    MuteListener(const MuteListener&) = delete;
    MuteListener& operator=(const MuteListener&) = delete;

    // 0 when it could not be set up.
    uint16_t Port() const { return m_port; }
    // Waits up to timeoutMs for a connection and keeps it open, silent, for
    // the listener's life; false when none came.
    bool WaitForConnection(int timeoutMs);

private:
    int m_fd = -1;
    std::vector<int> m_connections;
    uint16_t m_port = 0;
};

}  // namespace test
}  // namespace tavrelo
