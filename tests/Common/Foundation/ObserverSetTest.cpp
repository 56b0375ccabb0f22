/*
 * Checks a set that calls its observers while they may be removed. Remove called from another
 * thread waits until a running delivery to that observer is over, so no call reaches it after
 * Remove returns; called from within the callback it does not wait, as that would block forever.
 * The promises and threads in the first test bring about the waiting case on purpose.
 */
#include "ObserverSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

namespace tavrelo {
namespace {

struct Observer {
    std::function<void()> onCall;
    std::atomic<int> calls{0};
    void Call()
    {
        ++calls;
        if (onCall) {
            onCall();
        }
    }
};

TEST(ObserverSet, RemoveWaitsForADeliveryRunningOnAnotherThread)
{
    ObserverSet<Observer> set;
    Observer observer;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Keeps the delivery open until the test sets release, so that Remove meets a running
    // callback.
    observer.onCall = [&] {
        entered.set_value();
        released.wait();
    };
    ASSERT_TRUE(set.Add(&observer));
    EXPECT_FALSE(set.Add(&observer));

    std::thread deliverer([&] { set.ForEach([](Observer* o) { o->Call(); }); });
    entered.get_future().wait();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        set.Remove(&observer);
        removed = true;
    });
    // Gives a Remove that does not wait the time to return and set removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(removed.load());
    release.set_value();
    remover.join();
    deliverer.join();
    EXPECT_TRUE(removed.load());

    set.ForEach([](Observer* o) { o->Call(); });
    EXPECT_EQ(observer.calls.load(), 1);
    EXPECT_TRUE(set.Empty());
}

TEST(ObserverSet, AnObserverMayRemoveItselfAndOthersFromItsCallback)
{
    ObserverSet<Observer> set;
    Observer a;
    Observer b;
    bool nowEmpty = false;
    bool removedSelf = false;
    // Whichever is called first removes both; the other is then skipped.
    auto removeBoth = [&] {
        set.Remove(&a);
        removedSelf = true;
        set.Remove(&b, &nowEmpty);
    };
    a.onCall = removeBoth;
    b.onCall = removeBoth;
    set.Add(&a);
    set.Add(&b);
    set.ForEach([](Observer* o) { o->Call(); });
    EXPECT_TRUE(removedSelf);
    // The sum is tested because the order in which the set calls a and b is left open.
    EXPECT_EQ(a.calls.load() + b.calls.load(), 1);
    EXPECT_TRUE(nowEmpty);
    EXPECT_FALSE(set.Remove(&a));
}

TEST(ObserverSet, AThrowingCallbackEndsItsDelivery)
{
    ObserverSet<Observer> set;
    Observer observer;
    observer.onCall = [] { throw std::runtime_error("observer failed"); };
    set.Add(&observer);
    EXPECT_THROW(set.ForEach([](Observer* o) { o->Call(); }), std::runtime_error);
    // Remove on another thread would hang here if the delivery that threw still counted as
    // running.
    std::thread remover([&] { EXPECT_TRUE(set.Remove(&observer)); });
    remover.join();
}

}  // namespace
}  // namespace tavrelo
