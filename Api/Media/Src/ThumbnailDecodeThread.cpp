#include "ThumbnailDecodeThread.h"

#include "FunctionGuard.h"

#include <istream>
#include <ostream>
#include <utility>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
uint64_t SizeOf(const RefCountedBuffer* buffer)
{
    return buffer != nullptr && buffer->GetCapacity() > 0 ? static_cast<uint64_t>(buffer->GetCapacity()) : 0;
}
}  // namespace

ThumbnailDecodeThread::ThumbnailDecodeThread(IImageEncoding* decoder, Sink sink, Reask reask)
    : m_sink(std::move(sink)), m_reask(std::move(reask))
{
    m_decoder = decoder;
}

ThumbnailDecodeThread::~ThumbnailDecodeThread()
{
    Shutdown();
}

void ThumbnailDecodeThread::Start()
{
    ThreadStart(-1);
}

void ThumbnailDecodeThread::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_accepting = false;
    }
    Stop();
    std::map<UUID, RefHolder<RefCountedBuffer>> dropped;
    std::lock_guard<std::mutex> lock(m_lock);
    dropped.swap(m_pending);
    m_order.clear();
    m_dropped.clear();
    m_pendingBytes = 0;
}

bool ThumbnailDecodeThread::Post(const UUID& elementId, RefCountedBuffer* jpeg)
{
    RefHolder<RefCountedBuffer> replaced;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_accepting || jpeg == nullptr) {
            return false;
        }
        auto waiting = m_pending.find(elementId);
        const uint64_t freed = waiting != m_pending.end() ? SizeOf(waiting->second.Get()) : 0;
        if (m_pendingBytes - freed + SizeOf(jpeg) > kMaxPendingBytes) {
            // One that could never fit is not asked for again and again.
            if (SizeOf(jpeg) <= kMaxPendingBytes) {
                m_dropped.insert(elementId);
            }
            return false;
        }
        m_pendingBytes = m_pendingBytes - freed + SizeOf(jpeg);
        if (waiting != m_pending.end()) {
            replaced = std::move(waiting->second);
            waiting->second = jpeg;
        } else {
            m_pending[elementId] = jpeg;
            m_order.push_back(elementId);
        }
    }
    Wake();
    return true;
}

void ThumbnailDecodeThread::Forget(const UUID& elementId)
{
    RefHolder<RefCountedBuffer> dropped;
    std::lock_guard<std::mutex> lock(m_lock);
    m_dropped.erase(elementId);
    auto waiting = m_pending.find(elementId);
    if (waiting == m_pending.end()) {
        return;
    }
    m_pendingBytes -= SizeOf(waiting->second.Get());
    dropped = std::move(waiting->second);
    m_pending.erase(waiting);
    // Its place in the order is skipped when it comes up.
}

void ThumbnailDecodeThread::Decode(const UUID& elementId, RefCountedBuffer* jpeg)
{
    // The pixels grow as the decoder writes rows, so their size follows the
    // JPEG's own header, which the decoder holds to the thumbnail limits;
    // the payload's width and height allocate nothing.
    RefHolder<RefCountedBuffer> pixels;
    pixels.Attach(new RefCountedBuffer(0));
    uint32_t width = 0;
    uint32_t height = 0;
    RESULT r = RESULT_OK;
    {
        std::istream input(jpeg);
        std::ostream output(pixels.Get());
        r = m_decoder->DecodeThumbnail(input, 2 /* RGBA */, &width, &height, output);
    }
    if (Succeeded(r)) {
        m_sink(elementId, width, height, pixels.Get());
    }
}

bool ThumbnailDecodeThread::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    UUID elementId;
    RefHolder<RefCountedBuffer> jpeg;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        while (!m_order.empty() && !jpeg) {
            elementId = m_order.front();
            m_order.pop_front();
            auto waiting = m_pending.find(elementId);
            if (waiting != m_pending.end()) {
                jpeg = std::move(waiting->second);
                m_pendingBytes -= SizeOf(jpeg.Get());
                m_pending.erase(waiting);
            }
        }
    }
    if (jpeg && !IsStopRequested()) {
        Decode(elementId, jpeg.Get());
    }
    // Once nothing waits there is room again for what was dropped.
    std::vector<UUID> reask;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        more = !m_order.empty();
        if (m_pending.empty() && !m_dropped.empty()) {
            reask.assign(m_dropped.begin(), m_dropped.end());
            m_dropped.clear();
        }
    }
    if (!reask.empty() && !IsStopRequested()) {
        m_reask(reask);
    }
    return more && !IsStopRequested();
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
