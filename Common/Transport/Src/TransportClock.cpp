/*
 * Adds a process-wide atomic offset to the steady clock's milliseconds, so wall-clock changes do
 * not move the result and tests can advance it from any thread.
 */
#include "TransportClock.h"

#include <atomic>
#include <chrono>

namespace tavrelo {

namespace {
std::atomic<uint64_t> g_clockOffsetMs{0};
}  // namespace

uint64_t TransportClock::NowMs()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
           g_clockOffsetMs.load();
}

void TransportClock::AdvanceForTesting(uint64_t ms)
{
    g_clockOffsetMs.fetch_add(ms);
}

}  // namespace tavrelo
