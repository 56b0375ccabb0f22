/*
 * Adds up a peer's silence and turns the sum into verdicts; the reader waits at most
 * SilenceLeftMs, then reports the wait here.
 */
#include "KeepAliveMonitor.h"

#include <algorithm>

namespace tavrelo {

namespace {
constexpr uint64_t kLongSilenceWarningMs = 15100;
// The span in which data shows the peer alive.
constexpr uint64_t kWindowMs = 100;
}  // namespace

void KeepAliveMonitor::Reset()
{
    m_silentMs = 0;
    m_warned = false;
}

KeepAliveMonitor::Verdict KeepAliveMonitor::AddSilence(uint64_t waitedMs, uint32_t timeoutMs)
{
    m_silentMs += waitedMs;
    if (m_silentMs > timeoutMs)
        return EXPIRED;
    if (!m_warned && m_silentMs >= kLongSilenceWarningMs) {
        m_warned = true;
        return LONG_SILENCE;
    }
    return ALIVE;
}

KeepAliveMonitor::Verdict KeepAliveMonitor::AddWaitBeforeData(uint64_t waitedMs, uint32_t timeoutMs)
{
    // Counts whole windows only: a 250 ms wait adds 200.
    return AddSilence(waitedMs - waitedMs % kWindowMs, timeoutMs);
}

uint64_t KeepAliveMonitor::SilenceLeftMs(uint32_t timeoutMs) const
{
    // The + 1 matches the strict comparison in AddSilence: with time-out 5000 and 4000 silent,
    // 1001 ms more expires, 1000 does not.
    uint64_t left = m_silentMs > timeoutMs ? 0 : timeoutMs - m_silentMs + 1;
    if (!m_warned)
        left = std::min(left, m_silentMs >= kLongSilenceWarningMs ? 0 : kLongSilenceWarningMs - m_silentMs);
    return left;
}

}  // namespace tavrelo
