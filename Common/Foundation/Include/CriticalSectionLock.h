#pragma once

#include "CriticalSection.h"

namespace tavrelo {

// Scoped guard of a CriticalSection; unlocks once, early or at scope end.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs);
    ~CriticalSectionLock();
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    // RESULT_FAIL without locking when the guard owns the lock already.
    RESULT Lock();
    // RESULT_FAIL when the guard does not own the lock.
    RESULT Unlock();
    bool IsOwned() const { return m_owned; }

private:
    CriticalSection& m_cs;
    bool m_owned = false;
};

}  // namespace tavrelo
