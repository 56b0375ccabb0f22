/*
 * Matches display answers to outstanding pings and keeps the recent samples twice, in arrival
 * order for expiry and sorted by quality, so that the current offset is the sorted set's first
 * entry.
 */
#include "ClockOffsetEstimator.h"

#include <algorithm>

namespace tavrelo {
namespace vantorra {
namespace client {

void ClockOffsetEstimator::PingSent(int64_t sendTime)
{
    m_outstanding.push_back(sendTime);
    while (m_outstanding.size() > kMaxOutstandingPings) {
        m_outstanding.pop_front();
    }
}

int64_t ClockOffsetEstimator::AddAnswer(int64_t echoedSendTime, int64_t displayTime, int64_t now)
{
    auto ping = std::find(m_outstanding.begin(), m_outstanding.end(), echoedSendTime);
    if (ping == m_outstanding.end() || now < echoedSendTime) {
        return Offset();
    }
    m_outstanding.erase(ping);
    // Half the round trip stands for the way back: sent at 1000, answered with 5000 and received
    // at 1040 gives a round trip of 40 and an offset of 5000 + 20 - 1040 = 3980.
    const int64_t roundTrip = now - echoedSendTime;
    // Wrapping arithmetic: the display's time may be wild.
    const int64_t offset = static_cast<int64_t>(static_cast<uint64_t>(displayTime) +
                                                static_cast<uint64_t>(roundTrip / 2) - static_cast<uint64_t>(now));
    const Sample sample{roundTrip, now, offset};
    m_arrival.push_back(sample);
    m_byQuality.insert(sample);
    while (m_arrival.size() > kMaxSamples) {
        m_byQuality.erase(m_arrival.front());
        m_arrival.pop_front();
    }
    return Offset();
}

int64_t ClockOffsetEstimator::Offset() const
{
    return m_byQuality.empty() ? 0 : m_byQuality.begin()->offset;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
