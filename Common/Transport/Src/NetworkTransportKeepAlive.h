#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "NetworkTransportConnection.h"
#include "Thread.h"

namespace tavrelo {

// The pinger: once the keep-alive runs, pings the peer at the owner's
// interval (a pass every 50 ms, a ping when the passes exceed interval/50).
class NetworkTransportImpl::Connection::KeepAliveThread : public Thread {
public:
    KeepAliveThread();
    ~KeepAliveThread() override;
    // Starts pinging for owner; when it runs already, only the owner changes.
    void StartKeepAlive(Connection* owner);
    bool ThreadFunc() override;
    void Wake() override;
    void Stop() override;

private:
    // Sleeps up to ms; returns early when asked to stop.
    void Pause(int ms);

    std::atomic<Connection*> m_owner{nullptr};
    uint32_t m_pingTicks = 0;
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCond;
    bool m_stopping = false;
};

}  // namespace tavrelo
