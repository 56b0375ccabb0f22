#include <algorithm>
#include <chrono>

#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "LogRecord.h"
#include "NetworkDataStream.h"
#include "NetworkTransportNotificationThread.h"
#include "SpinWait.h"

namespace tavrelo {

namespace {
// How long the thread spins for more work before it sleeps.
constexpr std::chrono::microseconds kIdleSpin{50};

// A listener delivery that took longer may have been a long one: frames
// held back are not kept waiting behind the next delivery to that listener.
constexpr std::chrono::microseconds kQuickDelivery{20};

// The notification thread whose listener the current thread is calling.
thread_local const void* t_delivering = nullptr;
// The notification thread that runs on the current thread.
thread_local const void* t_running = nullptr;

struct DeliveryScope {
    explicit DeliveryScope(const void* owner) : previous(t_delivering) { t_delivering = owner; }
    ~DeliveryScope() { t_delivering = previous; }
    const void* previous;
};
}  // namespace

NetworkTransportImpl::NotificationThread::NotificationThread(bool asyncNotify) : m_asyncNotify(asyncNotify) {}

NetworkTransportImpl::NotificationThread::~NotificationThread()
{
    Shutdown();
}

RESULT NetworkTransportImpl::NotificationThread::Initialize()
{
    ThreadStart(-1);
    m_running.store(true);
    return RESULT_OK;
}

bool NetworkTransportImpl::NotificationThread::IsCurrentThread() const
{
    return t_delivering == this;
}

void NetworkTransportImpl::NotificationThread::Shutdown()
{
    if (!m_running.exchange(false))
        return;
    // Deliver what was reported before the shutdown (the closed events of
    // the connections that the transport just dropped).
    if (!IsCurrentThread()) {
        Event flushed(false, false);
        Delivery marker;
        marker.flushed = &flushed;
        if (Post(std::move(marker))) {
            Wake();
            flushed.Wait(-1);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_postLock);
        m_accepting = false;
    }
    Stop();
    if (!IsCurrentThread()) {
        // Whatever was posted meanwhile is dropped, its references freed.
        m_deliveries.Clear();
    }
    // Readers that wait for room look again: the batch they hold is dropped.
    WakeRoomWaiters();
    if (!OnOwnThread())
        m_sendHeld = nullptr;  // it holds the transport's connections
    CriticalSectionLock lock(m_listenerLock);
    m_listeners.clear();
    m_readerListeners.clear();
    m_readerListenerCount.store(0);
}

bool NetworkTransportImpl::NotificationThread::Post(Delivery delivery)
{
    std::lock_guard<std::mutex> lock(m_postLock);
    if (!m_accepting || !m_deliveries.Post(std::move(delivery)))
        return false;
    m_posted.fetch_add(1, std::memory_order_release);
    return true;
}

NetworkTransportImpl::NotificationThread::Queued NetworkTransportImpl::NotificationThread::PostMessages(
    Delivery& delivery, uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_postLock);
    if (!m_accepting)
        return Queued::REFUSED;
    if (!m_deliveries.Post(std::move(delivery), bytes, 0, kMaxQueuedBytes))
        return Queued::FULL;
    m_posted.fetch_add(1, std::memory_order_release);
    return Queued::QUEUED;
}

uint64_t NetworkTransportImpl::NotificationThread::RoomChanges()
{
    return m_deliveries.RoomChanges();
}

void NetworkTransportImpl::NotificationThread::WaitForRoom(uint64_t seen, int waitMs)
{
    m_deliveries.WaitForRoom(seen, std::chrono::milliseconds(waitMs));
}

void NetworkTransportImpl::NotificationThread::WakeRoomWaiters()
{
    m_deliveries.WakeRoomWaiters();
}

