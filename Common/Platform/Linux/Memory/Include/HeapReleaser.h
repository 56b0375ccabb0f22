#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavrelo {
namespace platform {

// Hands the free pages of every heap arena back to the system, on a thread
// of its own, a moment after it is asked. The C library keeps what was freed
// in the arena of the thread that allocated it, so without this a process
// stays as large as its busiest moment once the memory is scattered across
// the arenas of the threads that used it. The release walks each arena with
// its lock held, so that thread's allocations wait meanwhile (its frees of
// small blocks do not: see the source): ask once a burst of freeing is over,
// not after each free.
class HeapReleaser {
public:
    // The most heap arenas the process's threads share once a releaser is
    // made (see the source).
    static constexpr int kArenas = 4;

    // The process's one releaser, made at the first call: the parts that
    // free much at a session's end (the session itself, the scene's items)
    // ask the same one, so that their requests make one release. Made, it
    // also sets how the heap keeps small blocks and how many arenas it
    // makes (see the constructor), which hold only when set before the
    // heap fills and the threads start: make it first thing in main.
    static HeapReleaser& ForProcess();

    // Requests that come within `settle` of each other make one release,
    // after the last of them. The heap keeps no small blocks aside in its
    // fast bins from here on but while a release runs, and its threads share
    // at most kArenas arenas (see the source), for the whole process.
    explicit HeapReleaser(std::chrono::milliseconds settle = std::chrono::milliseconds(500));
    // Waits for a release under way; one still settling does not run.
    ~HeapReleaser();
    HeapReleaser(const HeapReleaser&) = delete;
    HeapReleaser& operator=(const HeapReleaser&) = delete;

    // Each request returns its number, which Served tells of.
    uint64_t Request();
    // A release as soon as the thread gets to it, together with any request
    // still settling: for the last of a burst, when the caller knows it is.
    uint64_t RequestNow();
    // Whether a release that began after the request numbered `request` has
    // run, so that what was freed before it is handed back.
    bool Served(uint64_t request);
    // The releases that have run.
    uint64_t Releases();
    // The times a release came due while held off (below).
    uint64_t HeldOffReleases();

    // While one lives, on any thread, no release starts; one that comes due
    // meanwhile runs a settle's time after the last ends. For work that
    // hands pages back to the system itself, as a script heap's collection
    // does: each side's hand-back flushes the other's core, and together
    // they took seconds on a busy machine where each alone took a fraction
    // of one. A release under way goes on.
    class Hold {
    public:
        explicit Hold(HeapReleaser& releaser);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        HeapReleaser& m_releaser;
    };

private:
    void Run();
    uint64_t RequestBy(std::chrono::steady_clock::time_point due);

    const std::chrono::milliseconds m_settle;
    std::mutex m_lock;
    std::condition_variable m_wake;
    // Under m_lock.
    bool m_requested = false;
    std::chrono::steady_clock::time_point m_due;
    bool m_stopping = false;
    int m_holds = 0;
    uint64_t m_heldOff = 0;
    uint64_t m_releases = 0;
    uint64_t m_requests = 0;
    // The number of the last request a finished release began after.
    uint64_t m_served = 0;
    // Last: it starts once the rest is set.
    std::thread m_thread;
};

}  // namespace platform
}  // namespace tavrelo
