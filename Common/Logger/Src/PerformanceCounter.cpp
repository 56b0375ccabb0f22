/*
 * Reads the monotonic steady clock in nanoseconds, so the matching frequency is a constant billion
 * ticks per second.
 */
#include "PerformanceCounter.h"

#include <chrono>

namespace tavrelo {

int64_t ReadPerformanceCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t PerformanceCounterFrequency()
{
    return 1000000000;
}

}  // namespace tavrelo
