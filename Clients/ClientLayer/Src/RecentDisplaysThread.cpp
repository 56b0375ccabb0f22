#include "RecentDisplaysThread.h"

#include "FunctionGuard.h"

namespace tavrelo {
namespace vantorra {
namespace client {

RecentDisplaysThread::RecentDisplaysThread(std::function<void(const Change&)> apply) : m_apply(std::move(apply)) {}

RecentDisplaysThread::~RecentDisplaysThread()
{
    Stop();
    std::optional<Change> waiting;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        waiting.swap(m_waiting);
    }
    // A release must not be lost to the end of the program: its model's
    // probes would run on into the process's exit.
    if (waiting) {
        m_apply(*waiting);
    }
}

void RecentDisplaysThread::Post(Change change)
{
    // Under the lock, so that callers on two threads start one thread. Its
    // first pass waits for the lock; the start does not wait for the pass.
    std::lock_guard<std::mutex> lock(m_lock);
    m_waiting = std::move(change);
    if (IsRunning()) {
        Wake();
    } else {
        ThreadStart(-1);
    }
}

bool RecentDisplaysThread::WaitUntilDone(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_done.wait_for(lock, timeout, [this] { return !m_waiting && !m_making; });
}

bool RecentDisplaysThread::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    Change change;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_waiting) {
            return false;
        }
        change = std::move(*m_waiting);
        m_waiting.reset();
        m_making = true;
    }
    m_apply(change);
    std::lock_guard<std::mutex> lock(m_lock);
    m_making = false;
    m_done.notify_all();
    return true;
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
