/*
 * Collects bytes over a window of calls and turns them into a rate when the window closes.
 */
#include "LogBandwidthCounter.h"

#include "LogRecord.h"

namespace tavrelo {

LogBandwidthCounter::LogBandwidthCounter(const std::string& name, uint32_t interval, PerformanceClock clock)
    : m_clock(clock), m_interval(interval), m_name(name)
{
}

void LogBandwidthCounter::LogCounter(uint32_t bytes, int32_t first, int32_t second)
{
    const int64_t now = m_clock.now();
    m_bytes += bytes;
    // With an interval of 9, nine calls only count and the tenth logs, its own bytes included.
    if (m_calls < m_interval) {
        ++m_calls;
        return;
    }
    const double seconds = m_clock.ticksPerSecond > 0
                               ? static_cast<double>(now - m_windowStart) / static_cast<double>(m_clock.ticksPerSecond)
                               : 0.0;
    // 2,621,440 bytes in 2 seconds give 1.25 MiB per second, logged as 10. A window without
    // measurable time gives 0 instead of a division by zero.
    const double rate = seconds > 0.0 ? static_cast<double>(m_bytes) / seconds / 1048576.0 * 8.0 : 0.0;
    LogRecord record(LOG_LEVEL_INFORMATION, 0, __FILE__, __LINE__, "LogBandwidthCounter::LogCounter");
    // The name is an argument, never part of the format.
    record.Log("BANDWIDTH: %s %f %d %d", m_name.c_str(), rate, first, second);
    m_bytes = 0;
    m_calls = 0;
    // The clock is read again so that the time spent logging doesn't count towards the next
    // window.
    m_windowStart = m_clock.now();
}

}  // namespace tavrelo
