#pragma once

#include <chrono>
#include <thread>

namespace tavrelo {
namespace platform {

// Ends the process when a quit signal has not ended it within a time limit,
// also when the thread that should act on the signal is stuck (a GUI thread
// waiting for an X server that never answers). The count starts in the
// signal handler, which only posts a semaphore; the thread does the rest.
// A signal that comes while the program is starting up (SetStartingUp) is
// given `startUpLimit` (at least `limit`) instead, until the program takes
// the request. One object at a time.
class QuitWatchdog {
public:
    QuitWatchdog(std::chrono::milliseconds limit, std::chrono::milliseconds startUpLimit);
    // Without a signal taken the thread stops here. After one it keeps
    // counting until the process ends, so that a quit that hangs past this
    // point (in the exit handlers) still ends.
    ~QuitWatchdog();
    QuitWatchdog(const QuitWatchdog&) = delete;
    QuitWatchdog& operator=(const QuitWatchdog&) = delete;

    // Async-signal-safe; the first call starts the count. Does nothing while
    // no object stands.
    static void OnQuitSignal(int signalNumber);
    // The program has taken the request and quits from here: the count
    // starts again, once, with the whole limit. Does nothing before a signal.
    void RequestTaken();
    // Whether the program is still on its way to where it takes a request
    // (false at first).
    void SetStartingUp(bool startingUp);

private:
    static void Watch(std::chrono::milliseconds limit, std::chrono::milliseconds startUpLimit);

    std::thread m_thread;
};

}  // namespace platform
}  // namespace tavrelo
