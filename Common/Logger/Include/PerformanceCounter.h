#pragma once

#include <cstdint>

namespace tavrelo {

// The high-resolution counter of the statistics: a monotonic clock.
int64_t ReadPerformanceCounter();
int64_t PerformanceCounterFrequency();  // ticks per second

// A counter reading source; the statistics take one so tests can drive time.
struct PerformanceClock {
    int64_t (*now)() = &ReadPerformanceCounter;
    int64_t ticksPerSecond = PerformanceCounterFrequency();
};

}  // namespace tavrelo
