#pragma once

#include "LogPerformanceTimer.h"

#include <cstdint>

namespace tavrelo {

// Measures one operation with a LogPerformanceTimer: starts it on
// construction and adds the sample when the scope ends, on every way out.
// Same thread rules as the timer.
class ScopedPerformanceTimer {
public:
    explicit ScopedPerformanceTimer(LogPerformanceTimer& timer) : m_timer(timer) { m_timer.StartTimer(m_start); }
    ~ScopedPerformanceTimer() { m_timer.StopTimer(m_start); }
    ScopedPerformanceTimer(const ScopedPerformanceTimer&) = delete;
    ScopedPerformanceTimer& operator=(const ScopedPerformanceTimer&) = delete;

private:
    LogPerformanceTimer& m_timer;
    int64_t m_start = 0;
};

}  // namespace tavrelo
