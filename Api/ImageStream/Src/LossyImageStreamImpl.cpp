/*
 * Takes raw frames and sends them through four chained stages, in the order m_cscStage,
 * m_encodeStage, m_networkStage, m_hashStage. Frames enter in two ways: PushFrame copies the
 * caller's pixels and waits for the first stage, while the capture thread pulls from the provider
 * and offers, so that a newer frame replaces one still waiting. Both ways wrap the pixels with
 * MakeFrame and share m_pipeline. Initialize has to come first, as it builds the stages and starts
 * the capture thread; the destructor undoes this in a fixed order.
 */
#include "LossyImageStreamImpl.h"

#include "DateTime.h"
#include "Logger.h"
#include "PixelFormat.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
// Counts from the start of one capture pass to the start of the next, so the time spent in a pass
// is taken off its sleep; 33 ms gives about 30 passes a second.
constexpr int64_t kCapturePeriodMs = 33;
}  // namespace

RESULT LossyImageStream::CreateInstance(IImageStream** out, uint32_t maxWidth, uint32_t maxHeight,
                                        const UUID* mediaType)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = nullptr;
    // A maximum of 0 or beyond any display would break the fitting; the
    // stream then keeps the default size.
    if (maxWidth == 0 || maxHeight == 0 || maxWidth > LossyImageStreamImpl::kLargestSide ||
        maxHeight > LossyImageStreamImpl::kLargestSide) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Display resolution %ux%u refused; using %ux%u.", maxWidth, maxHeight,
                  LossyImageStreamImpl::kDefaultMaxWidth, LossyImageStreamImpl::kDefaultMaxHeight);
        maxWidth = LossyImageStreamImpl::kDefaultMaxWidth;
        maxHeight = LossyImageStreamImpl::kDefaultMaxHeight;
    }
    // A missing media type becomes a default UUID. The new object has no stages and no running
    // thread until Initialize is called.
    auto* stream =
        new (std::nothrow) LossyImageStreamImpl(maxWidth, maxHeight, mediaType != nullptr ? *mediaType : UUID());
    if (stream == nullptr) {
        return RESULT_FAIL;
    }
    *out = stream;
    return RESULT_OK;
}

LossyImageStreamImpl::LossyImageStreamImpl(uint32_t maxWidth, uint32_t maxHeight, const UUID& mediaType)
    : Thread(false), m_maxWidth(maxWidth), m_maxHeight(maxHeight), m_mediaType(mediaType),
      m_captureTimer("VP8 Encode: Frame Capture Timer", 150, true, false)
{
}

LossyImageStreamImpl::~LossyImageStreamImpl()
{
    // Frames still inside the stages are dropped, so at most the write in
    // progress is waited for. This comes first: a capture pass blocked in
    // SubmitFrame ends only when the stages move on.
    for (ProcessorPipeline::ProcessorStage* stage :
         {static_cast<ProcessorPipeline::ProcessorStage*>(m_cscStage.Get()),
          static_cast<ProcessorPipeline::ProcessorStage*>(m_encodeStage.Get()),
          static_cast<ProcessorPipeline::ProcessorStage*>(m_networkStage.Get()),
          static_cast<ProcessorPipeline::ProcessorStage*>(m_hashStage.Get())}) {
        if (stage != nullptr) {
            stage->Discard();
        }
    }
    // The capture thread has to end before the wait below, or it could offer another frame to
    // stages that are being taken apart.
    Stop();
    m_pipeline.WaitUntilIdle();
    // These resets give up only this object's references; m_pipeline holds its own until Clear.
    m_hashStage.Reset();
    m_networkStage.Reset();
    m_encodeStage.Reset();
    m_cscStage.Reset();
    m_pipeline.Clear();
    m_cachedFrame.Reset();
    m_sink.Reset();
}

