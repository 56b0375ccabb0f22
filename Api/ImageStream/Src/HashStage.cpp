#include "LossyImageStreamImpl.h"

#include "ScopedPerformanceTimer.h"

#include <cstring>

namespace tavrelo {
namespace vantorra {
namespace client {

LossyImageStreamImpl::HashStage::HashStage() : m_timer("VP8 Encode: Hash Timer", 150, true, false) {}

LossyImageStreamImpl::HashStage::~HashStage()
{
    Stop();
}

uint64_t LossyImageStreamImpl::HashStage::HashFrame(const uint8_t* data, size_t size)
{
    // Multiply-and-shift over 64-bit words: every word's position changes
    // what it contributes, unlike a plain XOR in which moved content cancels
    // out. Four independent lanes (one per word of each 32 bytes) keep the
    // multiplier busy instead of waiting on one long chain.
    constexpr uint64_t kMultiplier = 0xFF51AFD7ED558CCDull;
    uint64_t lanes[4] = {0x9E3779B97F4A7C15ull ^ size, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                         0x27D4EB2F165667C5ull};
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            uint64_t word;
            std::memcpy(&word, data + i + 8 * lane, 8);
            lanes[lane] = (lanes[lane] ^ word) * kMultiplier;
            lanes[lane] ^= lanes[lane] >> 29;
        }
    }
    uint64_t hash = 0;
    for (uint64_t lane : lanes) {
        hash = (hash ^ lane) * kMultiplier;
        hash ^= hash >> 29;
    }
    for (; i < size; ++i) {
        hash = (hash ^ data[i]) * 0x100000001B3ull;
    }
    return hash;
}

bool LossyImageStreamImpl::HashStage::ProcessBufferImpl(BufferList& inputs, BufferList&)
{
    if (inputs.size() < 2 || !inputs[1] || inputs[1]->GetBuffer() == nullptr) {
        return true;
    }
    ScopedPerformanceTimer measure(m_timer);
    // The whole I420 frame, so a change of colour alone is noticed too.
    const uint64_t hash = HashFrame(reinterpret_cast<const uint8_t*>(inputs[1]->GetBuffer()),
                                    static_cast<size_t>(inputs[1]->GetCapacity()));
    if (hash == m_lastHash) {
        m_identicalFrames.fetch_add(1, std::memory_order_relaxed);
    } else {
        m_identicalFrames.store(0, std::memory_order_relaxed);
    }
    m_lastHash = hash;
    return true;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
