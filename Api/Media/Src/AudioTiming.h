#pragma once

#include <cstdint>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// Whether an audio message carries the timing fields: never without a sync
// stream time (-1); on the displays that mishandle early stream times only
// once the stream has run for more than a second. softwareVersion packs
// major, minor, patch and fourth in 16 bits each, major first.
bool AudioTimingFieldsFollow(int64_t streamTime, const std::string& product, uint64_t softwareVersion);

// Milliseconds of frames at sampleRate, truncated in 32 bits; 0 for a rate
// of 0.
uint32_t AudioDurationMs(uint32_t frames, uint32_t sampleRate);

// The capture's real frame rate, measured over windows of just over five
// seconds between deliveries. Used on the capture thread only.
class CaptureRateMeter {
public:
    static constexpr int64_t kWindowMs = 5000;

    // One delivery of frames at local time nowMs.
    void Add(uint32_t frames, int64_t nowMs);
    // Frames per second of the last closed window; 0 before the first.
    int64_t Rate() const { return m_rate; }

private:
    int64_t m_rate = 0;
    int64_t m_frames = 0;
    int64_t m_elapsedMs = 0;
    int64_t m_lastMs = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
