#include "ThumbnailDecodeThread.h"

#include "FunctionGuard.h"
#include "Logger.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <thread>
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

void ThumbnailDecodeThread::StopAccepting()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_accepting = false;
    }
    m_changed.notify_all();
}

void ThumbnailDecodeThread::Shutdown()
{
    StopAccepting();
    Stop();
    std::map<UUID, RefHolder<RefCountedBuffer>> dropped;
    std::lock_guard<std::mutex> lock(m_lock);
    dropped.swap(m_pending);
    // The thread has ended: nothing else touches it.
    m_scratch.Reset();
    m_order.clear();
    m_dropped.clear();
    m_asked.clear();
    m_pendingBytes = 0;
}

bool ThumbnailDecodeThread::Post(const UUID& elementId, RefCountedBuffer* jpeg)
{
    RefHolder<RefCountedBuffer> replaced;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_accepting || jpeg == nullptr) {
            return false;
        }
        const uint64_t size = SizeOf(jpeg);
        // The element's own thumbnail that waits makes room for this one.
        const auto room = [&] {
            auto waiting = m_pending.find(elementId);
            const uint64_t freed = waiting != m_pending.end() ? SizeOf(waiting->second.Get()) : 0;
            return m_pendingBytes - freed + size <= kMaxPendingBytes;
        };
        // One that could never fit is neither waited for nor asked for
        // again and again.
        const bool couldFit = size <= kMaxPendingBytes;
        if (!room() && couldFit && std::this_thread::get_id() != m_threadId.load()) {
            m_changed.wait_for(lock, std::chrono::milliseconds(kMaxRoomWaitMs), [&] { return !m_accepting || room(); });
            if (!m_accepting) {
                return false;
            }
        }
        m_asked.erase(elementId);
        if (!room()) {
            if (couldFit) {
                Missing missing;
                missing.bytes = size;
                missing.due = Now();
                m_dropped[elementId] = missing;
            }
            return false;
        }
        // Taken: a thumbnail of it dropped before is not asked for again.
        m_dropped.erase(elementId);
        auto waiting = m_pending.find(elementId);
        const uint64_t freed = waiting != m_pending.end() ? SizeOf(waiting->second.Get()) : 0;
        m_pendingBytes = m_pendingBytes - freed + size;
        if (waiting != m_pending.end()) {
            replaced = std::move(waiting->second);
            waiting->second = jpeg;
        } else {
            m_pending[elementId] = jpeg;
            m_order.push_back(elementId);
        }
    }
    m_changed.notify_all();
    Wake();
    return true;
}

void ThumbnailDecodeThread::Forget(const UUID& elementId)
{
    RefHolder<RefCountedBuffer> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_dropped.erase(elementId);
        m_asked.erase(elementId);
        auto waiting = m_pending.find(elementId);
        if (waiting != m_pending.end()) {
            m_pendingBytes -= SizeOf(waiting->second.Get());
            dropped = std::move(waiting->second);
            m_pending.erase(waiting);
            // Its place in the order is skipped when it comes up.
        }
    }
    m_changed.notify_all();
}

std::vector<UUID> ThumbnailDecodeThread::TakeReaskBatch(bool* wait, Clock::time_point* until)
{
    *wait = false;
    std::vector<UUID> batch;
    if (!m_pending.empty() || (m_dropped.empty() && m_asked.empty())) {
        return batch;
    }
    const Clock::time_point now = Now();
    // The batch before is still coming: asking for more now would only
    // have them dropped again.
    const Clock::time_point patienceEnd = m_askedAt + std::chrono::milliseconds(kReaskPatienceMs);
    if (!m_asked.empty() && now < patienceEnd) {
        *wait = true;
        *until = patienceEnd;
        return batch;
    }
    // What did not come is still missing: asked for again, the first time
    // at once, then the longer after the more often it did not come.
    for (auto& asked : m_asked) {
        Missing& missing = asked.second;
        ++missing.unanswered;
        const int doublings = std::min(missing.unanswered - 1, 6);
        const int64_t waitMs = std::min(kReaskPatienceMs << doublings, kReaskLongestWaitMs);
        missing.due = m_askedAt + std::chrono::milliseconds(waitMs);
        if (missing.unanswered == 2 && !m_refusalLogged) {
            m_refusalLogged = true;
            LOG_WRITE(LOG_LEVEL_WARNING, 0,
                      "The display keeps refusing thumbnails asked for again; they are asked for less and less "
                      "often, down to once every %lld s.",
                      static_cast<long long>(kReaskLongestWaitMs / 1000));
        }
        m_dropped.insert(asked);
    }
    m_asked.clear();
    uint64_t bytes = 0;
    Clock::time_point nextDue = Clock::time_point::max();
    for (auto it = m_dropped.begin(); it != m_dropped.end();) {
        if (it->second.due > now) {
            nextDue = std::min(nextDue, it->second.due);
            ++it;
            continue;
        }
        if (!batch.empty() && bytes + it->second.bytes > kMaxPendingBytes) {
            break;
        }
        bytes += it->second.bytes;
        batch.push_back(it->first);
        m_asked.insert(*it);
        it = m_dropped.erase(it);
    }
    // None due yet (all were, had any been left out for bytes).
    if (batch.empty()) {
        *wait = true;
        *until = nextDue;
        return batch;
    }
    m_askedAt = now;
    return batch;
}