RESULT LossyImageStreamImpl::Initialize(IMediaStream* sink, int32_t pixelFormat, IFrameProvider* provider)
{
    if (m_initialized.load()) {
        return RESULT_ALREADY_INITIALIZED;
    }
    if (sink == nullptr) {
        return RESULT_INVALID_ARG;
    }
    m_sink = sink;
    m_pixelFormat = pixelFormat;

    m_cscStage.Attach(new CscStage(m_maxWidth, m_maxHeight));
    m_pipeline.AddStage(m_cscStage.Get());
    // The hash stage is created before the encode stage because the latter takes a pointer to it.
    // Creation order does not set the path of a frame: AddStage links each stage to the one added
    // before it, so the order of those calls does.
    m_hashStage.Attach(new HashStage());
    m_networkStage.Attach(new NetworkStage(sink));
    m_encodeStage.Attach(new EncodeStage(sink, m_hashStage.Get(), &m_mediaType));
    m_pipeline.AddStage(m_encodeStage.Get());
    m_pipeline.AddStage(m_networkStage.Get());
    m_pipeline.AddStage(m_hashStage.Get());

    // Without a provider the capture thread still runs but finds nothing to send, and frames come
    // from PushFrame alone.
    if (provider != nullptr) {
        m_sink->GetMediaId(&m_mediaId);
        m_provider = provider;
    }
    // The thread reads the provider, the media id and the stages without a lock, so they must be
    // in place before it starts. A pass that runs before m_initialized is set gets no stream time
    // and keeps -1.
    ThreadStart(-1);
    m_initialized.store(true);
    return RESULT_OK;
}

RESULT LossyImageStreamImpl::SetTimestampsEnabled(bool enabled)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    // Acts on captured frames and on GetStreamTime; a frame from PushFrame carries whatever time
    // its caller passed.
    m_timestamps.store(enabled, std::memory_order_relaxed);
    return RESULT_OK;
}

RESULT LossyImageStreamImpl::PushFrame(uint32_t width, uint32_t height, const uint8_t* pixels, int64_t captureTime)
{
    // Before Initialize there is no pipeline and no known pixel size: the
    // frame would go nowhere, so it is not copied.
    if (!m_initialized.load()) {
        return RESULT_OK;
    }
    if (pixels == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Rows are taken as tightly packed, width times this many bytes, with no padding between them.
    const uint64_t bytesPerPixel = (m_pixelFormat == RGB || m_pixelFormat == BGR) ? 3u : 4u;
    // Worked out in 64 bits, as 65536x65536 would wrap to 0 in 32. The buffer takes an int32_t
    // size: 1920x1080 at 4 bytes is 8,294,400 and passes, while 32768x16384 at 4 bytes is
    // 2,147,483,648, one too many, and is refused.
    const uint64_t size = static_cast<uint64_t>(width) * height * bytesPerPixel;
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return RESULT_INVALID_ARG;
    }
    RefHolder<RefCountedBuffer> buffer;
    buffer.Attach(new RefCountedBuffer(static_cast<int32_t>(size)));
    if (size != 0 && buffer->GetBuffer() == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    if (size != 0) {
        std::memcpy(buffer->GetBuffer(), pixels, static_cast<size_t>(size));
    }
    // Blocks while the first stage is busy. The caller may reuse its pixels after the return,
    // since the stages work on the copy.
    SubmitFrame(width, height, buffer.Get(), captureTime);
    return RESULT_OK;
}

// Gives the milliseconds since the first capture pass: a start at 1000 asked at 1250 gives 250. A
// value of -1 with RESULT_OK means that there is no stream time.
RESULT LossyImageStreamImpl::GetStreamTime(int64_t* out)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // The clock starts with the first capture pass; until then there is no
    // stream time (audio would otherwise be stamped with the wall clock).
    const int64_t start = m_startTime.load(std::memory_order_relaxed);
    *out = m_timestamps.load(std::memory_order_relaxed) && start != 0 ? static_cast<int64_t>(GetSystemTimeMs()) - start
                                                                      : -1;
    return RESULT_OK;
}

RESULT LossyImageStreamImpl::SubmitFrame(uint32_t width, uint32_t height, RefCountedBuffer* pixels, int64_t captureTime)
{
    BufferList list;
    const RESULT r = MakeFrame(width, height, pixels, captureTime, &list);
    if (Succeeded(r)) {
        m_pipeline.Submit(list);
    }
    return r;
}

