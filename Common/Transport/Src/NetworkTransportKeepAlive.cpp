#include "NetworkTransportKeepAlive.h"

#include "FunctionGuard.h"

namespace tavrelo {

namespace {

// Pings keep the cadence peers know: whole 50 ms steps, a ping once more
// than interval/50 of them have passed since the last one (every 2050 ms for
// an interval of 2000, every step for 0).
constexpr std::chrono::milliseconds kStep{50};
// A ping that could not be written is tried again this much later.
constexpr std::chrono::milliseconds kRetry{5};

std::chrono::milliseconds PingPeriod(uint32_t intervalMs)
{
    return kStep * (intervalMs / 50 + 1);
}

}  // namespace

NetworkTransportImpl::Connection::KeepAliveThread::KeepAliveThread() = default;

NetworkTransportImpl::Connection::KeepAliveThread::~KeepAliveThread()
{
    Stop();
}

void NetworkTransportImpl::Connection::KeepAliveThread::StartKeepAlive(Connection* owner)
{
    m_owner.store(owner);
    if (IsRunning()) {
        IntervalChanged();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_stopping = false;
        m_changed = false;
    }
    // The first step counts at the start, so the first ping goes out one
    // step before the period.
    m_lastPing = Clock::now() - kStep;
    ThreadStart(-1);
}

void NetworkTransportImpl::Connection::KeepAliveThread::IntervalChanged()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_changed = true;
    }
    m_pauseCond.notify_all();
}

void NetworkTransportImpl::Connection::KeepAliveThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        if (IsStopRequested())
            m_stopping = true;
    }
    m_pauseCond.notify_all();
    Thread::Wake();
}

void NetworkTransportImpl::Connection::KeepAliveThread::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_stopping = true;
    }
    m_pauseCond.notify_all();
    Thread::Stop();
}

void NetworkTransportImpl::Connection::KeepAliveThread::PauseUntil(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    m_pauseCond.wait_until(lock, deadline, [this] { return m_stopping || m_changed; });
    m_changed = false;
}

bool NetworkTransportImpl::Connection::KeepAliveThread::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    Connection* owner = m_owner.load();
    // Nothing to ping on a closed connection; sleep until stopped.
    if (owner == nullptr || owner->IsClosed())
        return false;
    const Clock::time_point due = m_lastPing + PingPeriod(owner->GetKeepAliveInterval());
    if (Clock::now() < due) {
        PauseUntil(due);
        return true;
    }
    if (owner->Write(owner->GetId(), KEEPALIVE_PING_MESSAGE_TYPE, nullptr, 0, 10) != RESULT_OK) {
        PauseUntil(Clock::now() + kRetry);
        return true;
    }
    m_lastPing = Clock::now();
    return true;
    FUNCTION_GUARD_END
}

}  // namespace tavrelo
