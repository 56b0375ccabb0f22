#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

#include "CriticalSection.h"
#include "Event.h"
#include "IRefCountImpl.h"
#include "NetworkTransportImpl.h"
#include "RefHolder.h"
#include "Thread.h"
#include "TypedExecutionQueue.h"

namespace tavrelo {

// Messages that one reader pass received on one connection, handed to the
// notification thread together: one queue item and one wake for all.
class NotificationBatch {
public:
    explicit NotificationBatch(const UUID& connection) : m_connection(connection) {}
    bool Empty() const { return m_entries.empty(); }

private:
    friend class NetworkTransportImpl::NotificationThread;

    struct Entry {
        UUID type;
        RefHolder<IDataStream> data;
        // Reader-thread listeners that took the message.
        std::vector<ITransport::ITransportNotify*> taken;
    };

    UUID m_connection;
    std::vector<Entry> m_entries;
    // The listeners registered when the batch was queued.
    std::vector<ITransport::ITransportNotify*> m_listeners;
};

// Keeps a transport's listeners and calls them: events always on its own
// thread; messages there too, or at once on the reader thread when the
// transport delivers synchronously. Reader-thread listeners are offered
// each message on the reader thread first.
class NetworkTransportImpl::NotificationThread : public Thread, public IRefCountImpl {
public:
    explicit NotificationThread(bool asyncNotify);
    RESULT Initialize();
    // Delivers what is queued (unless called on this thread), then stops
    // the thread and refuses later events.
    void Shutdown();

    // reader: the listener is also offered messages on the reader threads.
    RESULT AddNotify(ITransportNotify* notify, bool reader = false);
    RESULT RemoveNotify(ITransportNotify* notify);
    RESULT OnEvent(const UUID& id, int32_t event);
    // A received message: offered to the reader-thread listeners, then
    // delivered at once (synchronous transport) or added to the batch.
    void Receive(NotificationBatch* batch, const UUID& type, IDataStream* data);
    // Queues what the batch holds as one item and wakes the thread once.
    // False, the batch kept whole, while the messages queued would exceed
    // kMaxQueuedBytes: the reader waits for room (WaitForRoom) and tries
    // again. Once the thread refuses deliveries the batch is dropped.
    bool Flush(NotificationBatch* batch);
    // How often room has been made so far (messages delivered, or a wake).
    uint64_t RoomChanges();
    // Waits up to waitMs until room has been made since RoomChanges gave
    // seen.
    void WaitForRoom(uint64_t seen, int waitMs);
    // Ends the waits for room (the reader is to stop or its connection
    // closed).
    void WakeRoomWaiters();

    // How far the listeners may fall behind what the connections received
    // before the readers stop reading until they catch up; the peers then
    // wait in their sends. What the listeners are behind is what a message
    // received now waits for (a callback behind 16 MiB of thumbnails waits
    // for about fifty of them to be decoded).
    static constexpr uint64_t kMaxQueuedBytes = uint64_t(16) << 20;
    bool IsCurrentThread() const;

    // Frames written on this thread while it delivers received messages may
    // be held back, so that the answers to messages that arrived together
    // leave together in one send. They go out before the thread writes an
    // unheld frame, before it calls a listener whose last delivery took long
    // (unless that listener holds them itself), on EndWrite, and at the
    // latest once the messages of one reader pass were all delivered.
    // send sends what is held on one connection; set before Initialize.
    void SetHeldSender(std::function<void(const UUID&)> send) { m_sendHeld = std::move(send); }
    // BeginWrite: the next frame this thread writes may be held, when more
    // received messages wait behind the one being delivered. Anywhere else
    // it does nothing.
    void HoldNextWrite();
    // Whether the frame about to be written may be held (asked once per
    // frame); a frame that may not first sends what is held on the other
    // connections.
    bool TakeHold(const UUID& connection);
    // The frame was held on the connection.
    void NoteHeld(const UUID& connection);
    // Sends every held frame.
    void SendHeld();

    bool ThreadFunc() override;

protected:
    ~NotificationThread() override;

private:
    // One item of the queue, moved in and out as it is: a connection event
    // for one listener, the messages of one reader pass, or the marker that
    // a shutdown waits for.
    struct Delivery {
        enum class Kind { EVENT, MESSAGES, FLUSH } kind = Kind::FLUSH;
        UUID connection;
        int32_t event = 0;
        ITransportNotify* listener = nullptr;
        std::unique_ptr<NotificationBatch> batch;
        Event* flushed = nullptr;
    };

    bool IsListener(ITransportNotify* notify);
    // True on this object's own thread (not on a reader thread that
    // delivers for it).
    bool OnOwnThread() const;
    // Sends the held frames before a listener that may take long runs.
    void SendHeldBefore(ITransportNotify* listener);
    void NoteDuration(ITransportNotify* listener, std::chrono::steady_clock::duration took);
    bool HasReaderListeners() const { return m_readerListenerCount.load() != 0; }
    // Runs the reader-thread listeners on the calling thread; those that
    // took the message are added to taken.
    void OfferToReaderListeners(const UUID& id, const UUID& type, IDataStream* data,
                                std::vector<ITransportNotify*>* taken);
    // Tells the reader-thread listeners of a close on the calling thread.
    void TellReaderListenersClosed(const UUID& id);
    void DeliverToListeners(const UUID& id, const UUID& type, IDataStream* data,
                            const std::vector<ITransportNotify*>& listeners,
                            const std::vector<ITransportNotify*>& taken);
    // False (nothing queued) once the thread refuses deliveries.
    bool Post(Delivery delivery);
    enum class Queued { QUEUED, FULL, REFUSED };
    // Messages of `bytes` in all, counted until delivered: FULL (the
    // delivery kept) while the bytes queued would exceed kMaxQueuedBytes
    // with them; an item alone is taken whatever its size.
    Queued PostMessages(Delivery& delivery, uint64_t bytes);
    void Run(Delivery& delivery);

    CriticalSection m_listenerLock;
    const bool m_asyncNotify;
    std::set<ITransportNotify*> m_listeners;
    std::set<ITransportNotify*> m_readerListeners;  // a subset of m_listeners
    std::atomic<size_t> m_readerListenerCount{0};
    // Held shared by every delivery, exclusively by RemoveNotify, so that a
    // removed listener is never called after RemoveNotify returns.
    std::shared_mutex m_deliveryGate;
    TypedExecutionQueue<Delivery> m_deliveries;
    std::mutex m_postLock;
    bool m_accepting = true;
    // Items posted so far: the idle thread spins on it for a moment before
    // it sleeps.
    std::atomic<uint64_t> m_posted{0};
    std::atomic<bool> m_running{false};

    // Held frames; this thread's only.
    std::function<void(const UUID&)> m_sendHeld;
    bool m_delivering = false;
    // More messages of the delivery follow the one being delivered.
    bool m_moreFollow = false;
    bool m_holdNext = false;
    std::vector<UUID> m_heldOn;
    std::vector<ITransportNotify*> m_holders;
    ITransportNotify* m_calling = nullptr;
    // Listeners whose last delivery of a message took long.
    std::vector<ITransportNotify*> m_slowListeners;
};

}  // namespace tavrelo
