/*
 * Plays a directory service on two neighbouring ports: clients call on the first, and record lists
 * are pushed to them over connections they opened to the second. A call comes in through the stub
 * to HandleCall, which logs it and keeps the list of registered connections; a request for the
 * list is queued for a pusher thread, which encodes the current records and sends them. The log,
 * settings, registrations and counters share m_lock, and m_changed wakes the pusher and the Wait
 * methods. Start must succeed before anything can be pushed, and Stop ends the thread before it
 * takes down the ports.
 */
#include "SimDirectoryService.h"

#include "DisplaySimulator.h"
#include "IRefCountImpl.h"
#include "NetworkDataStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

namespace tavrelo {
namespace sim {

const UUID SimDirectoryService::IID("a0a14dd0-daad-11e3-9c1a-0800200c9a66");
const char SimDirectoryService::MARKER[] = "70c61d80-58b3-4b56-822a-35ed79be5840";

// Passes calls on to the service without owning it, so the service must outlive it. The reply
// stream is left empty; the client gets only the result code.
class SimDirectoryService::Stub : public IRpc::IStub, public IRefCountImpl {
public:
    explicit Stub(SimDirectoryService& service) : m_service(service) {}
    RESULT ExecuteStub(IRpc*, UUID connectionId, const UUID*, uint16_t methodId, IDataStream* request,
                       IDataStream*) override
    {
        return m_service.HandleCall(connectionId, methodId, request);
    }
    RESULT GetObjectId(UUID* out) override
    {
        *out = IID;
        return RESULT_OK;
    }

private:
    SimDirectoryService& m_service;
};

// Only the connection events matter here; data is handled by the RPC layer. One listener is added
// to each port, so the count of open connections covers both.
class SimDirectoryService::Listener : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    explicit Listener(SimDirectoryService& service) : m_service(service) {}
    RESULT OnDataReady(UUID, UUID, IDataStream*) override { return RESULT_OK; }
    RESULT OnEvent(const UUID& connectionId, int32_t event) override
    {
        m_service.OnEvent(connectionId, event);
        return RESULT_OK;
    }

private:
    SimDirectoryService& m_service;
};

SimDirectoryService::SimDirectoryService() = default;

SimDirectoryService::~SimDirectoryService()
{
    Stop();
}

RESULT SimDirectoryService::Start(uint16_t callPort, uint32_t bindAddress)
{
    if (m_started) {
        return RESULT_ALREADY_INITIALIZED;
    }
    RESULT r = RESULT_FAIL;
    // A given port is tried once. With port 0, up to 50 random ones are tried, since either port
    // of a pair may be in use; the highest pick, 60000, leaves room for the second port at 60001.
    if (callPort != 0) {
        r = StartPorts(callPort, bindAddress);
    } else {
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pick(20000, 60000);
        for (int attempt = 0; attempt < 50 && Failed(r); ++attempt) {
            r = StartPorts(static_cast<uint16_t>(pick(random)), bindAddress);
        }
    }
    if (Failed(r)) {
        return r;
    }
    {
        // Cleared before the thread starts, or a start after an earlier Stop would end the pusher
        // at once.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopPusher = false;
    }
    m_pusher = std::thread([this] { PusherLoop(); });
    m_started = true;
    return RESULT_OK;
}

// Brings up callPort and callPort + 1, both or neither.
RESULT SimDirectoryService::StartPorts(uint16_t callPort, uint32_t bindAddress)
{
    for (int i = 0; i < 2; ++i) {
        ITransport* transport = nullptr;
        RESULT r = NetworkTransport::CreateInstance(bindAddress, static_cast<uint16_t>(callPort + i), &transport);
        if (Succeeded(r)) {
            m_transports[i].Attach(transport);
            r = m_transports[i]->Initialize(true, true);
        }
        if (Succeeded(r)) {
            RefHolder<ITransport::ITransportNotify> listener;
            listener.Attach(new Listener(*this));
            m_transports[i]->AddNotify(listener.Get());
            m_listeners.push_back(listener);
            IRpc* rpc = nullptr;
            r = Rpc::CreateInstance(&rpc);
            if (Succeeded(r)) {
                m_rpcs[i].Attach(rpc);
                r = m_rpcs[i]->Initialize(m_transports[i].Get(), true);
            }
        }
        // Both places are cleaned, not just the failing one: if the second port is taken, the
        // first is given up too, so the next attempt of Start finds everything empty.
        if (Failed(r)) {
            for (int j = 0; j < 2; ++j) {
                if (m_rpcs[j]) {
                    m_rpcs[j]->Finalize();
                    m_rpcs[j].Reset();
                }
                if (m_transports[j]) {
                    m_transports[j]->Finalize();
                    m_transports[j].Reset();
                }
            }
            m_listeners.clear();
            return r;
        }
    }
    RefHolder<IRpc::IStub> stub;
    stub.Attach(new Stub(*this));
    // Calls are served on the first port only; the second RPC object is used by PushRaw to send.
    m_rpcs[0]->RegisterStub(IID, stub.Get());
    m_callPort = callPort;
    return RESULT_OK;
}

void SimDirectoryService::Stop()
{
    if (!m_started) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the lock, so that the pusher cannot miss the wake-up between testing the flag
        // and going to sleep.
        m_stopPusher = true;
    }
    m_changed.notify_all();
    // The pusher sends through m_rpcs[1], so it must have ended before the objects below are
    // finalized.
    if (m_pusher.joinable()) {
        m_pusher.join();
    }
    m_rpcs[0]->UnregisterStub(IID);
    for (int i = 0; i < 2; ++i) {
        // The list does not say which port a listener belongs to, so each one is removed from
        // both.
        for (auto& listener : m_listeners) {
            m_transports[i]->RemoveNotify(listener.Get());
        }
        m_rpcs[i]->Finalize();
        m_transports[i]->Finalize();
        m_rpcs[i].Reset();
        m_transports[i].Reset();
    }
    m_listeners.clear();
    m_started = false;
}

