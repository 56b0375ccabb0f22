#pragma once

#include "NativeThread.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace tavrelo {

// A bounded spin for hand-offs between threads that usually complete within
// microseconds: the waiter polls a condition for a moment before it goes to
// sleep, which saves the sleep and the wake-up (two context switches and a
// futex call) whenever the other side is quick. The caller sleeps as before
// once Until answers false.
class SpinWait {
    using Clock = std::chrono::steady_clock;

public:
    // The system's yield; true when the core came back only after another
    // thread had it.
    struct SystemYield {
        bool operator()() const
        {
            const auto start = Clock::now();
            std::this_thread::yield();
            return Clock::now() - start >= kCoreLost;
        }
    };
    // Polls ready() until it answers true or `bound` has passed; the answer
    // is ready()'s last one. Each turn yields the core: the thread being
    // waited for may need it. But a yield that hands the core to another
    // runnable thread loses it for that thread's whole time slice
    // (milliseconds), all the while awake and so not woken when the answer
    // comes. Such a spin ends at once; when two end so in quick succession,
    // the machine has more to run than cores, and the process stops spinning
    // for a while: its waiters sleep at once. (A lone late yield is also
    // what a virtual machine's host does now and then.) Without a second
    // core nothing can complete during a spin, so ready() is asked once
    // only, as it is while spins are off. `yield` stands in for the
    // system's in tests.
    template <typename Ready, typename Yield = SystemYield>
    static bool Until(Ready&& ready, std::chrono::microseconds bound, unsigned cores = Cores(), Yield yield = Yield())
    {
        if (ready())
            return true;
        const auto start = Clock::now();
        if (cores < 2 || bound.count() <= 0 || start.time_since_epoch().count() < OffUntil().load())
            return false;
        const auto deadline = start + bound;
        for (;;) {
            if (yield()) {
                NoteLostCore();
                return ready();
            }
            if (ready())
                return true;
            if (Clock::now() >= deadline)
                return false;
        }
    }

    // Spins are allowed again at once, no loss remembered (tests).
    static void AllowSpins()
    {
        OffUntil().store(0);
        LastLoss().store(std::numeric_limits<Clock::rep>::min() / 2);
    }

    // The cores the process may run on, read once: it asks the system each
    // time. A process confined to one core of many has no second core to
    // complete anything during a spin.
    static unsigned Cores()
    {
        static const unsigned cores = platform::GetAvailableCores();
        return cores;
    }

private:
    static void NoteLostCore()
    {
        const Clock::time_point now = Clock::now();
        const Clock::rep at = now.time_since_epoch().count();
        if (at - LastLoss().exchange(at) < Clock::duration(kLossesApart).count())
            OffUntil().store((now + kOffAfterLosses).time_since_epoch().count());
    }
    // A yield returns within microseconds unless another thread took the
    // core, which then keeps it for a slice of a millisecond or more.
    static constexpr std::chrono::microseconds kCoreLost{500};
    static constexpr std::chrono::milliseconds kLossesApart{100};
    static constexpr std::chrono::seconds kOffAfterLosses{1};
    // The clock's count before which nothing spins, and when a spin last
    // lost its core.
    static std::atomic<Clock::rep>& OffUntil()
    {
        static std::atomic<Clock::rep> offUntil{0};
        return offUntil;
    }
    static std::atomic<Clock::rep>& LastLoss()
    {
        static std::atomic<Clock::rep> lastLoss{std::numeric_limits<Clock::rep>::min() / 2};
        return lastLoss;
    }
};

}  // namespace tavrelo
