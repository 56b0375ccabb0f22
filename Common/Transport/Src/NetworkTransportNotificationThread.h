#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

#include "CriticalSection.h"
#include "ExecutionQueue.h"
#include "IRefCountImpl.h"
#include "NetworkTransportImpl.h"
#include "RefHolder.h"
#include "Thread.h"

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
class NetworkTransportImpl::NotificationThread : public Thread,
                                                 public ExecutionQueue,
                                                 public ExecutionQueue::IStub,
                                                 public IRefCountImpl {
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
    // One message, delivered at once or queued.
    RESULT OnDataReady(UUID id, UUID type, IDataStream* data);
    // A received message: offered to the reader-thread listeners, then
    // delivered at once (synchronous transport) or added to the batch.
    void Receive(NotificationBatch* batch, const UUID& type, IDataStream* data);
    // Queues what the batch holds as one item and wakes the thread once.
    void Flush(NotificationBatch* batch);
    bool IsCurrentThread() const;

    RESULT ExecuteStub(const UUID& objectId, uint16_t operation, IDataStream* input, IDataStream* output) override;
    bool ThreadFunc() override;

protected:
    ~NotificationThread() override;

private:
    enum Method : uint16_t { METHOD_ON_EVENT = 1, METHOD_ON_DATA_READY = 2, METHOD_FLUSH = 3 };

    bool IsListener(ITransportNotify* notify);
    bool HasReaderListeners() const { return m_readerListenerCount.load() != 0; }
    // Runs the reader-thread listeners on the calling thread; those that
    // took the message are added to taken.
    void OfferToReaderListeners(const UUID& id, const UUID& type, IDataStream* data,
                                std::vector<ITransportNotify*>* taken);
    void DeliverToListeners(const UUID& id, const UUID& type, IDataStream* data,
                            const std::vector<ITransportNotify*>& listeners,
                            const std::vector<ITransportNotify*>& taken);
    bool PostLocked(uint16_t method, IDataStream* input, Event* completion);

    CriticalSection m_listenerLock;
    const bool m_asyncNotify;
    std::set<ITransportNotify*> m_listeners;
    std::set<ITransportNotify*> m_readerListeners;  // a subset of m_listeners
    std::atomic<size_t> m_readerListenerCount{0};
    // Held shared by every delivery, exclusively by RemoveNotify, so that a
    // removed listener is never called after RemoveNotify returns.
    std::shared_mutex m_deliveryGate;
    std::mutex m_postLock;
    bool m_accepting = true;
    bool m_draining = false;
    std::atomic<bool> m_running{false};
};

}  // namespace tavrelo
