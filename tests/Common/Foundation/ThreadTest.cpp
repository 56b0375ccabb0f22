/*
 * Drives Thread through small subclasses that count calls, signal events from inside a pass and
 * can be held there. A run goes from ThreadStart to OnStart, then passes of ThreadFunc, then
 * OnStop, and Stop ends it from outside. Counters are atomic because the test reads them while the
 * worker writes them. Where the moment of a change is unknown the tests poll for it, and where
 * nothing should happen they sleep briefly and compare the count.
 */
#include "Event.h"
#include "MutexLock.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

// Counts passes; each pass signals `passed` and may block on `gate`.
class CountingThread : public Thread {
public:
    // Stopped here because the worker uses this class's overrides and events, which are gone by
    // the time the base destructor runs.
    ~CountingThread() override { Stop(); }

    bool ThreadFunc() override
    {
        // exchange clears the flag as it reads it, so later passes do not block.
        if (blockFirstPass.exchange(false)) {
            inPass.Set();
            gate.Wait(-1);
        }
        const int n = ++passes;
        passed.Set();
        if (stopAt != 0 && n == stopAt) {
            StopFromThread();
        }
        // With 50, passes 1 to 49 ask for another one and pass 50 does not; with the default 0 no
        // pass asks for another.
        return n < runAgainUntil;
    }
    bool OnStart() override
    {
        ++starts;
        return startResult;
    }
    bool OnStop() override
    {
        ++stops;
        return true;
    }

    using Thread::SetStopTimeout;

    std::atomic<int> passes{0}, starts{0}, stops{0};
    std::atomic<int> runAgainUntil{0};  // ThreadFunc returns true below this count
    std::atomic<int> stopAt{0};
    std::atomic<bool> startResult{true};
    std::atomic<bool> blockFirstPass{false};
    Event passed{false, false};
    Event inPass{false, false};
    Event gate{true, false};
};

