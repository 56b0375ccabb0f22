#pragma once

#include "Mutex.h"

namespace tavrelo {

// Scoped guard of a Mutex. With a finite time-out it may not own the mutex:
// test IsOwned() before touching the guarded state.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex, int32_t timeoutMs = -1);
    ~MutexLock();
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // RESULT_FAIL when the guard does not own the mutex.
    RESULT Unlock();
    bool IsOwned() const { return m_owned; }

private:
    Mutex& m_mutex;
    bool m_owned = false;
};

}  // namespace tavrelo
