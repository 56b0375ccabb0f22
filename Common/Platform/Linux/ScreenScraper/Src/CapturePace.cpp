#include "CapturePace.h"

#include <algorithm>
#include <cstdlib>

namespace tavrelo {
namespace platform {

namespace {

// Requests further apart than this are no pace to copy ahead for.
constexpr int64_t kLongestPeriodNs = 1000000000;
// How much earlier than the expected request a copy ahead finishes, at the
// least.
constexpr int64_t kCopyMarginNs = 2000000;
// A finished copy at most this much older (or half the request period, if
// longer) than a copy ahead due for its request is handed out; an older one
// is copied again.
constexpr int64_t kFreshNs = 16000000;

}  // namespace

void CapturePace::NoteRequest(int64_t now)
{
    const int64_t interval = now - m_lastRequest;
    if (m_lastRequest == 0 || interval > kLongestPeriodNs) {
        m_period = 0;
        m_jitter = 0;
    } else if (m_period == 0) {
        m_period = interval;
    } else {
        m_jitter = (3 * m_jitter + std::abs(interval - m_period)) / 4;
        m_period = (3 * m_period + interval) / 4;
    }
    m_lastRequest = now;
}

void CapturePace::NoteCopy(int64_t duration)
{
    m_copyDuration = m_copyDuration == 0 ? duration : (3 * m_copyDuration + duration) / 4;
}

int64_t CapturePace::JitterLead() const
{
    // The next request is expected one period after the last, which is late
    // by that request's own jitter: a consumer that wakes late now and then
    // would otherwise come on time before the copy meant for it. Capped so
    // that a copy ahead is never older than about a period when taken.
    return std::min(2 * m_jitter, std::max(kFreshNs, m_period / 2) / 2);
}

int64_t CapturePace::CopyDue(int requestsAhead) const
{
    return m_lastRequest + requestsAhead * m_period - m_copyDuration - kCopyMarginNs - JitterLead();
}

bool CapturePace::IsFresh(int64_t copyStart, int64_t now) const
{
    // Age is counted from when a copy ahead is due to finish: it starts its
    // own duration (on a slow X server more than the limit) and the jitter
    // lead before the request it is for, and a request that then comes late
    // would throw it away for a copy on request.
    const int64_t limit = std::max(kFreshNs, m_period / 2) + m_copyDuration + JitterLead();
    return copyStart != 0 && now - copyStart <= limit;
}

}  // namespace platform
}  // namespace tavrelo