RESULT NetworkTransportImpl::NotificationThread::AddNotify(ITransportNotify* notify, bool reader)
{
    if (notify == nullptr)
        return RESULT_INVALID_ARG;
    CriticalSectionLock lock(m_listenerLock);
    m_listeners.insert(notify);
    if (reader) {
        m_readerListeners.insert(notify);
        m_readerListenerCount.store(m_readerListeners.size());
    }
    return RESULT_OK;
}

RESULT NetworkTransportImpl::NotificationThread::RemoveNotify(ITransportNotify* notify)
{
    {
        CriticalSectionLock lock(m_listenerLock);
        m_listeners.erase(notify);
        m_readerListeners.erase(notify);
        m_readerListenerCount.store(m_readerListeners.size());
    }
    // Wait out a delivery in progress on another thread, so the listener may
    // go away as soon as this returns.
    if (t_delivering != this)
        std::unique_lock<std::shared_mutex> gate(m_deliveryGate);
    return RESULT_OK;
}

bool NetworkTransportImpl::NotificationThread::OnOwnThread() const
{
    return t_running == this;
}

void NetworkTransportImpl::NotificationThread::HoldNextWrite()
{
    // Only answers to messages that have more behind them wait: the last
    // one leaves at once, with what is held.
    if (m_asyncNotify && OnOwnThread() && m_delivering && m_moreFollow)
        m_holdNext = true;
}

bool NetworkTransportImpl::NotificationThread::TakeHold(const UUID& connection)
{
    if (!m_asyncNotify || !OnOwnThread())
        return false;
    if (m_holdNext) {
        m_holdNext = false;
        return true;
    }
    // What this thread holds was written before this frame. The
    // connection's own held frames leave in the frame's send.
    for (const UUID& held : m_heldOn)
        if (held != connection && m_sendHeld)
            m_sendHeld(held);
    m_heldOn.erase(
        std::remove_if(m_heldOn.begin(), m_heldOn.end(), [&](const UUID& held) { return held != connection; }),
        m_heldOn.end());
    return false;
}

void NetworkTransportImpl::NotificationThread::NoteHeld(const UUID& connection)
{
    if (!OnOwnThread())
        return;
    if (std::find(m_heldOn.begin(), m_heldOn.end(), connection) == m_heldOn.end())
        m_heldOn.push_back(connection);
    if (m_calling != nullptr && std::find(m_holders.begin(), m_holders.end(), m_calling) == m_holders.end())
        m_holders.push_back(m_calling);
}

void NetworkTransportImpl::NotificationThread::SendHeld()
{
    if (!m_asyncNotify || !OnOwnThread())
        return;
    m_holdNext = false;
    std::vector<UUID> held;
    held.swap(m_heldOn);
    m_holders.clear();
    if (m_sendHeld)
        for (const UUID& connection : held)
            m_sendHeld(connection);
}

void NetworkTransportImpl::NotificationThread::SendHeldBefore(ITransportNotify* listener)
{
    if (m_heldOn.empty() ||
        std::find(m_slowListeners.begin(), m_slowListeners.end(), listener) == m_slowListeners.end())
        return;
    // The one listener that holds frames knows best when to send them.
    if (m_holders.size() == 1 && m_holders.front() == listener)
        return;
    SendHeld();
}

void NetworkTransportImpl::NotificationThread::NoteDuration(ITransportNotify* listener,
                                                            std::chrono::steady_clock::duration took)
{
    auto found = std::find(m_slowListeners.begin(), m_slowListeners.end(), listener);
    const bool slow = took > kQuickDelivery;
    if (slow && found == m_slowListeners.end())
        m_slowListeners.push_back(listener);
    else if (!slow && found != m_slowListeners.end())
        m_slowListeners.erase(found);
}

bool NetworkTransportImpl::NotificationThread::IsListener(ITransportNotify* notify)
{
    CriticalSectionLock lock(m_listenerLock);
    return m_listeners.count(notify) != 0;
}

