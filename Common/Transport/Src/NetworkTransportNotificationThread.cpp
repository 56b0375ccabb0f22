#include <algorithm>

#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "LogRecord.h"
#include "NetworkDataStream.h"
#include "NetworkTransportImpl.h"
#include "TransportMarshal.h"

namespace tavrelo {

namespace {
// The notification thread whose listener the current thread is calling.
thread_local const void* t_delivering = nullptr;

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
    AddStub(UUID(), this);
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
        RefHolder<IDataStream> input = NewStream();
        bool posted;
        {
            std::lock_guard<std::mutex> lock(m_postLock);
            posted = m_accepting && Execute(UUID(), METHOD_FLUSH, input.Get(), nullptr, 0, &flushed) == RESULT_OK;
        }
        if (posted) {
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
        m_draining = true;
        ProcessQueue();
        RemoveStub(UUID());
    }
    {
        std::lock_guard<std::mutex> lock(m_poolLock);
        for (auto& entry : m_pool)
            delete[] entry.first;
        m_pool.clear();
    }
    CriticalSectionLock lock(m_listenerLock);
    m_listeners.clear();
}

bool NetworkTransportImpl::NotificationThread::PostLocked(uint16_t method, IDataStream* input, Event* completion)
{
    std::lock_guard<std::mutex> lock(m_postLock);
    if (!m_accepting)
        return false;
    return Execute(UUID(), method, input, nullptr, 0, completion) == RESULT_OK;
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

bool NetworkTransportImpl::NotificationThread::IsListener(ITransportNotify* notify)
{
    CriticalSectionLock lock(m_listenerLock);
    return m_listeners.count(notify) != 0;
}

RESULT NetworkTransportImpl::NotificationThread::OnEvent(const UUID& id, int32_t event)
{
    bool posted = false;
    {
        CriticalSectionLock lock(m_listenerLock);
        for (ITransportNotify* listener : m_listeners) {
            RefHolder<IDataStream> input = NewStream();
            id.Serialize(input.Get());
            input->WriteUint32(static_cast<uint32_t>(event));
            WritePointer(input.Get(), listener);
            posted = PostLocked(METHOD_ON_EVENT, input.Get(), nullptr) || posted;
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

RESULT NetworkTransportImpl::NotificationThread::OnDataReady(UUID id, UUID type, IDataStream* data)
{
    std::vector<ITransportNotify*> taken;
    OfferToReaderListeners(id, type, data, &taken);
    if (m_asyncNotify) {
        bool posted = false;
        {
            CriticalSectionLock lock(m_listenerLock);
            for (ITransportNotify* listener : m_listeners) {
                if (std::find(taken.begin(), taken.end(), listener) != taken.end())
                    continue;
                RefHolder<IDataStream> input = NewStream();
                id.Serialize(input.Get());
                type.Serialize(input.Get());
                data->AddRef();
                WritePointer(input.Get(), data);
                WritePointer(input.Get(), listener);
                if (PostLocked(METHOD_ON_DATA_READY, input.Get(), nullptr))
                    posted = true;
                else
                    data->Release();
            }
        }
        if (posted)
            Wake();
        return RESULT_OK;
    }

    if (m_running.load())
        DeliverToListeners(id, type, data, taken);
    return RESULT_OK;
}

void NetworkTransportImpl::NotificationThread::DeliverToListeners(const UUID& id, const UUID& type, IDataStream* data,
                                                                  const std::vector<ITransportNotify*>& taken)
{
    std::set<ITransportNotify*> listeners;
    {
        CriticalSectionLock lock(m_listenerLock);
        listeners = m_listeners;
    }
    std::shared_lock<std::shared_mutex> gate(m_deliveryGate);
    DeliveryScope scope(this);
    for (ITransportNotify* listener : listeners) {
        if (std::find(taken.begin(), taken.end(), listener) == taken.end() && IsListener(listener)) {
            // Every listener reads the shared payload from its start.
            data->Rewind();
            listener->OnDataReady(id, type, data);
        }
    }
}

namespace {
constexpr size_t kPooledBuffers = 4;
constexpr size_t kPooledCapacity = 2u << 20;
}  // namespace

uint8_t* NetworkTransportImpl::NotificationThread::TakeBuffer(size_t minimum, size_t* capacity)
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    for (auto entry = m_pool.begin(); entry != m_pool.end(); ++entry) {
        if (entry->second >= minimum) {
            uint8_t* buffer = entry->first;
            *capacity = entry->second;
            m_pool.erase(entry);
            return buffer;
        }
    }
    return nullptr;
}

void NetworkTransportImpl::NotificationThread::ReturnBuffer(uint8_t* buffer, size_t capacity)
{
    {
        std::lock_guard<std::mutex> lock(m_poolLock);
        if (capacity <= kPooledCapacity && m_pool.size() < kPooledBuffers && m_running.load()) {
            m_pool.emplace_back(buffer, capacity);
            return;
        }
    }
    delete[] buffer;
}

RESULT NetworkTransportImpl::NotificationThread::OnPayloadReady(const UUID& id, const UUID& type, uint8_t* payload,
                                                                uint32_t length, size_t capacity)
{
    if (!m_asyncNotify) {
        RefHolder<IDataStream> data = NewStream();
        data->WriteBytes(payload, length);
        ReturnBuffer(payload, capacity);
        return OnDataReady(id, type, data.Get());
    }
    bool posted = false;
    {
        CriticalSectionLock lock(m_listenerLock);
        if (!m_listeners.empty()) {
            RefHolder<IDataStream> input = NewStream();
            id.Serialize(input.Get());
            type.Serialize(input.Get());
            WritePointer(input.Get(), payload);
            input->WriteUint32(length);
            input->WriteUint64(capacity);
            posted = PostLocked(METHOD_ON_PAYLOAD, input.Get(), nullptr);
        }
    }
    if (!posted) {
        ReturnBuffer(payload, capacity);
        return RESULT_OK;
    }
    Wake();
    return RESULT_OK;
}

RESULT NetworkTransportImpl::NotificationThread::ExecuteStub(const UUID& /*objectId*/, uint16_t operation,
                                                             IDataStream* input, IDataStream* /*output*/)
{
    FUNCTION_GUARD_BEGIN
    switch (operation) {
    case METHOD_FLUSH:
        return RESULT_OK;
    case METHOD_ON_EVENT: {
        UUID id;
        uint32_t event = 0;
        ITransportNotify* listener = nullptr;
        id.Deserialize(input);
        input->ReadUint32(event);
        if (!ReadPointer(input, &listener) || m_draining)
            return RESULT_OK;
        std::shared_lock<std::shared_mutex> gate(m_deliveryGate);
        DeliveryScope scope(this);
        if (IsListener(listener))
            listener->OnEvent(id, static_cast<int32_t>(event));
        return RESULT_OK;
    }
    case METHOD_ON_PAYLOAD: {
        UUID id;
        UUID type;
        uint8_t* payload = nullptr;
        uint32_t length = 0;
        id.Deserialize(input);
        type.Deserialize(input);
        if (!ReadPointer(input, &payload))
            return LOG_RETURN(RESULT_FAIL, "Unable to marshal stream pointer from stream.");
        uint64_t capacity = 0;
        input->ReadUint32(length);
        input->ReadUint64(capacity);
        if (m_draining) {
            delete[] payload;
            return RESULT_OK;
        }
        RefHolder<IDataStream> data = NewStream();
        data->WriteBytes(payload, length);
        ReturnBuffer(payload, static_cast<size_t>(capacity));
        DeliverToListeners(id, type, data.Get(), {});
        return RESULT_OK;
    }
    case METHOD_ON_DATA_READY: {
        UUID id;
        UUID type;
        IDataStream* data = nullptr;
        ITransportNotify* listener = nullptr;
        id.Deserialize(input);
        type.Deserialize(input);
        if (!ReadPointer(input, &data))
            return LOG_RETURN(RESULT_FAIL, "Unable to marshal stream pointer from stream.");
        RefHolder<IDataStream> holder;
        holder.Attach(data);
        if (!ReadPointer(input, &listener) || m_draining)
            return RESULT_OK;
        std::shared_lock<std::shared_mutex> gate(m_deliveryGate);
        DeliveryScope scope(this);
        if (IsListener(listener)) {
            data->Rewind();
            listener->OnDataReady(id, type, data);
        }
        return RESULT_OK;
    }
    default:
        return LOG_RETURN(RESULT_FAIL, "Invalid method Id");
    }
    FUNCTION_GUARD_END
}

bool NetworkTransportImpl::NotificationThread::ThreadFunc()
{
    DeliveryScope scope(this);
    ProcessQueue();
    return false;
}

}  // namespace tavrelo
