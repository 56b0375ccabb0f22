/*
 * Decides when audio messages carry timing fields, converts frame counts to milliseconds and
 * measures the real capture rate.
 */
#include "AudioTiming.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
constexpr uint64_t Version(uint64_t major, uint64_t minor)
{
    return (major << 48) | (minor << 32);
}
constexpr uint64_t kStrictTimeMs = 1000;
}  // namespace

bool AudioTimingFieldsFollow(int64_t streamTime, const std::string& product, uint64_t softwareVersion)
{
    if (streamTime == -1) {
        return false;
    }
    const bool strict = (product == "Vantorra" && softwareVersion < Version(2, 5)) ||
                        (product == "tessmark" && softwareVersion <= Version(2, 1));
    return !strict || static_cast<uint64_t>(streamTime) > kStrictTimeMs;
}

uint32_t AudioDurationMs(uint32_t frames, uint32_t sampleRate)
{
    if (sampleRate == 0) {
        return 0;
    }
    // The product wraps in 32 bits before the division, so results hold only up to 4,294,967
    // frames; 480 frames at 48,000 give 10 ms.
    return static_cast<uint32_t>(frames * 1000u) / sampleRate;
}

void CaptureRateMeter::Add(uint32_t frames, int64_t nowMs)
{
    // Zero means no delivery has come yet: the first one only sets the start time, and its frames
    // are left out because no measured interval precedes them.
    if (m_lastMs == 0) {
        m_lastMs = nowMs;
        return;
    }
    m_frames += frames;
    m_elapsedMs += nowMs - m_lastMs;
    m_lastMs = nowMs;
    if (m_elapsedMs > kWindowMs) {
        m_rate = m_frames * 1000 / m_elapsedMs;
        m_frames = 0;
        m_elapsedMs = 0;
    }
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
