#pragma once

#include "IImageEncoding.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "Thread.h"
#include "UUID.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Decodes the display's thumbnails on a thread of its own, so that the
// callbacks behind a thumbnail never wait for its decoding. Only the latest
// thumbnail of an element waits: a newer one replaces it, since it is the
// one the scene shows. What waits is bounded in bytes. A thumbnail that
// finds no room holds its callback back until a decoding makes room: a
// display that waits for the answer sends its next callback after it, and
// one that sends ahead finds the transport reading no further than the
// callbacks keep up with; so a join goes at the pace of the decoding and
// each thumbnail comes once. One that still finds no room after
// kMaxRoomWaitMs (a listener that holds decoding back) is dropped, and
// asked for again once nothing waits, a batch that fits at a time (a
// display sends an element's thumbnail only when asked or when it changes).
// One asked for again that does not come is asked for once more, each time
// the longer after (a display may refuse it for good).
class ThumbnailDecodeThread : public Thread {
public:
    // Gets each decoded thumbnail on this thread, width x height RGBA pixels
    // that live for the call only: their block is reused for the next.
    using Sink = std::function<void(const UUID& elementId, uint32_t width, uint32_t height, const uint8_t* pixels)>;

    // Gets, on this thread, elements whose thumbnail was dropped for room:
    // as many as fit what may wait, once nothing waits and the batch asked
    // for before has come.
    using Reask = std::function<void(const std::vector<UUID>& elementIds)>;

    // The decoder must decode calls from two threads at once (it holds no
    // state per call).
    ThumbnailDecodeThread(IImageEncoding* decoder, Sink sink, Reask reask);
    ~ThumbnailDecodeThread() override;

    void Start();
    // Refuses thumbnails from now on; a Post that waits for room returns.
    void StopAccepting();
    // Stops the thread after the thumbnail under way; what waits is
    // dropped. Once it returns the sink is not called again.
    void Shutdown();

    // Queues the element's thumbnail (the JPEG's bytes), replacing one that
    // waits for the same element. When the bytes waiting would exceed
    // kMaxPendingBytes it waits for room, at most kMaxRoomWaitMs; never
    // called on this object's own thread, which makes the room. False when
    // it was dropped: still no room (it is asked for again unless it alone
    // exceeds kMaxPendingBytes), or the thread no longer accepts.
    bool Post(const UUID& elementId, RefCountedBuffer* jpeg);
    // Drops the element's thumbnail that waits, if any, and does not ask
    // for it again.
    void Forget(const UUID& elementId);

    // Room for hundreds of real thumbnails (a display's are tens of KB).
    static constexpr uint64_t kMaxPendingBytes = uint64_t(32) << 20;
    // Far longer than a decoding takes, far shorter than the display waits
    // for the callback's answer (5 s).
    static constexpr int64_t kMaxRoomWaitMs = 2000;
    // A batch asked for again whose thumbnails have not all come by then no
    // longer holds the next batch back; those still missing (a display that
    // refused the subscription) are asked for again, the first time at once,
    // then each after twice the wait before, up to kReaskLongestWaitMs. A
    // thumbnail that comes starts its element's schedule afresh.
    static constexpr int64_t kReaskPatienceMs = 5000;
    static constexpr int64_t kReaskLongestWaitMs = kReaskPatienceMs << 6;  // 320 s

    bool ThreadFunc() override;

    // Stops this object's clock where it is the first time, then moves it
    // forward by ms: from then on only these calls move it. Returns once the
    // thread has looked at the new time (the re-asks then due have been
    // made): false if it did not within timeoutMs.
    bool AdvanceClockForTesting(int64_t ms, int64_t timeoutMs);

private:
    using Clock = std::chrono::steady_clock;
    // An element whose thumbnail is to be asked for again.
    struct Missing {
        uint64_t bytes = 0;  // of the thumbnail dropped
        int unanswered = 0;  // re-asks that brought nothing
        Clock::time_point due{};
    };

    void Decode(const UUID& elementId, RefCountedBuffer* jpeg);
    // Under m_lock, once nothing waits: the next batch to ask for again,
    // else empty; *wait tells to wait until *until (or a change) first.
    std::vector<UUID> TakeReaskBatch(bool* wait, Clock::time_point* until);
    // Under m_lock.
    Clock::time_point Now() const { return (m_clockStopped ? m_stoppedAt : Clock::now()) + m_clockOffset; }
    // Under m_lock, where the thread goes idle: it has seen the clock's time.
    void MarkLooked();

    RefHolder<IImageEncoding> m_decoder;
    // Where every thumbnail is decoded, on this thread only: grown to the
    // largest so far, at most 4 x kThumbnailLimits.maxPixels bytes (8 MiB),
    // and let go of at Shutdown.
    RefHolder<RefCountedBuffer> m_scratch;
    const Sink m_sink;
    const Reask m_reask;

    std::mutex m_lock;
    // Room made, a thumbnail queued or forgotten, or no longer accepting.
    std::condition_variable m_changed;
    // Elements in the order their waiting thumbnail first came.
    std::deque<UUID> m_order;
    std::map<UUID, RefHolder<RefCountedBuffer>> m_pending;
    uint64_t m_pendingBytes = 0;
    // Dropped for room (or asked for again in vain) and not asked for again
    // since; at most the elements subscribed to, each once.
    std::map<UUID, Missing> m_dropped;
    // Asked for again and not come since.
    std::map<UUID, Missing> m_asked;
    Clock::time_point m_askedAt;
    bool m_refusalLogged = false;
    // Where tests stopped the clock and what they moved it by since;
    // advances asked for, and seen by the thread where it last went idle.
    bool m_clockStopped = false;
    Clock::time_point m_stoppedAt{};
    Clock::duration m_clockOffset{};
    uint64_t m_advances = 0;
    uint64_t m_advancesSeen = 0;
    std::condition_variable m_looked;
    bool m_accepting = true;
    // The thread running ThreadFunc (Post must not wait on it).
    std::atomic<std::thread::id> m_threadId{};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
