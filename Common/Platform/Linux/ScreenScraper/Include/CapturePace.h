#pragma once

#include <cstdint>

namespace tavrelo {
namespace platform {

// When a capture thread copies the screen for a consumer that asks at a
// steady pace: ahead of the expected request, so that neither waits for the
// other, and whether a finished copy is still fresh enough to hand out.
// Plain arithmetic on steady-clock nanoseconds; the caller guards it.
class CapturePace {
public:
    void NoteRequest(int64_t now);
    void NoteCopy(int64_t duration);

    // False while the consumer has no steady pace to copy ahead for.
    bool HasPace() const { return m_period != 0; }
    int64_t LastRequest() const { return m_lastRequest; }

    // When a copy for the request `requestsAhead` after the last one starts.
    int64_t CopyDue(int requestsAhead) const;
    // A copy started at `copyStart` may be handed out at `now`.
    bool IsFresh(int64_t copyStart, int64_t now) const;

private:
    int64_t JitterLead() const;

    int64_t m_lastRequest = 0;
    int64_t m_period = 0;  // 0 while the consumer has no steady pace
    int64_t m_jitter = 0;  // mean deviation of intervals from the pace
    int64_t m_copyDuration = 0;
};

}  // namespace platform
}  // namespace tavrelo
