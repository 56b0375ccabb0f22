/*
 * Turns pairs of clock readings into millisecond samples and sums them up per window. StartTimer
 * hands the reading to the caller, who passes it back to StopTimer, so measurements may overlap;
 * RestartTimer uses the timer's own start instead. All samples end up in AddSample, which logs and
 * clears a full window.
 */
#include "LogPerformanceTimer.h"

namespace tavrelo {

LogPerformanceTimer::LogPerformanceTimer(const std::string& name, int32_t window, bool logEachSample,
                                         bool informationLevel, PerformanceClock clock)
    : m_clock(clock), m_window(window), m_name(name), m_logEachSample(logEachSample),
      m_informationLevel(informationLevel)
{
}

LogPerformanceTimer::~LogPerformanceTimer()
{
    StopTimer(m_start);
}

LogRecord LogPerformanceTimer::Log() const
{
    return m_informationLevel ? LogRecord(LOG_LEVEL_INFORMATION, 0, __FILE__, __LINE__, "LogPerformanceTimer::Log")
                              : LogRecord(LOG_LEVEL_SPEW, 1, __FILE__, __LINE__, "LogPerformanceTimer::Log");
}

double LogPerformanceTimer::ElapsedMs(int64_t from, int64_t to) const
{
    if (m_clock.ticksPerSecond <= 0) {
        return 0.0;
    }
    return static_cast<double>(to - from) / static_cast<double>(m_clock.ticksPerSecond) * 1000.0;
}

int64_t LogPerformanceTimer::StartTimer(int64_t& start)
{
    start = m_clock.now();
    // The first reading is the zero point of the times in the START and END lines; 0 means not set
    // yet.
    if (m_firstStart == 0) {
        m_firstStart = start;
    }
    // Written after the reading, so the cost of this line falls within the measured time.
    if (m_logEachSample) {
        // The name is an argument, never part of the format.
        Log().Log("%s START TIMESTAMP - Number %d - Time %.2f ", m_name.c_str(), m_sampleNumber,
                  ElapsedMs(m_firstStart, start));
    }
    return start;
}

void LogPerformanceTimer::StopTimer(int64_t start)
{
    // Read before the END line is written, which keeps that line out of the sample.
    const int64_t now = m_clock.now();
    if (m_logEachSample) {
        Log().Log("%s END TIMESTAMP - Number %d - Time %.2f ", m_name.c_str(), m_sampleNumber,
                  ElapsedMs(m_firstStart, now));
    }
    AddSample(ElapsedMs(start, now));
}

void LogPerformanceTimer::RestartTimer()
{
    StartTimer(m_start);
}

void LogPerformanceTimer::ResetWindow()
{
    m_count = 0;
    m_total = 0.0;
    m_minimum = -1.0;
    m_maximum = -1.0;
}

// Samples of 4, 2 and 9 with a window of 3 log average 5, minimum 2 and maximum 9. A window of 0
// never logs a summary; a negative one logs after each sample.
void LogPerformanceTimer::AddSample(double ms)
{
    ++m_count;
    m_total += ms;
    // -1 marks a window without samples, so the first one becomes both minimum and maximum.
    if (m_minimum < 0.0 || ms < m_minimum) {
        m_minimum = ms;
    }
    if (ms > m_maximum) {
        m_maximum = ms;
    }
    if (m_window != 0 && m_count >= m_window) {
        Log().Log("%s %f AVG - %f MIN - %f MAX", m_name.c_str(), m_total / m_count, m_minimum, m_maximum);
        ResetWindow();
    }
    // Counted after logging, so START and END of one measurement show the same number, and never
    // reset with the window.
    ++m_sampleNumber;
}

}  // namespace tavrelo
