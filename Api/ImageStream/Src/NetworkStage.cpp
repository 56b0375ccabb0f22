#include "LossyImageStreamImpl.h"

#include "Logger.h"
#include "ScopedPerformanceTimer.h"

#include <cstring>

namespace tavrelo {
namespace vantorra {
namespace client {

LossyImageStreamImpl::NetworkStage::NetworkStage(IMediaStream* sink)
    : m_timer("VP8 Encode: Network Timer", 150, true, false)
{
    m_sink = sink;
}

LossyImageStreamImpl::NetworkStage::~NetworkStage()
{
    Stop();
    m_sink.Reset();
}

bool LossyImageStreamImpl::NetworkStage::ProcessBufferImpl(BufferList& inputs, BufferList& outputs)
{
    outputs = inputs;
    // Only a frame with a packet is written, and only the write is timed.
    if (inputs.size() < 3) {
        return true;
    }
    FrameHeader header;
    std::memcpy(&header, inputs[0]->GetBuffer(), sizeof header);
    IDataStream* stream = static_cast<PacketHolder*>(inputs[2].Get())->Stream();
    if (stream == nullptr) {
        return true;
    }
    // The capture time follows the packet and is not counted in the size.
    if (header.captureTime != -1) {
        stream->WriteUint64(static_cast<uint64_t>(header.captureTime));
    }
    RESULT r;
    {
        ScopedPerformanceTimer measure(m_timer);
        r = m_sink->Write(stream, true);
    }
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to write encoded VP8 data to network stream.");
    }
    // The packet streams go with their holders once the frame has passed.
    return true;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
