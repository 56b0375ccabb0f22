#pragma once

// Holds the next thread the process starts before it runs anything, as a
// loaded machine may: a reader thread that gets its first turn late. The
// test binary's own pthread_create does it; every other start passes
// through unchanged.

namespace transport_test {

class ThreadStartHold {
public:
    // Holds the next thread started from now on.
    ThreadStartHold();
    // Lets the held thread run, and holds no later one.
    ~ThreadStartHold();
    ThreadStartHold(const ThreadStartHold&) = delete;
    ThreadStartHold& operator=(const ThreadStartHold&) = delete;

    // True once a thread was started and is held; false when none came
    // within the time-out.
    bool WaitHeld(int timeoutMs = 10000);
    void Release();
};

}  // namespace transport_test
