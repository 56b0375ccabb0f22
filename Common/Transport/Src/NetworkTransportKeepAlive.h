#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "NetworkTransportConnection.h"
#include "Thread.h"

namespace tavrelo {

// The pinger: once the keep-alive runs, pings the peer at the owner's
// interval, sleeping until the next ping is due.
class NetworkTransportImpl::Connection::KeepAliveThread : public Thread {
public:
    KeepAliveThread();
    ~KeepAliveThread() override;
    // Starts pinging for owner; when it runs already, the owner changes and
    // the interval is looked at again.
    void StartKeepAlive(Connection* owner);
    // The owner's interval changed: the next ping is due by the new one.
    void IntervalChanged();
    bool ThreadFunc() override;
    void Wake() override;
    void Stop() override;

private:
    using Clock = std::chrono::steady_clock;

    // Sleeps until deadline; returns early when asked to stop or when the
    // interval changed.
    void PauseUntil(Clock::time_point deadline);

    std::atomic<Connection*> m_owner{nullptr};
    // When the last ping went out (the pinger thread's own).
    Clock::time_point m_lastPing;
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCond;
    bool m_stopping = false;
    bool m_changed = false;
};

}  // namespace tavrelo
