#pragma once

#include "LogRecord.h"
#include "PerformanceCounter.h"

#include <cstdint>
#include <string>

namespace tavrelo {

// Measures durations and logs, per window of samples, one line
// "<name> <avg> AVG - <min> MIN - <max> MAX" (ms). With logEachSample it
// also logs a START and an END line around every measurement. Lines go out
// at Information (verbosity 0) with informationLevel, else at Spew
// (verbosity 1). Not locked: one thread at a time.
class LogPerformanceTimer {
public:
    LogPerformanceTimer(const std::string& name, int32_t window, bool logEachSample, bool informationLevel,
                        PerformanceClock clock = PerformanceClock());
    // Adds one last sample measured from the timer's own start.
    ~LogPerformanceTimer();
    LogPerformanceTimer(const LogPerformanceTimer&) = delete;
    LogPerformanceTimer& operator=(const LogPerformanceTimer&) = delete;

    // Reads the counter into start (and returns it).
    int64_t StartTimer(int64_t& start);
    // Adds the duration from start to now as one sample.
    void StopTimer(int64_t start);
    // The timer's own start becomes now (measuring from pass to pass).
    void RestartTimer();
    void AddSample(double ms);
    // The record that the timer's lines are written through.
    LogRecord Log() const;

private:
    double ElapsedMs(int64_t from, int64_t to) const;
    void ResetWindow();

    PerformanceClock m_clock;
    int64_t m_start = 0;
    int64_t m_firstStart = 0;
    int32_t m_window;
    int32_t m_sampleNumber = 0;
    std::string m_name;
    bool m_logEachSample;
    bool m_informationLevel;
    int32_t m_count = 0;
    double m_total = 0.0;
    double m_minimum = -1.0;
    double m_maximum = -1.0;
};

}  // namespace tavrelo