RESULT LossyImageStreamImpl::MakeFrame(uint32_t width, uint32_t height, RefCountedBuffer* pixels, int64_t captureTime,
                                       BufferList* list)
{
    RefHolder<RefCountedBuffer> header;
    header.Attach(new RefCountedBuffer(sizeof(FrameHeader)));
    if (header->GetBuffer() == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    FrameHeader h;
    // Clearing the lowest bit rounds odd sides down, so 1367 becomes 1366. The pitch keeps the
    // full 1367 pixels, because the rows in the buffer are still that long.
    h.width = width & ~1u;
    h.height = height & ~1u;
    h.pitch = width;
    h.pixelFormat = static_cast<uint32_t>(m_pixelFormat);
    h.captureTime = captureTime;
    std::memcpy(header->GetBuffer(), &h, sizeof h);

    // Stages find their data by position: the header at 0, the pixels at 1. NetworkStage expects a
    // packet at 2 and passes a shorter list on unwritten.
    list->resize(2);
    (*list)[0] = header.Get();
    (*list)[1] = pixels;
    return RESULT_OK;
}

// One capture pass; returning true asks for the next one.
bool LossyImageStreamImpl::ThreadFunc()
{
    // Zero stands for "not started", so the start is set once and later passes keep counting from
    // it.
    if (m_startTime.load(std::memory_order_relaxed) == 0) {
        m_startTime.store(static_cast<int64_t>(GetSystemTimeMs()), std::memory_order_relaxed);
    }
    int64_t timerStart = 0;
    m_captureTimer.StartTimer(timerStart);
    // The time is taken before the provider is called, so a slow capture does not shift the
    // frame's timestamp.
    const int64_t passStart = static_cast<int64_t>(GetSystemTimeMs());
    int64_t streamTime = -1;
    GetStreamTime(&streamTime);

    RefCountedBuffer* provided = nullptr;
    int32_t result = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    if (m_provider != nullptr) {
        result = m_provider->ProvideFrame(m_mediaId, &width, &height, &stride, &provided);
    }
    m_captureTimer.StopTimer(timerStart);
    RefHolder<RefCountedBuffer> returned;
    // Takes over the provider's reference whatever the result was, so a buffer handed out along
    // with a failure is released too.
    returned.Attach(provided);

    // When the provider has nothing new, the last good frame is sent again with the current time.
    // Only with no frame cached does the pass end early, after a full period's sleep.
    if (result >= 0 && returned) {
        m_cachedFrame = returned.Get();
        m_cachedWidth = width;
        m_cachedHeight = height;
        m_cachedStride = stride;
    } else if (!m_cachedFrame || m_cachedFrame->GetBuffer() == nullptr) {
        returned.Reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(kCapturePeriodMs));
        return true;
    }
    returned.Reset();

    // The flag is read again because it may have been switched off during the capture;
    // NetworkStage writes no time for -1.
    const int64_t captureTime = m_timestamps.load(std::memory_order_relaxed) ? streamTime : -1;
    RefHolder<RefCountedBuffer> frame = m_cachedFrame;
    // A negative size from the provider cannot describe a frame.
    if (m_cachedWidth > 0 && m_cachedHeight > 0) {
        // The capture never waits for the encoder: a frame it is still
        // behind on gives way to this newer one.
        BufferList list;
        if (Succeeded(MakeFrame(static_cast<uint32_t>(m_cachedWidth), static_cast<uint32_t>(m_cachedHeight),
                                frame.Get(), captureTime, &list))) {
            m_pipeline.Offer(list);
        }
    }

    const int64_t elapsed = static_cast<int64_t>(GetSystemTimeMs()) - passStart;
    // A pass of 12 ms sleeps for 21. One that took 33 ms or more goes straight on, as does one
    // during which the system clock was set back, which makes elapsed negative.
    if (elapsed >= 0 && elapsed < kCapturePeriodMs && !IsStopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kCapturePeriodMs - elapsed));
    }
    return true;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
