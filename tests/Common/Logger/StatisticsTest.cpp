/*
 * Tests the performance timer, its scoped helper and the bandwidth counter with a clock that
 * stands still unless the test moves it. They read g_ticks through FakeNow and log a summary line
 * when a window is full, and the test reads the lines back from a CaptureStore. g_ticks is shared
 * by all tests, so one that checks times sets it before it creates its timer or counter. The
 * capture comes first in each test, so timers are destroyed while its logger is still there.
 */
#include "CaptureStore.h"
#include "LogBandwidthCounter.h"
#include "LogPerformanceTimer.h"
#include "ScopedPerformanceTimer.h"

#include <gtest/gtest.h>

using namespace tavrelo;

namespace {

// A counter of 1000 ticks per second that the test moves by hand.
int64_t g_ticks = 0;
int64_t FakeNow()
{
    return g_ticks;
}
PerformanceClock FakeClock()
{
    // At 1000 ticks per second one tick is one millisecond, so tick differences show up unchanged
    // in the logged times.
    return PerformanceClock{&FakeNow, 1000};
}

}  // namespace

TEST(StatisticsTest, TimerWritesOneLinePerWindow)
{
    ScopedCapture capture;
    {
        // The window is 3 samples, here (2 + 4 + 9) / 3 = 5. The first flag turns on START and END
        // lines, the second picks information instead of spew as the level.
        LogPerformanceTimer timer("VP8 Encode: CSC Timer", 3, false, true, FakeClock());
        timer.AddSample(2);
        timer.AddSample(4);
        EXPECT_TRUE(capture.store->Lines().empty());
        timer.AddSample(9);
        auto lines = capture.store->Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "VP8 Encode: CSC Timer 5.000000 AVG - 2.000000 MIN - 9.000000 MAX");
        EXPECT_EQ(lines[0].level, LOG_LEVEL_INFORMATION);
        EXPECT_EQ(lines[0].function, "LogPerformanceTimer::Log");
        // The next window starts empty.
        timer.AddSample(1);
        timer.AddSample(1);
        timer.AddSample(1);
        lines = capture.store->Lines();
        ASSERT_EQ(lines.size(), 2u);
        // A maximum carried over from the first window would show as 9 here.
        EXPECT_EQ(lines[1].message, "VP8 Encode: CSC Timer 1.000000 AVG - 1.000000 MIN - 1.000000 MAX");
        g_ticks = 0;
    }
    // Window 0 never writes a statistics line; its destruction adds a sample only.
    capture.store->Clear();
    {
        LogPerformanceTimer timer("t", 0, false, true, FakeClock());
        for (int i = 0; i < 100; ++i) {
            timer.AddSample(1.0);
        }
    }
    EXPECT_TRUE(capture.store->Lines().empty());
}

TEST(StatisticsTest, SpewTimersAreFilteredWithDefaults)
{
    ScopedCapture capture;
    LogPerformanceTimer timer("FrontBuffer Timer", 1, false, false, FakeClock());
    timer.AddSample(1);
    EXPECT_TRUE(capture.store->Lines().empty());
    // The timer's spew lines are dropped at verbosity 0 and pass at 1. The filter is asked again
    // for each line, so the existing timer follows the change.
    capture.logger->SetVerbosity(1);
    timer.AddSample(1);
    ASSERT_EQ(capture.store->Lines().size(), 1u);
    EXPECT_EQ(capture.store->Lines()[0].level, LOG_LEVEL_SPEW);
}

TEST(StatisticsTest, StartAndEndLinesAreNumberedPerMeasurement)
{
    ScopedCapture capture;
    g_ticks = 1000;
    LogPerformanceTimer timer("50% timer %s", 0, true, true, FakeClock());
    int64_t start = 0;
    // StartTimer stores the start in the caller's variable, and StopTimer takes it back. Printed
    // times count from the timer's creation at tick 1000, so 1250 reads as 250.
    timer.StartTimer(start);
    g_ticks = 1250;
    timer.StopTimer(start);
    timer.StartTimer(start);
    g_ticks = 1500;
    timer.StopTimer(start);
    const auto lines = capture.store->Lines();
    ASSERT_EQ(lines.size(), 4u);
    // A '%' in the name is printed as it is, never read as a conversion.
    EXPECT_EQ(lines[0].message, "50% timer %s START TIMESTAMP - Number 0 - Time 0.00 ");
    EXPECT_EQ(lines[1].message, "50% timer %s END TIMESTAMP - Number 0 - Time 250.00 ");
    EXPECT_EQ(lines[2].message, "50% timer %s START TIMESTAMP - Number 1 - Time 250.00 ");
    EXPECT_EQ(lines[3].message, "50% timer %s END TIMESTAMP - Number 1 - Time 500.00 ");
    capture.store->Clear();
}

