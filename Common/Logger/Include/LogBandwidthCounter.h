#pragma once

#include "PerformanceCounter.h"

#include <cstdint>
#include <string>

namespace tavrelo {

// Adds up byte counts and logs "BANDWIDTH: <name> <Mbit/s> <first> <second>"
// at Information every interval + 1 calls. Not locked: one thread at a time.
class LogBandwidthCounter {
public:
    LogBandwidthCounter(const std::string& name, uint32_t interval, PerformanceClock clock = PerformanceClock());

    // The owner starts the first window (usually right after construction).
    void SetWindowStart(int64_t ticks) { m_windowStart = ticks; }
    void StartWindow() { m_windowStart = m_clock.now(); }

    void LogCounter(uint32_t bytes, int32_t first, int32_t second);

private:
    PerformanceClock m_clock;
    int64_t m_windowStart = 0;
    uint64_t m_bytes = 0;
    uint32_t m_calls = 0;
    uint32_t m_interval;
    std::string m_name;
};

}  // namespace tavrelo
