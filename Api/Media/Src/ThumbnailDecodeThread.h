#pragma once

#include "IImageEncoding.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "Thread.h"
#include "UUID.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Decodes the display's thumbnails on a thread of its own, so that the
// callbacks behind a thumbnail never wait for its decoding. Only the latest
// thumbnail of an element waits: a newer one replaces it, since it is the
// one the scene shows. What waits is bounded in bytes; a thumbnail beyond
// that is dropped and asked for again once nothing waits (a display sends an
// element's thumbnail only when asked or when it changes).
class ThumbnailDecodeThread : public Thread {
public:
    // Gets each decoded thumbnail on this thread; a listener that keeps the
    // pixels takes its own reference.
    using Sink = std::function<void(const UUID& elementId, uint32_t width, uint32_t height, RefCountedBuffer* pixels)>;

    // Gets, on this thread, the elements whose thumbnail was dropped for
    // room, once nothing waits any more.
    using Reask = std::function<void(const std::vector<UUID>& elementIds)>;

    // The decoder must decode calls from two threads at once (it holds no
    // state per call).
    ThumbnailDecodeThread(IImageEncoding* decoder, Sink sink, Reask reask);
    ~ThumbnailDecodeThread() override;

    void Start();
    // Stops the thread after the thumbnail under way; what waits is
    // dropped. Once it returns the sink is not called again.
    void Shutdown();

    // Queues the element's thumbnail (the JPEG's bytes), replacing one that
    // waits for the same element. False when it was dropped: the bytes
    // waiting would exceed kMaxPendingBytes (it is asked for again unless it
    // alone exceeds them), or the thread is shut down.
    bool Post(const UUID& elementId, RefCountedBuffer* jpeg);
    // Drops the element's thumbnail that waits, if any, and does not ask
    // for it again.
    void Forget(const UUID& elementId);

    // Room for hundreds of real thumbnails (a display's are tens of KB).
    static constexpr uint64_t kMaxPendingBytes = uint64_t(32) << 20;

    bool ThreadFunc() override;

private:
    void Decode(const UUID& elementId, RefCountedBuffer* jpeg);

    RefHolder<IImageEncoding> m_decoder;
    const Sink m_sink;
    const Reask m_reask;

    std::mutex m_lock;
    // Elements in the order their waiting thumbnail first came.
    std::deque<UUID> m_order;
    std::map<UUID, RefHolder<RefCountedBuffer>> m_pending;
    uint64_t m_pendingBytes = 0;
    // Dropped for room; at most the elements subscribed to, each once.
    std::set<UUID> m_dropped;
    bool m_accepting = true;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
