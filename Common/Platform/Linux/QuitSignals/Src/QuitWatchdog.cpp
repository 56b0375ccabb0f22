#include "QuitWatchdog.h"

#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace tavrelo {
namespace platform {

namespace {

// Static storage only: the handler and a watch that outlives its object may
// touch them at any time until the process ends.
sem_t g_wake;
std::atomic<bool> g_semaphoreReady{false};
std::atomic<bool> g_watching{false};
std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
// The program has taken the request (once); the count starts again.
std::atomic<bool> g_taken{false};
std::atomic<bool> g_restart{false};
// The program is still on its way to where it takes a request.
std::atomic<bool> g_startingUp{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// Waits for the semaphore until `deadline` (CLOCK_MONOTONIC), or without a
// bound when null; false once the deadline has passed.
bool WaitForWake(const timespec* deadline)
{
    for (;;) {
        const int result =
            deadline != nullptr ? ::sem_clockwait(&g_wake, CLOCK_MONOTONIC, deadline) : ::sem_wait(&g_wake);
        if (result == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// The last words: no lock that a stuck thread may hold (the log's, stdio's),
// one write of a line built on the stack.
void EndProcess(int signalNumber, std::chrono::milliseconds limit)
{
    char line[160];
    const int length =
        std::snprintf(line, sizeof(line), "Quit signal %d: the program did not end within %lld ms; ending it now.\n",
                      signalNumber, static_cast<long long>(limit.count()));
    if (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, line, static_cast<size_t>(length));
        (void)written;
    }
    // What the signal's default action would have reported to a shell.
    ::_exit(128 + signalNumber);
}

}  // namespace

QuitWatchdog::QuitWatchdog(std::chrono::milliseconds limit, std::chrono::milliseconds startUpLimit)
{
    if (g_watching.exchange(true)) {
        return;
    }
    if (!g_semaphoreReady.exchange(true)) {
        ::sem_init(&g_wake, 0, 0);
    }
    g_stop.store(false);
    g_signal.store(0);
    g_taken.store(false);
    g_restart.store(false);
    g_startingUp.store(false);
    m_thread = std::thread([limit, startUpLimit] { Watch(limit, startUpLimit); });
}

QuitWatchdog::~QuitWatchdog()
{
    if (!m_thread.joinable()) {
        return;
    }
    if (g_signal.load() != 0) {
        // The count runs on; the thread uses nothing of this object.
        m_thread.detach();
        return;
    }
    g_stop.store(true);
    ::sem_post(&g_wake);
    m_thread.join();
    g_watching.store(false);
}

void QuitWatchdog::OnQuitSignal(int signalNumber)
{
    if (!g_watching.load()) {
        return;
    }
    int none = 0;
    if (g_signal.compare_exchange_strong(none, signalNumber)) {
        ::sem_post(&g_wake);
    }
}

void QuitWatchdog::RequestTaken()
{
    if (g_signal.load() != 0 && !g_taken.exchange(true)) {
        g_restart.store(true);
        ::sem_post(&g_wake);
    }
}

void QuitWatchdog::SetStartingUp(bool startingUp)
{
    g_startingUp.store(startingUp);
}

void QuitWatchdog::Watch(std::chrono::milliseconds limit, std::chrono::milliseconds startUpLimit)
{
    do {
        if (!WaitForWake(nullptr) || g_stop.load()) {
            return;
        }
    } while (g_signal.load() == 0);
    const auto fromNow = [](std::chrono::milliseconds span) {
        timespec deadline{};
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
        deadline.tv_sec += static_cast<time_t>(seconds.count());
        deadline.tv_nsec += static_cast<long>(std::chrono::nanoseconds(span - seconds).count());
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        return deadline;
    };
    // A start-up may still be building what the quit then takes apart; it
    // gets its own, longer count until it takes the request.
    std::chrono::milliseconds counting = g_startingUp.load() ? std::max(limit, startUpLimit) : limit;
    timespec deadline = fromNow(counting);
    while (WaitForWake(&deadline)) {
        if (g_stop.load()) {
            return;
        }
        if (g_restart.exchange(false)) {
            counting = limit;
            deadline = fromNow(counting);
        }
    }
    EndProcess(g_signal.load(), counting);
}

}  // namespace platform
}  // namespace tavrelo
