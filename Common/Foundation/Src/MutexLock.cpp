/*
 * Holds a Mutex for a scope; m_owned stays false if the wait timed out, and then neither Unlock
 * nor the destructor releases it.
 */
#include "MutexLock.h"

namespace tavrelo {

MutexLock::MutexLock(Mutex& mutex, int32_t timeoutMs) : m_mutex(mutex)
{
    m_owned = m_mutex.Lock(timeoutMs) == RESULT_OK;
}

MutexLock::~MutexLock()
{
    if (m_owned) {
        m_mutex.Unlock();
        m_owned = false;
    }
}

RESULT MutexLock::Unlock()
{
    if (!m_owned) {
        return RESULT_FAIL;
    }
    const RESULT r = m_mutex.Unlock();
    if (Succeeded(r)) {
        m_owned = false;
    }
    return r;
}

}  // namespace tavrelo