TEST(StatisticsTest, DestroyingATimerAddsTheLastSample)
{
    ScopedCapture capture;
    g_ticks = 5000;
    {
        LogPerformanceTimer timer("Connection TImer", 1, false, true, FakeClock());
        timer.RestartTimer();
        // The destructor at the end of the block takes 5010 - 5000 = 10 ms as a sample, and a
        // window of 1 writes it at once.
        g_ticks = 5010;
    }
    const auto lines = capture.store->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Connection TImer 10.000000 AVG - 10.000000 MIN - 10.000000 MAX");
}

TEST(StatisticsTest, BandwidthCounter)
{
    ScopedCapture capture;
    g_ticks = 0;
    LogBandwidthCounter counter("VP8 Encode: Bandwidth Counter", 2, FakeClock());
    counter.StartWindow();
    g_ticks = 1000;
    counter.LogCounter(1048576, 1, 2);
    g_ticks = 2000;
    counter.LogCounter(1048576, 3, 4);
    EXPECT_TRUE(capture.store->Lines().empty());
    g_ticks = 3000;
    // The window of 2 counts calls, not seconds: the call after the second writes the line. 3 *
    // 1048576 bytes are 24 * 1048576 bits, which over 3 seconds gives 8; the last two numbers come
    // from this call alone.
    counter.LogCounter(1048576, 1920, 1080);
    auto lines = capture.store->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "BANDWIDTH: VP8 Encode: Bandwidth Counter 8.000000 1920 1080");
    EXPECT_EQ(lines[0].function, "LogBandwidthCounter::LogCounter");
    EXPECT_EQ(lines[0].level, LOG_LEVEL_INFORMATION);
    // A new window starts at the line.
    g_ticks = 4000;
    counter.LogCounter(131072, 0, 0);
    counter.LogCounter(131072, 0, 0);
    // Again the third call, though only one second after the last line; a call with 0 bytes counts
    // too. 262144 bytes are 2 * 1048576 bits, which gives 2.
    counter.LogCounter(0, 5, 6);
    lines = capture.store->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].message, "BANDWIDTH: VP8 Encode: Bandwidth Counter 2.000000 5 6");
}

TEST(StatisticsTest, ScopedTimerEndsItsMeasurementOnEveryWayOut)
{
    ScopedCapture capture;
    g_ticks = 1000;
    LogPerformanceTimer timer("VP8 Encode: Encode Timer", 2, true, true, FakeClock());
    auto stage = [&](bool leaveEarly) {
        // The constructor starts the measurement and the destructor stops it, so the early return
        // gives 5 ms and the full run 10, with an average of 7.5.
        ScopedPerformanceTimer measure(timer);
        g_ticks += 5;
        if (leaveEarly) {
            return false;
        }
        g_ticks += 5;
        return true;
    };
    EXPECT_FALSE(stage(true));
    EXPECT_TRUE(stage(false));
    const auto lines = capture.store->Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].message, "VP8 Encode: Encode Timer START TIMESTAMP - Number 0 - Time 0.00 ");
    EXPECT_EQ(lines[1].message, "VP8 Encode: Encode Timer END TIMESTAMP - Number 0 - Time 5.00 ");
    EXPECT_EQ(lines[2].message, "VP8 Encode: Encode Timer START TIMESTAMP - Number 1 - Time 5.00 ");
    EXPECT_EQ(lines[3].message, "VP8 Encode: Encode Timer END TIMESTAMP - Number 1 - Time 15.00 ");
    EXPECT_EQ(lines[4].message, "VP8 Encode: Encode Timer 7.500000 AVG - 5.000000 MIN - 10.000000 MAX");
    capture.store->Clear();
}
