/*
 * Encodes I420 frames to VP8 and wraps each resulting packet in a stream ready for sending.
 * ProcessBufferImpl passes the header and frame through and appends one PacketHolder per packet
 * behind them, which keeps the packets' streams alive while they travel down the pipeline. The
 * repeat count of the later hash stage feeds back here and turns encoding off while the picture
 * stands still.
 */
#include "LossyImageStreamImpl.h"

#include "Logger.h"
#include "ScopedPerformanceTimer.h"
#include "VP8Encoder.h"

#include <cstring>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
// The live-frame media type of VP8, the only live encoding the stream makes.
const UUID kVp8LiveFrameType("d98ce903-af15-11e1-afa6-0800200c9a66");
}  // namespace

// Takes over the caller's reference without adding one; the destructor gives it back. The buffer's
// bytes are the pointer itself, so a packet fits into a BufferList.
LossyImageStreamImpl::PacketHolder::PacketHolder(IDataStream* stream) : RefCountedBuffer(sizeof(IDataStream*))
{
    std::memcpy(GetBuffer(), &stream, sizeof stream);
}

LossyImageStreamImpl::PacketHolder::~PacketHolder()
{
    IDataStream* stream = Stream();
    if (stream != nullptr) {
        stream->Release();
    }
}

IDataStream* LossyImageStreamImpl::PacketHolder::Stream() const
{
    IDataStream* stream = nullptr;
    if (GetBuffer() != nullptr) {
        std::memcpy(&stream, GetBuffer(), sizeof stream);
    }
    return stream;
}

LossyImageStreamImpl::EncodeStage::EncodeStage(IMediaStream* sink, HashStage* hashStage, const UUID* mediaType)
    : m_hashStage(hashStage), m_timer("VP8 Encode: Encode Timer", 150, true, false),
      m_bandwidth("VP8 Encode: Bandwidth Counter", 150)
{
    m_sink = sink;
    m_bandwidth.StartWindow();
    // A mismatch is only logged: the encoder created below is VP8 either way.
    if (mediaType == nullptr || *mediaType != kVp8LiveFrameType) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Unexpected media type encountered.");
    }
    IEncoder* encoder = nullptr;
    VP8Encoder::CreateInstance(&encoder);
    m_encoder.Attach(encoder);
}

LossyImageStreamImpl::EncodeStage::~EncodeStage()
{
    // The thread uses the encoder and the sink, so it stops before either is let go.
    Stop();
    m_encoder.Reset();
    m_sink.Reset();
}

bool LossyImageStreamImpl::EncodeStage::ProcessBufferImpl(BufferList& inputs, BufferList& outputs)
{
    outputs = inputs;
    // With a limit of 30, encoding pauses from a count of 31. The frame is still handed on, since
    // the hash stage must see it to notice a change and reset the count.
    if (m_hashStage != nullptr && m_hashStage->IdenticalFrameCount() > kIdenticalFrameLimit) {
        return true;
    }
    if (inputs.size() < 2 || !m_encoder) {
        return false;
    }
    ScopedPerformanceTimer measure(m_timer);
    FrameHeader header;
    std::memcpy(&header, inputs[0]->GetBuffer(), sizeof header);
    const auto* frame = reinterpret_cast<const uint8_t*>(inputs[1]->GetBuffer());

    if (m_needsInitialization && Failed(m_encoder->Initialize())) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to initialize encoder.");
        return false;
    }
    if (m_needsInitialization || header.width != m_lastFrameWidth || (header.height & ~1u) != m_encodedHeight) {
        m_lastFrameWidth = header.width;
        m_encodedWidth = header.width & ~1u;
        m_encodedHeight = header.height & ~1u;
        if (Failed(m_encoder->SetDimensions(header.pitch, header.width, header.height))) {
            return false;
        }
        m_needsInitialization = false;
    }
    if (Failed(m_encoder->EncodeData(frame))) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to encode frame");
        return false;
    }
    uint32_t n = 0;
    if (Failed(m_encoder->GetEncodedDataSize(&n))) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to access encoded data.");
        return false;
    }
    // One frame may yield several packets; a size of 0 ends the loop.
    while (n != 0) {
        IDataStream* stream = nullptr;
        // The 8 extra bytes hold the width and height written before the data, so a 5000-byte
        // packet asks for 5008.
        if (Failed(m_sink->CreateStream(&stream, n + 8u)) || stream == nullptr) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to write encoded VP8 data to network stream.");
        } else {
            RefHolder<RefCountedBuffer> holder;
            // Holding the stream before anything is written means it is released on every later
            // path.
            holder.Attach(new PacketHolder(stream));
            if (Failed(stream->WriteUint32(m_encodedWidth)) || Failed(stream->WriteUint32(m_encodedHeight)) ||
                Failed(m_encoder->GetEncodedData(stream))) {
                LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to write encoded VP8 data to stream object.");
            }
            m_bandwidth.LogCounter(n, static_cast<int32_t>(m_encodedWidth), static_cast<int32_t>(m_encodedHeight));
            outputs.push_back(holder);
        }
        if (Failed(m_encoder->GetEncodedDataSize(&n))) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to access encoded data.");
            return false;
        }
    }
    return true;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
