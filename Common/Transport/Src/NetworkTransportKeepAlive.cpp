#include "NetworkTransportKeepAlive.h"

#include <chrono>

#include "FunctionGuard.h"

namespace tavrelo {

NetworkTransportImpl::Connection::KeepAliveThread::KeepAliveThread() = default;

NetworkTransportImpl::Connection::KeepAliveThread::~KeepAliveThread()
{
    Stop();
}

void NetworkTransportImpl::Connection::KeepAliveThread::StartKeepAlive(Connection* owner)
{
    m_owner.store(owner);
    if (IsRunning())
        return;
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_stopping = false;
    }
    m_pingTicks = 0;
    ThreadStart(-1);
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

void NetworkTransportImpl::Connection::KeepAliveThread::Pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    m_pauseCond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

bool NetworkTransportImpl::Connection::KeepAliveThread::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    Connection* owner = m_owner.load();
    // Nothing to ping on a closed connection; sleep until stopped.
    if (owner == nullptr || owner->IsClosed())
        return false;
    ++m_pingTicks;
    if (m_pingTicks > owner->GetKeepAliveInterval() / 50) {
        if (owner->Write(owner->GetId(), KEEPALIVE_PING_MESSAGE_TYPE, nullptr, 0, 10) != RESULT_OK) {
            Pause(5);
            return true;
        }
        m_pingTicks = 0;
    }
    Pause(50);
    return true;
    FUNCTION_GUARD_END
}

}  // namespace tavrelo
