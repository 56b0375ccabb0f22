#include "KeepAliveMonitor.h"

namespace tavrelo {

namespace {
constexpr uint64_t kLongSilenceWarningMs = 15100;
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

}  // namespace tavrelo
