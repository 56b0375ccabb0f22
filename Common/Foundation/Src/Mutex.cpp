#include "Mutex.h"

#include <chrono>

namespace tavrelo {

RESULT Mutex::Lock(int32_t timeoutMs)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_state);
    if (m_depth > 0 && m_owner == self) {
        ++m_depth;
        return RESULT_OK;
    }
    auto isFree = [this] { return m_depth == 0; };
    if (timeoutMs < 0) {
        m_released.wait(lock, isFree);
    } else if (!m_released.wait_for(lock, std::chrono::milliseconds(timeoutMs), isFree)) {
        return RESULT_FAIL;
    }
    m_owner = self;
    m_depth = 1;
    return RESULT_OK;
}

RESULT Mutex::Unlock()
{
    std::lock_guard<std::mutex> lock(m_state);
    if (m_depth == 0 || m_owner != std::this_thread::get_id()) {
        return RESULT_FAIL;
    }
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        // Notified under the lock: a waiter may own and destroy the mutex as
        // soon as it can run.
        m_released.notify_one();
    }
    return RESULT_OK;
}

}  // namespace tavrelo
