/*
 * Wraps a mutex: Lock blocks until it is free, TryLock returns at once instead.
 */
#include "CriticalSection.h"

namespace tavrelo {

RESULT CriticalSection::Lock()
{
    m_mutex.lock();
    return RESULT_OK;
}

bool CriticalSection::TryLock()
{
    return m_mutex.try_lock();
}

RESULT CriticalSection::Unlock()
{
    m_mutex.unlock();
    return RESULT_OK;
}

}  // namespace tavrelo