// Waits until cond holds, at most two seconds.
template <class C>
bool Eventually(C cond)
{
    for (int i = 0; i < 2000 && !cond(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

TEST(Thread, PassesOnWakeAndStartIsIdempotent)
{
    CountingThread t;
    EXPECT_FALSE(t.IsRunning());
    t.ThreadStart(-1);
    ASSERT_TRUE(t.passed.Wait(2000));  // first pass right after start
    t.ThreadStart(-1);                 // running: nothing happens
    EXPECT_EQ(t.starts, 1);
    EXPECT_TRUE(t.IsRunning());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(t.passes, 1);  // sleeps until woken
    t.Wake();
    ASSERT_TRUE(t.passed.Wait(2000));
    EXPECT_EQ(t.passes, 2);
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.stops, 1);
}

TEST(Thread, SeveralWakesDuringAPassGiveOnePass)
{
    CountingThread t;
    t.blockFirstPass = true;
    t.ThreadStart(-1);
    // The first pass must be held at the gate before the wake-ups are sent, or they would not fall
    // inside a pass.
    ASSERT_TRUE(t.inPass.Wait(2000));
    t.Wake();
    t.Wake();
    t.Wake();
    t.gate.Set();
    ASSERT_TRUE(Eventually([&] { return t.passes == 2; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(t.passes, 2);
    t.Stop();
}

TEST(Thread, TrueRunsAgainAtOnceAndStopStillEnds)
{
    CountingThread t;
    t.runAgainUntil = 50;
    t.ThreadStart(-1);
    ASSERT_TRUE(Eventually([&] { return t.passes == 50; }));  // no Wake needed
    t.Stop();

    CountingThread spinning;
    spinning.runAgainUntil = 1 << 30;
    spinning.ThreadStart(-1);
    ASSERT_TRUE(Eventually([&] { return spinning.passes > 10; }));
    spinning.Stop();
    const int after = spinning.passes;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(spinning.passes, after);
    EXPECT_EQ(spinning.stops, 1);
}

TEST(Thread, StopFromThreadEndsWithoutWake)
{
    CountingThread t;
    t.stopAt = 1;
    t.ThreadStart(-1);
    // OnStop runs after the last pass, so its count shows that the loop has ended.
    ASSERT_TRUE(Eventually([&] { return t.stops == 1; }));
    EXPECT_EQ(t.passes, 1);
    EXPECT_TRUE(t.IsRunning());  // keeps its handle until Stop
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
}

TEST(Thread, OnStartFalseSkipsPassesAndOnStop)
{
    CountingThread t;
    t.startResult = false;
    t.ThreadStart(-1);
    t.Stop();
    EXPECT_EQ(t.starts, 1);
    EXPECT_EQ(t.passes, 0);
    EXPECT_EQ(t.stops, 0);
}

TEST(Thread, RestartsAfterStop)
{
    CountingThread t;
    t.stopAt = 1;
    t.ThreadStart(-1);
    ASSERT_TRUE(Eventually([&] { return t.stops == 1; }));
    t.Stop();
    t.stopAt = 0;
    t.ThreadStart(-1);
    // The counter is not reset: one pass from the first run and one from the second make 2.
    ASSERT_TRUE(Eventually([&] { return t.passes == 2; }));
    EXPECT_EQ(t.starts, 2);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(t.passes, 2);  // the first run's stop wake-up is not carried over
    t.Stop();
}

TEST(Thread, StopWaitsPastItsTimeOutForAnOverrunningPass)
{
    // A pass that overruns the stop time-out is never torn down mid-pass:
    // Stop returns once the pass has ended by itself.
    CountingThread t;
    t.SetStopTimeout(20);
    t.blockFirstPass = true;
    t.ThreadStart(-1);
    ASSERT_TRUE(t.inPass.Wait(2000));
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        t.gate.Set();
    });
    t.Stop();
    // The gate opens after 100 ms, five times the stop time-out; a Stop that gave up at 20 ms
    // would find 0 here.
    EXPECT_EQ(t.passes, 1);  // the pass completed
    EXPECT_EQ(t.stops, 1);
    EXPECT_FALSE(t.IsRunning());
    release.join();
}

TEST(Thread, ThreadFuncRunsUnderTheThreadMutex)
{
    struct Probe : public Thread {
        ~Probe() override { Stop(); }
        bool ThreadFunc() override
        {
            inPass.Set();
            gate.Wait(-1);
            return false;
        }
        bool TryTake()
        {
            // A wait of 0 only tests the mutex, so the test thread is not held up by a running
            // pass.
            MutexLock l(m_threadMutex, 0);
            return l.IsOwned();
        }
        Event inPass{false, false};
        Event gate{true, false};
    } t;
    t.ThreadStart(-1);
    ASSERT_TRUE(t.inPass.Wait(2000));
    EXPECT_FALSE(t.TryTake());
    t.gate.Set();
    // Polled, because the mutex is released some time after the gate opens, when the pass has
    // returned.
    ASSERT_TRUE(Eventually([&] { return t.TryTake(); }));
    t.Stop();
}

TEST(Thread, PriorityAndThreadIds)
{
    CountingThread t;
    EXPECT_EQ(t.SetPriority(THREAD_PRIORITY_HIGHEST), RESULT_OK);  // not running: nothing to do
    t.ThreadStart(-1);
    // Lowering needs no privilege.
    EXPECT_EQ(t.SetPriority(THREAD_PRIORITY_BELOW_NORMAL), RESULT_OK);
    t.Stop();

    uint32_t other = 0;
    std::thread probe([&] { other = platform::GetCurrentThreadId(); });
    probe.join();
    EXPECT_NE(platform::GetCurrentThreadId(), 0u);
    EXPECT_NE(other, platform::GetCurrentThreadId());
}

TEST(Thread, AutoDeleteThreadFreesItself)
{
    // Static, because member functions of a local struct cannot use the automatic variables of the
    // enclosing function; set again below for repeated runs.
    static std::atomic<bool> destroyed;
    destroyed = false;
    struct Once : public Thread {
        Once() : Thread(true) {}
        ~Once() override { destroyed = true; }
        bool ThreadFunc() override
        {
            StopFromThread();
            return false;
        }
    };
    (new Once())->ThreadStart(-1);
    // The object may already be deleted once started, so no pointer to it is kept and only the
    // flag is read.
    EXPECT_TRUE(Eventually([] { return destroyed.load(); }));
}

}  // namespace
}  // namespace tavrelo
