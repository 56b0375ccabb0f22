#pragma once

#include "FrameBufferPool.h"
#include "IEncoder.h"
#include "IFrameProvider.h"
#include "IImageStream.h"
#include "IMediaStream.h"
#include "IRefCountImpl.h"
#include "LogBandwidthCounter.h"
#include "LogPerformanceTimer.h"
#include "ProcessorPipeline.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "Thread.h"
#include "UUID.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Live frames to VP8 on the element's media stream: a capture thread pulls
// frames from the provider about every 33 ms and feeds them through the CSC,
// encode, network and hash stages.
class LossyImageStreamImpl : public Thread, public IImageStream, public IRefCountImpl {
public:
    using BufferList = ProcessorPipeline::BufferList;

    // The first buffer of every frame, in the machine's byte order.
    struct FrameHeader {
        uint32_t width;
        uint32_t height;
        uint32_t pitch;
        uint32_t pixelFormat;
        int64_t captureTime;
    };
    static_assert(sizeof(FrameHeader) == 24, "frame header is 24 bytes");

    // Frames that stand still longer than this many repeats are no longer
    // encoded or sent.
    static constexpr uint32_t kIdenticalFrameLimit = 30;

    class HashStage;

    // Fits the frame to the display and converts it to I420.
    class CscStage : public ProcessorPipeline::ProcessorStage {
    public:
        CscStage(uint32_t maxWidth, uint32_t maxHeight);
        ~CscStage() override;
        bool ProcessBufferImpl(BufferList& inputs, BufferList& outputs) override;

        // The size a w x h frame is scaled to, or false when it fits.
        static bool ScaledSize(uint32_t w, uint32_t h, uint32_t maxWidth, uint32_t maxHeight, uint32_t* outWidth,
                               uint32_t* outHeight);

    private:
        LogPerformanceTimer m_timer;
        uint32_t m_maxWidth;
        uint32_t m_maxHeight;
        // One frame in each later stage and one waiting to be handed on.
        FrameBufferPool m_frames{5};
        // Scratch of frames larger than the display.
        std::vector<uint8_t> m_widened;
        std::vector<uint8_t> m_scaled;
    };

    class EncodeStage : public ProcessorPipeline::ProcessorStage {
    public:
        EncodeStage(IMediaStream* sink, HashStage* hashStage, const UUID* mediaType);
        ~EncodeStage() override;
        bool ProcessBufferImpl(BufferList& inputs, BufferList& outputs) override;

    private:
        uint32_t m_encodedWidth = 0;
        uint32_t m_encodedHeight = 0;
        uint32_t m_lastFrameWidth = 0;
        bool m_needsInitialization = true;
        RefHolder<IEncoder> m_encoder;
        RefHolder<IMediaStream> m_sink;
        HashStage* m_hashStage;
        LogPerformanceTimer m_timer;
        LogBandwidthCounter m_bandwidth;
    };

    class NetworkStage : public ProcessorPipeline::ProcessorStage {
    public:
        explicit NetworkStage(IMediaStream* sink);
        ~NetworkStage() override;
        bool ProcessBufferImpl(BufferList& inputs, BufferList& outputs) override;

    private:
        RefHolder<IMediaStream> m_sink;
        LogPerformanceTimer m_timer;
    };

    class HashStage : public ProcessorPipeline::ProcessorStage {
    public:
        HashStage();
        ~HashStage() override;
        bool ProcessBufferImpl(BufferList& inputs, BufferList& outputs) override;

        uint32_t IdenticalFrameCount() const { return m_identicalFrames.load(std::memory_order_relaxed); }
        // A position-dependent hash of a whole I420 frame, so content that
        // moves is noticed.
        static uint64_t HashFrame(const uint8_t* data, size_t size);

    private:
        uint64_t m_lastHash = 0;
        std::atomic<uint32_t> m_identicalFrames{0};
        LogPerformanceTimer m_timer;
    };

    // Owns one reference to the data stream of one encoded packet.
    class PacketHolder : public RefCountedBuffer {
    public:
        explicit PacketHolder(IDataStream* stream);
        ~PacketHolder() override;
        IDataStream* Stream() const;
    };

    LossyImageStreamImpl(uint32_t maxWidth, uint32_t maxHeight, const UUID& mediaType);
    ~LossyImageStreamImpl() override;

    // IImageStream
    RESULT Initialize(IMediaStream* sink, int32_t pixelFormat, IFrameProvider* provider) override;
    RESULT SetTimestampsEnabled(bool enabled) override;
    RESULT PushFrame(uint32_t width, uint32_t height, const uint8_t* pixels, int64_t captureTime) override;
    RESULT GetStreamTime(int64_t* out) override;

    virtual RESULT SubmitFrame(uint32_t width, uint32_t height, RefCountedBuffer* pixels, int64_t captureTime);

    bool ThreadFunc() override;

    static constexpr uint32_t kDefaultMaxWidth = 1920;
    static constexpr uint32_t kDefaultMaxHeight = 1080;
    // The largest frame side the VP8 encoder takes; a larger display size is
    // a misreport, not a size to fit to.
    static constexpr uint32_t kLargestSide = 16383;

private:
    // The header and pixel buffers of one frame for the stages.
    RESULT MakeFrame(uint32_t width, uint32_t height, RefCountedBuffer* pixels, int64_t captureTime,
                     BufferList* list);

    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_timestamps{false};
    RefHolder<IMediaStream> m_sink;
    uint32_t m_maxWidth;
    uint32_t m_maxHeight;
    UUID m_mediaType;
    RefHolder<RefCountedBuffer> m_cachedFrame;
    int32_t m_cachedWidth = 0;
    int32_t m_cachedHeight = 0;
    int32_t m_cachedStride = 0;
    int32_t m_pixelFormat = 0;
    IFrameProvider* m_provider = nullptr;
    UUID m_mediaId;
    ProcessorPipeline m_pipeline;
    RefHolder<CscStage> m_cscStage;
    RefHolder<EncodeStage> m_encodeStage;
    RefHolder<NetworkStage> m_networkStage;
    RefHolder<HashStage> m_hashStage;
    std::atomic<int64_t> m_startTime{0};
    LogPerformanceTimer m_captureTimer;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
