#pragma once

#include "ResultCodes.h"

#include <mutex>

namespace tavrelo {

// A lock for short sections; re-entrant for the thread that holds it.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    RESULT Lock();
    RESULT Unlock();
    // Takes the lock when it is free or this thread's already; never waits.
    bool TryLock();

private:
    std::recursive_mutex m_mutex;
};

}  // namespace tavrelo
