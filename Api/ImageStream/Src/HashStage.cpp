#include "LossyImageStreamImpl.h"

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
    // Multiply-and-shift over 64-bit words: every word's position changes what
    // it contributes, unlike a plain XOR in which moved content cancels out.
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 29;
    }
    for (; i < size; ++i) {
        hash = (hash ^ data[i]) * 0x100000001B3ull;
    }
    return hash;
}

bool LossyImageStreamImpl::HashStage::ProcessBufferImpl(BufferList& inputs, BufferList&)
{
    int64_t timerStart = 0;
    m_timer.StartTimer(timerStart);
    if (inputs.size() < 2 || !inputs[1] || inputs[1]->GetBuffer() == nullptr) {
        m_timer.StopTimer(timerStart);
        return true;
    }
    // The whole I420 frame, so a change of colour alone is noticed too.
    const uint64_t hash = HashFrame(reinterpret_cast<const uint8_t*>(inputs[1]->GetBuffer()),
                                    static_cast<size_t>(inputs[1]->GetCapacity()));
    if (hash == m_lastHash) {
        m_identicalFrames.fetch_add(1, std::memory_order_relaxed);
    } else {
        m_identicalFrames.store(0, std::memory_order_relaxed);
    }
    m_lastHash = hash;
    m_timer.StopTimer(timerStart);
    return true;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
