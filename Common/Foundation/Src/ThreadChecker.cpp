/*
 * Ties an object to one thread and reports calls from others. Owner 0 means unbound, and the first
 * thread to check then claims it.
 */
#include "ThreadChecker.h"

#include "FoundationLog.h"
#include "NativeThread.h"

#include <cstdlib>

namespace tavrelo {

namespace {
// One system call per thread, not per check.
uint32_t CurrentThreadId()
{
    thread_local const uint32_t id = platform::GetCurrentThreadId();
    return id;
}
}  // namespace

void ThreadChecker::Bind()
{
    m_owner.store(CurrentThreadId());
}

void ThreadChecker::Detach()
{
    m_owner.store(0);
}

bool ThreadChecker::IsCurrent()
{
    const uint32_t self = CurrentThreadId();
    // Relaxed order is enough here, as a thread always sees its own earlier store.
    uint32_t owner = m_owner.load(std::memory_order_relaxed);
    if (owner == self) {
        return true;
    }
    // If several threads race to claim, the exchange lets one win and loads the winner into owner
    // for the rest.
    return owner == 0 && (m_owner.compare_exchange_strong(owner, self) || owner == self);
}

bool ThreadChecker::Check(const char* file, int32_t line, const char* function)
{
    if (IsCurrent()) {
        return true;
    }
    FoundationLog(FOUNDATION_LOG_SEVERE, 0, file, line, function, "Called on thread %u, owned by thread %u",
                  static_cast<unsigned>(CurrentThreadId()), static_cast<unsigned>(m_owner.load()));
#ifndef NDEBUG
    // Debug builds stop here; with NDEBUG the caller gets false and must act on it.
    std::abort();
#endif
    return false;
}

}  // namespace tavrelo
