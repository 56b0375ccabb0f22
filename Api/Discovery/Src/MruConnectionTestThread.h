#pragma once

#include "Thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tavrelo {
namespace vantorra {
namespace client {

class ConnectionMRUModel;
class IConnection;

// One probe of a remembered display: a full connection attempt, after which
// the display is filed as available when it says it is. Its model owns it
// and stops it (Abort, then Stop) before the model goes, so the probe uses
// the model without a reference.
class MruConnectionTestThread : public Thread {
public:
    MruConnectionTestThread(uint32_t ipv4, uint16_t port, ConnectionMRUModel* model);
    ~MruConnectionTestThread() override;

    bool ThreadFunc() override;
    // From any thread: ends the attempt under way at once (its connection
    // closes without waiting for the display), or keeps one from starting.
    void Abort();

private:
    const uint32_t m_ipv4;
    const uint16_t m_port;
    ConnectionMRUModel* const m_model;
    // Guards m_connection, the attempt's connection while it is made.
    std::mutex m_connectionLock;
    IConnection* m_connection = nullptr;
    std::atomic<bool> m_aborted{false};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
