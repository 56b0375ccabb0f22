/*
 * Tests a timer that calls back from a thread of its own, at a fixed period, until its last
 * reference is released. Counter counts the calls under a lock and wakes WaitFor, so cases wait
 * for ticks to happen instead of guessing how long they take. The callback objects are declared
 * ahead of the timer and so outlive the holder that releases it.
 */
#include "ITimer.h"
#include "RefHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace std::chrono_literals;

namespace {

class Counter : public ITimer::ITimerCallback {
public:
    explicit Counter(std::chrono::milliseconds work = 0ms) : m_work(work) {}

    int32_t OnTimer() override
    {
        const int inside = ++m_inside;
        if (inside > m_maxInside) {
            m_maxInside = inside;
        }
        if (m_work.count() > 0) {
            std::this_thread::sleep_for(m_work);
        }
        --m_inside;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_calls;
        }
        // Notifying after the lock is released spares a woken waiter from blocking on it again.
        m_changed.notify_all();
        return 0;
    }

    // Waits (bounded) until at least n calls happened.
    bool WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The condition is tested before the first wait, so earlier calls count, and a wake-up
        // without enough calls goes back to waiting. After 10 s it returns false.
        return m_changed.wait_for(lock, 10s, [&] { return m_calls >= n; });
    }

    int Calls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

    int MaxInside() const { return m_maxInside.load(); }

private:
    std::chrono::milliseconds m_work;
    std::atomic<int> m_inside{0};
    std::atomic<int> m_maxInside{0};
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_calls = 0;
};

RefHolder<ITimer> NewTimer()
{
    ITimer* raw = nullptr;
    EXPECT_EQ(CreateTimer(&raw), RESULT_OK);
    RefHolder<ITimer> timer;
    // Attach takes over the reference from CreateTimer. Assignment would add a second one, and
    // Reset would then leave the timer alive.
    timer.Attach(raw);
    return timer;
}

}  // namespace

TEST(TimerTest, StartArguments)
{
    Counter first;
    Counter second;
    auto timer = NewTimer();
    EXPECT_EQ(timer->Start(1000, nullptr, 1000), RESULT_INVALID_ARG);
    EXPECT_EQ(timer->Start(5, &first, 0), RESULT_OK);  // still startable
    // The refused Start must not swap the callback either: first goes on ticking while second
    // stays at 0 calls.
    EXPECT_EQ(timer->Start(5, &second, 0), RESULT_ALREADY_INITIALIZED);
    ASSERT_TRUE(first.WaitFor(2));
    timer.Reset();
    EXPECT_EQ(second.Calls(), 0);
    EXPECT_EQ(CreateTimer(nullptr), RESULT_INVALID_POINTER);
}

TEST(TimerTest, TicksUntilReleasedAndNeverAfter)
{
    Counter counter;
    auto timer = NewTimer();
    ASSERT_EQ(timer->Start(2, &counter, 1), RESULT_OK);
    ASSERT_TRUE(counter.WaitFor(5));
    // No call may run once this returns, so the count read next is final and must still hold 30 ms
    // later, some fifteen periods of 2 ms.
    timer.Reset();
    const int calls = counter.Calls();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(counter.Calls(), calls);
}

TEST(TimerTest, PeriodZeroCallsOnce)
{
    Counter counter;
    auto timer = NewTimer();
    ASSERT_EQ(timer->Start(0, &counter, 1), RESULT_OK);
    ASSERT_TRUE(counter.WaitFor(1));
    // Gives a second call, which must not come, time to show itself.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(counter.Calls(), 1);
}

TEST(TimerTest, SlowTicksNeverOverlapAndMissedTicksAreDropped)
{
    // The first call takes 100 ms, ten periods; the later ones are quick.
    struct Recorder : ITimer::ITimerCallback {
        std::mutex lock;
        std::vector<std::chrono::steady_clock::time_point> starts;
        std::chrono::steady_clock::time_point firstEnd;
        std::atomic<int> inside{0};
        std::atomic<int> maxInside{0};
        int32_t OnTimer() override
        {
            const int now = ++inside;
            if (now > maxInside) {
                maxInside = now;
            }
            size_t index;
            {
                std::lock_guard<std::mutex> guard(lock);
                starts.push_back(std::chrono::steady_clock::now());
                // Taken after the push, so the first call sees 1 and is the one that sleeps.
                index = starts.size();
            }
            if (index == 1) {
                // Sleeps without holding the lock, so that Count can be called from the test's
                // thread in the meantime.
                std::this_thread::sleep_for(100ms);
                std::lock_guard<std::mutex> guard(lock);
                firstEnd = std::chrono::steady_clock::now();
            }
            --inside;
            return 0;
        }
        size_t Count()
        {
            std::lock_guard<std::mutex> guard(lock);
            return starts.size();
        }
    } recorder;
    auto timer = NewTimer();
    ASSERT_EQ(timer->Start(10, &recorder, 0), RESULT_OK);
    // Polls for about two seconds at least before giving up on four calls, the slow one and three
    // after it.
    for (int i = 0; i < 2000 && recorder.Count() < 4; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    timer.Reset();
    ASSERT_GE(recorder.Count(), 4u);
    EXPECT_EQ(recorder.maxInside.load(), 1);
    // Queued ticks would burst right after the slow call; dropped ones do not.
    size_t burst = 0;
    // starts and firstEnd are read without the lock here, which is possible only because Reset has
    // ended the callbacks.
    for (const auto& t : recorder.starts) {
        // With a period of 10 ms, a window of 8 ms has room for one regular tick and one that fell
        // due during the slow call. Some ten queued ticks would exceed 2.
        if (t >= recorder.firstEnd && t < recorder.firstEnd + 8ms) {
            ++burst;
        }
    }
    EXPECT_LE(burst, 2u);
}

TEST(TimerTest, ReleasingFromInsideTheCallbackDoesNotDeadlock)
{
    struct SelfRelease : ITimer::ITimerCallback {
        ITimer* timer = nullptr;
        std::atomic<bool> done{false};
        int32_t OnTimer() override
        {
            if (timer != nullptr) {
                // The member is cleared before the release, so another call could not release the
                // timer twice.
                ITimer* t = timer;
                timer = nullptr;
                // Gives up the only reference on the timer's own thread. Waiting for that thread
                // to end would here mean waiting for itself.
                t->Release();
                done = true;
            }
            return 0;
        }
    } callback;
    ITimer* raw = nullptr;
    ASSERT_EQ(CreateTimer(&raw), RESULT_OK);
    // Set before Start, because the callback may run on the other thread as soon as the timer is
    // started.
    callback.timer = raw;
    ASSERT_EQ(raw->Start(1, &callback, 0), RESULT_OK);
    for (int i = 0; i < 1000 && !callback.done; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(callback.done);
    std::this_thread::sleep_for(10ms);  // let the let-go thread end
}

TEST(TimerTest, UnstartedTimerIsSimplyFreed)
{
    auto timer = NewTimer();
    // A result of 0 means that this was the last reference.
    EXPECT_EQ(timer.Reset(), 0);
}
