#include "ClockOffsetEstimator.h"

namespace tavrelo {
namespace vantorra {
namespace client {

int64_t ClockOffsetEstimator::AddAnswer(int64_t echoedSendTime, int64_t displayTime, int64_t now)
{
    // Wrapping arithmetic: the times come from the display and may be wild.
    const int64_t roundTrip = static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(echoedSendTime));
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