// Replaces the whole list. Nothing is sent by this; the records show in the next list that is
// encoded, as do the settings made by the methods below.
void SimDirectoryService::SetRecords(const std::vector<SimDirectoryRecord>& records)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_records = records;
}

void SimDirectoryService::SetForm(SimNotificationForm form)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_form = form;
}

void SimDirectoryService::SetFinal(bool final)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_final = final;
}

void SimDirectoryService::SetMissingRecords(uint32_t missing)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_missing = missing;
}

void SimDirectoryService::SetAutoReply(bool reply)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_autoReply = reply;
}

// Builds the payload of one notification from the current settings. The form decides on the marker
// and its version, and only version 1 adds the attributes to each record.
std::string SimDirectoryService::EncodeList()
{
    std::lock_guard<std::mutex> lock(m_lock);
    SimPayload payload;
    if (m_form != SimNotificationForm::NoMarker) {
        // The 36 characters of the marker, without the terminating zero.
        payload->WriteBytes(MARKER, 36);
        payload->WriteUint16(m_form == SimNotificationForm::MarkerVersion1 ? 1 : 0);
    }
    // With three records and m_missing 2, the count says 5, three records follow, and the final
    // flag is left out, so a reader runs out of data at the fourth.
    payload->WriteUint32(static_cast<uint32_t>(m_records.size()) + m_missing);
    for (const SimDirectoryRecord& record : m_records) {
        record.id.Serialize(payload.Get());
        payload->WriteString(record.extraText);
        payload->WriteString(record.name);
        payload->WriteUint32(record.ipv4);
        payload->WriteUint16(record.port);
        payload->WriteUint32(record.flags);
        if (m_form == SimNotificationForm::MarkerVersion1) {
            payload->WriteString(record.attributes);
        }
    }
    // A truncated notification ends inside the records it promised.
    if (m_missing == 0) {
        payload->WriteBool(m_final);
    }
    return payload.Bytes();
}

// Sends any bytes as a notification, also malformed ones, to one connection on the second port and
// returns the result of the call.
RESULT SimDirectoryService::PushRaw(const UUID& notificationsConnectionId, uint16_t method, const std::string& payload)
{
    RefHolder<IRpc> rpc;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        rpc = m_rpcs[1].Get();
    }
    if (!rpc) {
        return RESULT_NOT_INITIALIZED;
    }
    SimPayload request;
    SimPayload reply;
    request->WriteBytes(payload.data(), static_cast<uint32_t>(payload.size()));
    // Called without m_lock: HandleCall and OnEvent need it and would otherwise be held up for as
    // long as the call lasts.
    RESULT r = rpc->Execute(notificationsConnectionId, IID, method, request.Get(), reply.Get(), 5000);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Failed pushes count too, so WaitForPushes tells that attempts have ended, not that they
        // arrived.
        ++m_pushesDone;
    }
    m_changed.notify_all();
    return r;
}

