#pragma once

#include "NativeThread.h"

#include <chrono>
#include <thread>

namespace tavrelo {

// A bounded spin for hand-offs between threads that usually complete within
// microseconds: the waiter polls a condition for a moment before it goes to
// sleep, which saves the sleep and the wake-up (two context switches and a
// futex call) whenever the other side is quick. The caller sleeps as before
// once Until answers false.
class SpinWait {
public:
    // Polls ready() until it answers true or `bound` has passed; the answer
    // is ready()'s last one. Each turn yields the core: on a busy machine
    // the thread being waited for may need it, and a spin that keeps its
    // core made remote calls slower there, not faster. Without a second core
    // nothing can complete during the spin, so ready() is asked once only.
    template <typename Ready>
    static bool Until(Ready&& ready, std::chrono::microseconds bound, unsigned cores = Cores())
    {
        if (ready())
            return true;
        if (cores < 2 || bound.count() <= 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            std::this_thread::yield();
            if (ready())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
        }
    }

    // The cores the process may run on, read once: it asks the system each
    // time. A process confined to one core of many has no second core to
    // complete anything during a spin.
    static unsigned Cores()
    {
        static const unsigned cores = platform::GetAvailableCores();
        return cores;
    }
};

}  // namespace tavrelo
