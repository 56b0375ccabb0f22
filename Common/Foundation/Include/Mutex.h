#pragma once

#include "ResultCodes.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavrelo {

// A re-entrant mutex that can be waited on with a time-out. It knows its
// owner, so an unlock from a thread that does not own it is refused.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Time-out in ms, -1 (any negative value) waits without limit.
    // RESULT_FAIL when the time-out ran out.
    RESULT Lock(int32_t timeoutMs = -1);
    // RESULT_FAIL when the calling thread does not own the mutex.
    RESULT Unlock();

private:
    std::mutex m_state;
    std::condition_variable m_released;
    std::thread::id m_owner;
    uint32_t m_depth = 0;
};

}  // namespace tavrelo
