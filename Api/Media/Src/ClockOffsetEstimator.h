#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>

namespace tavrelo {
namespace vantorra {
namespace client {

// Estimates the display's clock from answered pings: of the last 60
// answers, the one with the shortest round trip (the newest among equals)
// gives the offset, display clock minus local clock, in ms.
class ClockOffsetEstimator {
public:
    static constexpr size_t kMaxSamples = 60;
    // Pings awaiting their answer; an older one's answer is not taken.
    static constexpr size_t kMaxOutstandingPings = 8;

    // A ping left with this local send time.
    void PingSent(int64_t sendTime);

    // One answer: the echoed local send time, the display's time, and the
    // local time now. Only the first answer to a ping still awaited counts,
    // and only with a round trip that is not negative: anything else is a
    // forgery or a confused display. Returns the offset that now holds.
    int64_t AddAnswer(int64_t echoedSendTime, int64_t displayTime, int64_t now);

    // 0 until the first answer.
    int64_t Offset() const;

private:
    struct Sample {
        int64_t roundTrip;
        int64_t receiveTime;
        int64_t offset;
    };
    // Shortest round trip first, then the newest; equal in both counts once.
    struct ByQuality {
        bool operator()(const Sample& a, const Sample& b) const
        {
            return a.roundTrip != b.roundTrip ? a.roundTrip < b.roundTrip : a.receiveTime > b.receiveTime;
        }
    };

    std::deque<int64_t> m_outstanding;
    std::deque<Sample> m_arrival;
    std::set<Sample, ByQuality> m_byQuality;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
