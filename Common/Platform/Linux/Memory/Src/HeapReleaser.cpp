#include "HeapReleaser.h"

#include <malloc.h>

namespace tavrelo {
namespace platform {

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
        m_requested = false;
        const uint64_t serving = m_requests;
        lock.unlock();
        malloc_trim(0);
        lock.lock();
        ++m_releases;
        m_served = serving;
    }
}

}  // namespace platform
}  // namespace tavrelo
