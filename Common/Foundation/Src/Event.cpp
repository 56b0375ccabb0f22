#include "Event.h"

#include <chrono>

namespace tavrelo {

Event::Event(bool manualReset, bool initiallySignalled) : m_manualReset(manualReset), m_signalled(initiallySignalled) {}

bool Event::Set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    // Notified under the lock: the woken waiter may destroy the event (a
    // completed synchronous call) as soon as it gets the lock.
    if (m_manualReset) {
        m_cond.notify_all();
    } else {
        m_cond.notify_one();
    }
    return true;
}

bool Event::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
    return true;
}

bool Event::Wait(int32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto signalled = [this] { return m_signalled; };
    if (timeoutMs < 0) {
        m_cond.wait(lock, signalled);
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled)) {
        return false;
    }
    if (!m_manualReset) {
        m_signalled = false;
    }
    return true;
}

}  // namespace tavrelo
