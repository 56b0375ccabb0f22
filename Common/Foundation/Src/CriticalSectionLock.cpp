/*
 * Holds a critical section for a scope, with m_owned recording whether there is anything to
 * release.
 */
#include "CriticalSectionLock.h"

namespace tavrelo {

CriticalSectionLock::CriticalSectionLock(CriticalSection& cs) : m_cs(cs)
{
    m_owned = Succeeded(m_cs.Lock());
}

CriticalSectionLock::~CriticalSectionLock()
{
    if (m_owned) {
        m_cs.Unlock();
        m_owned = false;
    }
}

// Locking twice through this object fails at once and leaves the first lock held.
RESULT CriticalSectionLock::Lock()
{
    if (m_owned) {
        return RESULT_FAIL;
    }
    const RESULT r = m_cs.Lock();
    m_owned = Succeeded(r);
    return r;
}

RESULT CriticalSectionLock::Unlock()
{
    if (!m_owned) {
        return RESULT_FAIL;
    }
    const RESULT r = m_cs.Unlock();
    if (Succeeded(r)) {
        m_owned = false;
    }
    return r;
}

}  // namespace tavrelo