void ThumbnailDecodeThread::MarkLooked()
{
    if (m_advancesSeen != m_advances) {
        m_advancesSeen = m_advances;
        m_looked.notify_all();
    }
}

bool ThumbnailDecodeThread::AdvanceClockForTesting(int64_t ms, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_clockStopped) {
        m_clockStopped = true;
        m_stoppedAt = Clock::now();
    }
    m_clockOffset += std::chrono::milliseconds(ms);
    const uint64_t advance = ++m_advances;
    m_changed.notify_all();
    Wake();
    return m_looked.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return m_advancesSeen >= advance || !m_accepting; });
}

void ThumbnailDecodeThread::Decode(const UUID& elementId, RefCountedBuffer* jpeg)
{
    // The pixels go to a block reused from thumbnail to thumbnail: a fresh
    // block's first write costs a page fault a page, as much again as the
    // decoding on some machines. It grows to the size the JPEG's own header
    // declares, held to what the decoder makes of a thumbnail; the payload's
    // width and height allocate nothing. The first is made before the
    // decoder takes its own buffers, so that what those leave behind, once
    // freed, lies above it and goes back to the system with it at the
    // session's end.
    uint32_t width = 0;
    uint32_t height = 0;
    {
        std::istream header(jpeg);
        if (Failed(m_decoder->ReadThumbnailSize(header, &width, &height))) {
            return;
        }
    }
    const uint64_t bytes = std::min(uint64_t{4} * width * height, uint64_t{4} * kThumbnailLimits.maxPixels);
    if (!m_scratch) {
        m_scratch.Attach(new RefCountedBuffer(static_cast<int32_t>(bytes)));
    } else if (!m_scratch->Reserve(static_cast<int32_t>(bytes))) {
        return;
    }
    RESULT r = RESULT_OK;
    {
        std::istream input(jpeg);
        std::ostream output(m_scratch.Get());
        output.seekp(0);
        r = m_decoder->DecodeThumbnail(input, 2 /* RGBA */, &width, &height, output);
    }
    if (Succeeded(r) && uint64_t{4} * width * height <= static_cast<uint64_t>(m_scratch->GetCapacity())) {
        m_sink(elementId, width, height, reinterpret_cast<const uint8_t*>(m_scratch->GetBuffer()));
    }
}

bool ThumbnailDecodeThread::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    m_threadId.store(std::this_thread::get_id());
    UUID elementId;
    RefHolder<RefCountedBuffer> jpeg;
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
    if (jpeg) {
        // Room for a callback that waits for it.
        m_changed.notify_all();
        if (!IsStopRequested()) {
            Decode(elementId, jpeg.Get());
        }
    }
    std::vector<UUID> reask;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_order.empty()) {
            return !IsStopRequested();
        }
        bool wait = false;
        Clock::time_point until;
        reask = TakeReaskBatch(&wait, &until);
        if (wait) {
            MarkLooked();
            // Until the time comes, or anything changes (a thumbnail queued
            // or come, an element forgotten, no longer accepting, the clock
            // moved); then the next pass looks again. Each of those changes
            // is made under m_lock, so none is missed between the look and
            // the wait.
            if (m_accepting && m_clockStopped) {
                m_changed.wait(lock);
            } else if (m_accepting) {
                m_changed.wait_until(lock, until - m_clockOffset);
            }
            return m_accepting && !IsStopRequested();
        }
        if (reask.empty()) {
            MarkLooked();
        }
    }
    if (reask.empty() || IsStopRequested()) {
        return false;
    }
    m_reask(reask);
    // The next pass waits for this batch before it asks for more.
    return !IsStopRequested();
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