RESULT NetworkTransportImpl::NotificationThread::OnEvent(const UUID& id, int32_t event)
{
    // Before the event is queued: a listener told of it ahead of the
    // remote-call layer may wait for a call on this very connection.
    if (event == TRANSPORT_EVENT_CLOSED) {
        TellReaderListenersClosed(id);
    }
    bool posted = false;
    {
        CriticalSectionLock lock(m_listenerLock);
        for (ITransportNotify* listener : m_listeners) {
            Delivery delivery;
            delivery.kind = Delivery::Kind::EVENT;
            delivery.connection = id;
            delivery.event = event;
            delivery.listener = listener;
            posted = Post(std::move(delivery)) || posted;
        }
    }
    if (posted)
        Wake();
    return RESULT_OK;
}

void NetworkTransportImpl::NotificationThread::OfferToReaderListeners(const UUID& id, const UUID& type,
                                                                      IDataStream* data,
                                                                      std::vector<ITransportNotify*>* taken)
{
    if (!HasReaderListeners() || !m_running.load())
        return;
    std::vector<ITransportNotify*> readers;
    {
        CriticalSectionLock lock(m_listenerLock);
        readers.assign(m_readerListeners.begin(), m_readerListeners.end());
    }
    std::shared_lock<std::shared_mutex> gate(m_deliveryGate);
    DeliveryScope scope(this);
    for (ITransportNotify* listener : readers) {
        if (!IsListener(listener))
            continue;
        data->Rewind();
        if (listener->OnReaderThreadData(id, type, data))
            taken->push_back(listener);
    }
    data->Rewind();
}

void NetworkTransportImpl::NotificationThread::TellReaderListenersClosed(const UUID& id)
{
    if (!HasReaderListeners()) {
        return;
    }
    std::vector<ITransportNotify*> readers;
    {
        CriticalSectionLock lock(m_listenerLock);
        readers.assign(m_readerListeners.begin(), m_readerListeners.end());
    }
    // A connection closed from inside a delivery of this transport already
    // holds the gate; taking it again could wait behind RemoveNotify.
    std::shared_lock<std::shared_mutex> gate(m_deliveryGate, std::defer_lock);
    if (t_delivering != this) {
        gate.lock();
    }
    DeliveryScope scope(this);
    for (ITransportNotify* listener : readers) {
        if (IsListener(listener)) {
            listener->OnReaderThreadClosed(id);
        }
    }
}

void NetworkTransportImpl::NotificationThread::Receive(NotificationBatch* batch, const UUID& type, IDataStream* data)
{
    std::vector<ITransportNotify*> taken;
    OfferToReaderListeners(batch->m_connection, type, data, &taken);
    if (m_asyncNotify) {
        NotificationBatch::Entry entry;
        entry.type = type;
        entry.data = data;
        entry.taken = std::move(taken);
        batch->m_entries.push_back(std::move(entry));
        return;
    }
    if (!m_running.load())
        return;
    std::vector<ITransportNotify*> listeners;
    {
        CriticalSectionLock lock(m_listenerLock);
        listeners.assign(m_listeners.begin(), m_listeners.end());
    }
    std::shared_lock<std::shared_mutex> gate(m_deliveryGate);
    DeliveryScope scope(this);
    DeliverToListeners(batch->m_connection, type, data, listeners, taken);
}

