#pragma once

#include <cstdint>

namespace tavrelo {
namespace test {

// A loopback listener whose accept queue is full: a connect to its port
// hangs in SYN retries, as to a host that does not answer.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // 0 when it could not be set up.
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_fillers[3] = {-1, -1, -1};
    uint16_t m_port = 0;
};

}  // namespace test
}  // namespace tavrelo
