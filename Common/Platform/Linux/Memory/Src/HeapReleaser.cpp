#include "HeapReleaser.h"

#include <malloc.h>

namespace tavrelo {
namespace platform {

HeapReleaser& HeapReleaser::ForProcess()
{
    static HeapReleaser releaser;
    return releaser;
}

HeapReleaser::HeapReleaser(std::chrono::milliseconds settle) : m_settle(settle), m_thread([this] { Run(); }) {}

HeapReleaser::~HeapReleaser()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void HeapReleaser::Request()
{
    RequestBy(std::chrono::steady_clock::now() + m_settle);
}

void HeapReleaser::RequestNow()
{
    RequestBy(std::chrono::steady_clock::now());
}

void HeapReleaser::RequestBy(std::chrono::steady_clock::time_point due)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_requested = true;
        m_due = due;
    }
    m_wake.notify_all();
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
        lock.unlock();
        malloc_trim(0);
        lock.lock();
        ++m_releases;
    }
}

}  // namespace platform
}  // namespace tavrelo
