#include "HeapReleaser.h"

#include <malloc.h>

#include <algorithm>

namespace tavrelo {
namespace platform {

namespace {
// The largest block the fast bins take: the library's own limit.
constexpr int kFastBlockBytes = 160;
}  // namespace

HeapReleaser& HeapReleaser::ForProcess()
{
    static HeapReleaser releaser;
    return releaser;
}

HeapReleaser::HeapReleaser(std::chrono::milliseconds settle) : m_settle(settle), m_thread([this] { Run(); })
{
    // The trim hands back whole free pages of every arena but the top of
    // the arenas of threads other than the first, and it first merges the
    // small blocks kept in the fast bins with the free space around them: a
    // session's pictures freed beside such a block became the top of their
    // thread's arena at the trim, tens of megabytes that stayed until the
    // process ended. Without fast bins a freed block joins its free
    // neighbours at once or waits in its thread's cache, which the trim
    // leaves as it is, so what is free stays where the trim reaches it.
    // Small allocations keep their per-thread cache; the bins cost a few per
    // cent of a busy join's CPU time.
    mallopt(M_MXFAST, 0);
    // The trim hands back no arena's free top but the first's, and the
    // library trims a top itself only above its trim threshold, which it
    // raises as it gives large blocks back to the system (with the OpenGL
    // renderer the tops left reached 7.5 MB). An arena
    // outlives its thread, and a thread that starts takes whichever arena
    // is free: a session's threads left such a top in one arena after
    // another, up to eight per core, and after each session of 4,096
    // pictures the process kept about 10 MB more (85 MB above its start
    // after the first, 162 MB after the tenth). With few arenas the threads
    // that come and go share them, and what stays is at most a top in each
    // but the first, which the next session uses again. The library reads
    // the limit only once it has made eight arenas, so it holds when this is
    // made before the threads start.
    mallopt(M_ARENA_MAX, kArenas);
}

HeapReleaser::~HeapReleaser()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

uint64_t HeapReleaser::Request()
{
    return RequestBy(std::chrono::steady_clock::now() + m_settle);
}

uint64_t HeapReleaser::RequestNow()
{
    return RequestBy(std::chrono::steady_clock::now());
}

uint64_t HeapReleaser::RequestBy(std::chrono::steady_clock::time_point due)
{
    uint64_t request = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_requested = true;
        m_due = due;
        request = ++m_requests;
    }
    m_wake.notify_all();
    return request;
}

bool HeapReleaser::Served(uint64_t request)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_served >= request;
}

uint64_t HeapReleaser::Releases()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_releases;
}

uint64_t HeapReleaser::HeldOffReleases()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_heldOff;
}

HeapReleaser::Hold::Hold(HeapReleaser& releaser) : m_releaser(releaser)
{
    std::lock_guard<std::mutex> lock(m_releaser.m_lock);
    ++m_releaser.m_holds;
}

HeapReleaser::Hold::~Hold()
{
    {
        std::lock_guard<std::mutex> lock(m_releaser.m_lock);
        if (--m_releaser.m_holds == 0 && m_releaser.m_requested) {
            m_releaser.m_due = std::max(m_releaser.m_due, std::chrono::steady_clock::now() + m_releaser.m_settle);
        }
    }
    m_releaser.m_wake.notify_all();
}

void HeapReleaser::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_requested; });
        if (m_stopping) {
            return;
        }
        // A later request moves the time on.
        if (m_wake.wait_until(lock, m_due, [this] { return m_stopping; })) {
            return;
        }
        if (std::chrono::steady_clock::now() < m_due) {
            continue;
        }
        if (m_holds > 0) {
            ++m_heldOff;
            // The hold's end sets the time anew.
            m_wake.wait(lock, [this] { return m_stopping || m_holds == 0; });
            continue;
        }
        m_requested = false;
        const uint64_t serving = m_requests;
        lock.unlock();
        // The trim holds each arena's lock while it hands that arena's free
        // pages back, a second and more on a busy machine, and a thread whose
        // cache of a size is full takes that lock to free a block of it: the
        // window's thread waited out the whole trim at a free. Meanwhile the
        // small blocks freed wait in the fast bins, which need no lock; the
        // next trim merges them first, as it does any.
        mallopt(M_MXFAST, kFastBlockBytes);
        malloc_trim(0);
        mallopt(M_MXFAST, 0);
        lock.lock();
        ++m_releases;
        m_served = serving;
    }
}

}  // namespace platform
}  // namespace tavrelo
