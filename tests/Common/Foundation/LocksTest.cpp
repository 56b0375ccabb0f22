#include "CriticalSection.h"
#include "CriticalSectionLock.h"
#include "Event.h"
#include "Mutex.h"
#include "MutexLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tavrelo {
namespace {

// Runs f on another thread and returns its result.
template <class F>
auto OnOtherThread(F f)
{
    decltype(f()) result{};
    std::thread t([&] { result = f(); });
    t.join();
    return result;
}

TEST(Mutex, ReentrantForOwnerAndTimedForOthers)
{
    Mutex m;
    ASSERT_EQ(m.Lock(), RESULT_OK);
    ASSERT_EQ(m.Lock(0), RESULT_OK);  // same thread again
    EXPECT_EQ(OnOtherThread([&] { return m.Lock(0); }), RESULT_FAIL);
    EXPECT_EQ(OnOtherThread([&] { return m.Lock(20); }), RESULT_FAIL);
    // Only the owner may unlock.
    EXPECT_EQ(OnOtherThread([&] { return m.Unlock(); }), RESULT_FAIL);
    EXPECT_EQ(m.Unlock(), RESULT_OK);
    EXPECT_EQ(OnOtherThread([&] { return m.Lock(0); }), RESULT_FAIL);  // still held once
    EXPECT_EQ(m.Unlock(), RESULT_OK);
    EXPECT_EQ(m.Unlock(), RESULT_FAIL);  // not held any more
    EXPECT_EQ(OnOtherThread([&] {
                  RESULT r = m.Lock(0);
                  m.Unlock();
                  return r;
              }),
              RESULT_OK);
}

TEST(Mutex, WaiterGetsItWhenReleased)
{
    Mutex m;
    ASSERT_EQ(m.Lock(), RESULT_OK);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        got = m.Lock(-1) == RESULT_OK;
        m.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(got);
    m.Unlock();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST(MutexLock, NotOwnedWhenTimedOutAndUnlocksOnce)
{
    Mutex m;
    ASSERT_EQ(m.Lock(), RESULT_OK);
    bool owned = OnOtherThread([&] {
        MutexLock guard(m, 0);
        return guard.IsOwned();  // destructor must not touch the mutex
    });
    EXPECT_FALSE(owned);
    EXPECT_EQ(m.Unlock(), RESULT_OK);  // this thread kept it

    {
        MutexLock guard(m);
        ASSERT_TRUE(guard.IsOwned());
        EXPECT_EQ(guard.Unlock(), RESULT_OK);
        EXPECT_EQ(guard.Unlock(), RESULT_FAIL);
        ASSERT_EQ(m.Lock(), RESULT_OK);  // held by the test, not the guard
    }
    // The guard's destructor did not unlock a second time.
    EXPECT_EQ(OnOtherThread([&] { return m.Lock(0); }), RESULT_FAIL);
    EXPECT_EQ(m.Unlock(), RESULT_OK);
}

TEST(CriticalSection, ReentrantAndGuardLocksOnce)
{
    CriticalSection cs;
    CriticalSectionLock guard(cs);
    ASSERT_TRUE(guard.IsOwned());
    EXPECT_EQ(guard.Lock(), RESULT_FAIL);  // owned already: no second lock
    {
        CriticalSectionLock nested(cs);  // re-entrant for the owner
        EXPECT_TRUE(nested.IsOwned());
    }
    EXPECT_EQ(guard.Unlock(), RESULT_OK);
    EXPECT_EQ(guard.Unlock(), RESULT_FAIL);
    // Fully released: another thread can take it.
    bool other = OnOtherThread([&] {
        CriticalSectionLock l(cs);
        return l.IsOwned();
    });
    EXPECT_TRUE(other);
    EXPECT_EQ(guard.Lock(), RESULT_OK);
}

TEST(Event, AutoResetKeepsAnEarlySetForOneWait)
{
    Event e(false, false);
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    e.Set();  // not counted
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
    Event initially(false, true);
    EXPECT_TRUE(initially.Wait(0));
    EXPECT_FALSE(initially.Wait(0));
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    Event e(true, false);
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, WakesAWaiterOnAnotherThread)
{
    Event e(false, false);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        e.Set();
    });
    EXPECT_TRUE(e.Wait(-1));
    setter.join();
    EXPECT_FALSE(e.Wait(10));
}

}  // namespace
}  // namespace tavrelo