bool NetworkTransportImpl::NotificationThread::Flush(NotificationBatch* batch)
{
    if (batch->m_entries.empty())
        return true;
    Queued queued = Queued::QUEUED;
    {
        CriticalSectionLock lock(m_listenerLock);
        // What the reader-thread listeners took from every listener there is
        // costs the notification thread nothing.
        auto takenByAll = [&](const NotificationBatch::Entry& entry) {
            for (ITransportNotify* listener : m_listeners)
                if (std::find(entry.taken.begin(), entry.taken.end(), listener) == entry.taken.end())
                    return false;
            return true;
        };
        auto& entries = batch->m_entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(), takenByAll), entries.end());
        if (entries.empty())
            return true;
        Delivery delivery;
        delivery.kind = Delivery::Kind::MESSAGES;
        delivery.batch.reset(new NotificationBatch(batch->m_connection));
        delivery.batch->m_listeners.assign(m_listeners.begin(), m_listeners.end());
        uint64_t bytes = 0;
        for (const NotificationBatch::Entry& entry : entries) {
            uint32_t size = 0;
            entry.data->GetSize(size);
            bytes += size;
        }
        delivery.batch->m_entries.swap(entries);
        queued = PostMessages(delivery, bytes);
        // Kept for the next try.
        if (queued == Queued::FULL)
            entries.swap(delivery.batch->m_entries);
    }
    if (queued == Queued::QUEUED)
        Wake();
    return queued != Queued::FULL;
}

void NetworkTransportImpl::NotificationThread::DeliverToListeners(const UUID& id, const UUID& type, IDataStream* data,
                                                                  const std::vector<ITransportNotify*>& listeners,
                                                                  const std::vector<ITransportNotify*>& taken)
{
    const bool timed = m_delivering && OnOwnThread();
    for (ITransportNotify* listener : listeners) {
        if (std::find(taken.begin(), taken.end(), listener) == taken.end() && IsListener(listener)) {
            // Every listener reads the shared payload from its start.
            data->Rewind();
            if (!timed) {
                listener->OnDataReady(id, type, data);
                continue;
            }
            SendHeldBefore(listener);
            m_calling = listener;
            const auto start = std::chrono::steady_clock::now();
            listener->OnDataReady(id, type, data);
            NoteDuration(listener, std::chrono::steady_clock::now() - start);
            m_calling = nullptr;
        }
    }
}

void NetworkTransportImpl::NotificationThread::Run(Delivery& delivery)
{
    FUNCTION_GUARD_BEGIN
    switch (delivery.kind) {
    case Delivery::Kind::FLUSH:
        delivery.flushed->Set();
        return;
    case Delivery::Kind::EVENT: {
        std::shared_lock<std::shared_mutex> gate(m_deliveryGate);
        DeliveryScope scope(this);
        if (IsListener(delivery.listener))
            delivery.listener->OnEvent(delivery.connection, delivery.event);
        return;
    }
    case Delivery::Kind::MESSAGES: {
        std::shared_lock<std::shared_mutex> gate(m_deliveryGate);
        DeliveryScope scope(this);
        // Whatever way the delivery ends, nothing stays held after it.
        struct Held {
            NotificationThread& thread;
            ~Held()
            {
                thread.m_delivering = false;
                thread.m_calling = nullptr;
                thread.SendHeld();
            }
        } held{*this};
        m_delivering = true;
        NotificationBatch& batch = *delivery.batch;
        for (size_t i = 0; i < batch.m_entries.size(); ++i) {
            NotificationBatch::Entry& entry = batch.m_entries[i];
            m_moreFollow = i + 1 < batch.m_entries.size();
            DeliverToListeners(batch.m_connection, entry.type, entry.data.Get(), batch.m_listeners, entry.taken);
        }
        return;
    }
    }
    FUNCTION_GUARD_END
}

bool NetworkTransportImpl::NotificationThread::ThreadFunc()
{
    DeliveryScope scope(this);
    t_running = this;
    const uint64_t posted = m_posted.load(std::memory_order_acquire);
    m_deliveries.ProcessQueue([this](Delivery& delivery) { Run(delivery); });
    // Requests come in bursts (a caller's next call follows its reply): a
    // post within the spin runs at once, without a sleep and a wake-up. True
    // asks for the next pass at once.
    return SpinWait::Until(
               [&] { return IsStopRequested() || m_posted.load(std::memory_order_acquire) != posted; },
               kIdleSpin) &&
           !IsStopRequested();
}

}  // namespace tavrelo