// The list is encoded once, so each target gets the same bytes even if the records change
// meanwhile. The results are in the order of registration.
std::vector<RESULT> SimDirectoryService::PushList()
{
    const std::string list = EncodeList();
    std::vector<UUID> targets = Registered();
    std::vector<RESULT> results;
    for (const UUID& target : targets) {
        results.push_back(PushRaw(target, 0, list));
    }
    return results;
}

RESULT SimDirectoryService::HandleCall(const UUID& connectionId, uint16_t method, IDataStream* request)
{
    (void)connectionId;
    SimDirectoryCall call;
    call.method = method;
    uint32_t length = 0;
    request->ReadRemaining(call.request, length);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A UUID takes 16 bytes. A shorter request registers nothing but is still logged and
        // answered with RESULT_OK.
        if (method == 0 && call.request.size() >= 16) {
            UUID notificationsId;
            ReadUuid(request, notificationsId);
            m_registered.push_back(notificationsId);
        } else if (method == 1 && call.request.size() >= 16) {
            // Either (client id, notifications id) or (notifications id).
            UUID first;
            UUID second;
            ReadUuid(request, first);
            // With 32 bytes or more the second id is the one to remove, with 16 to 31 the first.
            const UUID& id = (call.request.size() >= 32 && Succeeded(ReadUuid(request, second))) ? second : first;
            // Removes every entry with this id, since registering twice adds it twice.
            m_registered.erase(std::remove(m_registered.begin(), m_registered.end(), id), m_registered.end());
        } else if (method == 2 && m_autoReply) {
            // Answered after the reply, as a service does: the client may
            // hold a lock until its request returns.
            m_pushQueue.insert(m_pushQueue.end(), m_registered.begin(), m_registered.end());
        }
        // Logged under the same lock as the change above, so once WaitForCall has seen a
        // registration, Registered shows it too.
        m_calls.push_back(call);
    }
    m_changed.notify_all();
    return RESULT_OK;
}

void SimDirectoryService::PusherLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (true) {
        m_changed.wait(lock, [this] { return m_stopPusher || !m_pushQueue.empty(); });
        // Tested before the queue is looked at, so pushes still queued when Stop is called are
        // dropped.
        if (m_stopPusher) {
            return;
        }
        UUID target = m_pushQueue.front();
        m_pushQueue.pop_front();
        // Released for the pause and the push; EncodeList and PushRaw take m_lock themselves and
        // would block on it.
        lock.unlock();
        // Let the reply to the request go out first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Encoded now, not when the request came in, so records set in between are included.
        PushRaw(target, 0, EncodeList());
        lock.lock();
    }
}

void SimDirectoryService::OnEvent(const UUID& connectionId, int32_t event)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (event == TRANSPORT_EVENT_ACCEPTED) {
            ++m_open;
        } else if (event == TRANSPORT_EVENT_CLOSED) {
            if (m_open > 0) {
                --m_open;
            }
            // A closed connection can get no more pushes, so its registration goes even if the
            // client never unregistered. For a connection to the first port there is normally
            // nothing to remove.
            m_registered.erase(std::remove(m_registered.begin(), m_registered.end(), connectionId), m_registered.end());
        }
    }
    m_changed.notify_all();
}

std::vector<SimDirectoryCall> SimDirectoryService::Calls()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

// Counts in the whole log, not from the moment of the call: with one matching call already logged,
// count 1 returns at once, and waiting for another needs count 2. False means the time ran out.
bool SimDirectoryService::WaitForCall(uint16_t method, uint32_t timeoutMs, size_t count)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count_if(m_calls.begin(), m_calls.end(), [&](const SimDirectoryCall& c) {
                   return c.method == method;
               })) >= count;
    });
}

std::vector<UUID> SimDirectoryService::Registered()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_registered;
}

size_t SimDirectoryService::PushesDone()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pushesDone;
}

bool SimDirectoryService::WaitForPushes(size_t count, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_pushesDone >= count; });
}

size_t SimDirectoryService::OpenConnections()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open;
}

// Waits for exactly this number, unlike the other waits, since connections come and go. A number
// reached only briefly may pass unnoticed.
bool SimDirectoryService::WaitForOpenConnections(size_t count, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_open == count; });
}

}  // namespace sim
}  // namespace tavrelo
