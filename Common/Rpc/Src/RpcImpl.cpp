#include "RpcImpl.h"

#include "FunctionGuard.h"
#include "LogRecord.h"
#include "NetworkDataStream.h"
#include "SpinWait.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace tavrelo {

namespace {

// How long a caller spins for its reply before it sleeps: about one round
// trip of an empty call on loopback.
constexpr std::chrono::microseconds kCompletionSpin{50};

// Bytes between the read position and the end of the stream.
uint32_t Unread(IDataStream* stream)
{
    uint32_t size = 0;
    uint32_t position = 0;
    if (Failed(stream->GetSize(size)) || Failed(stream->GetPosition(position)) || position > size) {
        return 0;
    }
    return size - position;
}

RefHolder<IDataStream> NewStream()
{
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    RefHolder<IDataStream> holder;
    holder.Attach(stream);
    return holder;
}

}  // namespace

RpcImpl::CallContext::CallContext(const UUID& id, const UUID& connection, IDataStream* responseStream)
    : callId(id), connectionId(connection)
{
    response = responseStream;
}

void RpcImpl::CallContext::Complete(RESULT result)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status = result;
        m_completed = true;
        m_finished.store(true, std::memory_order_release);
    }
    // Outside the lock, so the caller does not wake only to wait for it; the
    // completing thread's reference keeps the context alive meanwhile.
    m_done.notify_one();
}

bool RpcImpl::CallContext::WaitForCompletion(int32_t timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    // A reply on loopback or a fast network often comes within the spin:
    // the caller then neither sleeps nor needs waking.
    auto spin = kCompletionSpin;
    if (timeoutMs >= 0) {
        spin = std::min<std::chrono::microseconds>(spin, std::chrono::milliseconds(timeoutMs));
    }
    if (SpinWait::Until([this] { return m_finished.load(std::memory_order_acquire); }, spin)) {
        return true;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    if (timeoutMs < 0) {
        m_done.wait(lock, [this] { return m_completed; });
        return true;
    }
    return m_done.wait_until(lock, start + std::chrono::milliseconds(timeoutMs), [this] { return m_completed; });
}

RESULT RpcImpl::CallContext::GetStatus()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_status;
}

RpcImpl::RpcImpl()
{
    // 64 random bits name this instance; the counter starts at a random
    // value too, so ids stay apart across instances and restarts.
    std::random_device random;
    m_callIdPrefix.data1 = random();
    const uint32_t middle = random();
    m_callIdPrefix.data2 = static_cast<uint16_t>(middle >> 16);
    m_callIdPrefix.data3 = static_cast<uint16_t>(middle);
    m_callCounter.store((static_cast<uint64_t>(random()) << 32) | random());
}

UUID RpcImpl::NextCallId()
{
    UUID id = m_callIdPrefix;
    const uint64_t count = m_callCounter.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < 8; ++i) {
        id.data4[i] = static_cast<uint8_t>(count >> (56 - 8 * i));
    }
    return id;
}

RpcImpl::~RpcImpl()
{
    ITransport* transport = m_transport.exchange(nullptr);
    if (transport != nullptr) {
        transport->RemoveNotify(this);
        transport->Release();
    }
    // Maps release their contexts and stubs.
}

RESULT RpcImpl::Initialize(ITransport* transport, bool flag)
{
    FUNCTION_GUARD_BEGIN
    static_cast<void>(flag);
    if (transport == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    ITransport* expected = nullptr;
    transport->AddRef();
    if (!m_transport.compare_exchange_strong(expected, transport)) {
        // Bound already: the first transport keeps this object as its notify.
        transport->Release();
        return LOG_RETURN(RESULT_ALREADY_INITIALIZED, "Already initialized.");
    }
    // Replies are taken on the reader thread, requests go on to the
    // notification thread.
    transport->AddReaderNotify(this);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT RpcImpl::Finalize()
{
    FUNCTION_GUARD_BEGIN
    ITransport* transport = m_transport.exchange(nullptr);
    if (transport == nullptr) {
        return RESULT_NOT_INITIALIZED;
    }
    transport->RemoveNotify(this);
    transport->Release();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

bool RpcImpl::ClaimPending(CallContext* context)
{
    CriticalSectionLock lock(m_pendingLock);
    auto it = m_pending.find(context->callId);
    if (it == m_pending.end() || it->second.Get() != context) {
        return false;
    }
    m_pending.erase(it);
    return true;
}

RESULT RpcImpl::Execute(const UUID& connectionId, const UUID& objectId, uint16_t methodId, IDataStream* request,
                        IDataStream* response, uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    if (request == nullptr || response == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    // The transport may only go away in Finalize, which must not overlap calls.
    ITransport* transport = m_transport.load();
    if (transport == nullptr) {
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Not initialized.");
    }

    RefHolder<CallContext> context;
    context.Attach(new CallContext(NextCallId(), connectionId, response));
    {
        // Entered before the request can reach the wire, so a fast reply
        // always finds it.
        CriticalSectionLock lock(m_pendingLock);
        m_pending[context->callId] = context.Get();
    }

    RefHolder<IDataStream> header = NewStream();
    header->WriteUint8(timeoutMs == 0 ? RPC_KIND_ONE_WAY : RPC_KIND_REQUEST);
    objectId.Serialize(header.Get());
    header->WriteUint16(methodId);
    context->callId.Serialize(header.Get());

    IDataStream* parts[2] = {header.Get(), request};
    const RESULT written =
        transport->Write(connectionId, RPC_MESSAGE_TYPE, parts, 2, static_cast<uint32_t>(m_writeTimeoutMs.load()));
    if (Failed(written)) {
        LOG_WRITE(LOG_LEVEL_SPEW, 1, "Failed Transport Write, %x", static_cast<unsigned>(written));
        ClaimPending(context.Get());
        return written;
    }

    if (timeoutMs == 0) {
        ClaimPending(context.Get());
        return LOG_RETURN(RESULT_OK, "No Response Required");
    }

    const int32_t waitMs = timeoutMs > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int32_t>(timeoutMs);
    if (!context->WaitForCompletion(waitMs)) {
        if (ClaimPending(context.Get())) {
            return LOG_RETURN(RESULT_TIMEOUT, "Timeout Connection ID: %s (%d ms)", connectionId.ToString().c_str(),
                              waitMs);
        }
        // A reply (or the connection's close) claimed the call just as the
        // time-out ran out; it is completing the call now, so wait for it
        // rather than let it write into a stream the caller owns again.
        context->WaitForCompletion(-1);
    }
    return LOG_RETURN(context->GetStatus(), "Response Complete");
    FUNCTION_GUARD_END
}

RESULT RpcImpl::RegisterStub(const UUID& objectId, IStub* stub)
{
    FUNCTION_GUARD_BEGIN
    if (stub == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    CriticalSectionLock lock(m_stubLock);
    auto it = m_stubs.find(objectId);
    if (it != m_stubs.end()) {
        return RESULT_FAIL;
    }
    m_stubs[objectId] = stub;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT RpcImpl::UnregisterStub(const UUID& objectId)
{
    FUNCTION_GUARD_BEGIN
    RefHolder<IStub> removed;  // released after the lock is given up
    CriticalSectionLock lock(m_stubLock);
    auto it = m_stubs.find(objectId);
    if (it == m_stubs.end()) {
        return RESULT_FAIL;
    }
    removed = it->second;
    m_stubs.erase(it);
    lock.Unlock();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT RpcImpl::SetWriteTimeout(int32_t ms)
{
    m_writeTimeoutMs.store(ms);
    return RESULT_OK;
}

RESULT RpcImpl::GetTransport(ITransport** out)
{
    if (out == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    ITransport* transport = m_transport.load();
    *out = transport;
    if (transport == nullptr) {
        return RESULT_NOT_INITIALIZED;
    }
    transport->AddRef();
    return RESULT_OK;
}

void RpcImpl::SetQuickStubLimit(std::chrono::microseconds limit)
{
    m_quickStubUs.store(limit.count());
}

size_t RpcImpl::GetPendingCount()
{
    CriticalSectionLock lock(m_pendingLock);
    return m_pending.size();
}

RESULT RpcImpl::OnDataReady(UUID connectionId, UUID messageType, IDataStream* data)
{
    FUNCTION_GUARD_BEGIN
    if (messageType != RPC_MESSAGE_TYPE || data == nullptr) {
        return RESULT_OK;
    }
    uint8_t kind = 0xFF;
    if (Failed(data->ReadUint8(kind))) {
        return RESULT_OK;  // empty payload
    }
    switch (kind) {
    case RPC_KIND_REPLY:
        return HandleReply(data);
    case RPC_KIND_REQUEST:
    case RPC_KIND_ONE_WAY:
        return HandleRequest(kind, connectionId, data);
    default:
        return RESULT_OK;
    }
    FUNCTION_GUARD_END
}

bool RpcImpl::OnReaderThreadData(const UUID& connectionId, const UUID& messageType, IDataStream* data)
{
    FUNCTION_GUARD_BEGIN
    static_cast<void>(connectionId);
    if (messageType != RPC_MESSAGE_TYPE || data == nullptr) {
        return true;  // not for this layer: nothing to queue for it
    }
    uint8_t kind = 0xFF;
    if (Failed(data->ReadUint8(kind))) {
        return true;  // empty payload
    }
    switch (kind) {
    case RPC_KIND_REPLY:
        // Only a look-up and a copy into the caller's stream: the reader may
        // do it, and the caller wakes without waiting for a running stub.
        HandleReply(data);
        return true;
    case RPC_KIND_REQUEST:
    case RPC_KIND_ONE_WAY:
        return false;  // stubs run on the notification thread
    default:
        return true;
    }
    FUNCTION_GUARD_END
}

RESULT RpcImpl::HandleReply(IDataStream* data)
{
    // A call id cut short matches no call.
    if (Unread(data) < 16) {
        return RESULT_FAIL;
    }
    UUID callId;
    callId.Deserialize(data);

    RefHolder<CallContext> context;
    {
        // Taking the entry out claims the call: from here on only this thread
        // completes it, and a caller whose time-out runs out now waits for
        // the completion instead of returning.
        CriticalSectionLock lock(m_pendingLock);
        auto it = m_pending.find(callId);
        if (it == m_pending.end()) {
            return RESULT_FAIL;  // the caller gave up, or no call has that id
        }
        context = it->second;
        m_pending.erase(it);
    }

    // The caller may be waiting without a limit for a claimed call: complete
    // it on every way out, an exception included.
    struct Completion {
        CallContext* context;
        RESULT status = RESULT_FAIL;
        ~Completion() { context->Complete(status); }
    } completion{context.Get()};

    int32_t status = 0;
    uint32_t length = 0;
    if (Failed(data->ReadInt32(status))) {
        // A reply cut short inside its header must not pass for success.
        status = RESULT_FAIL;
    } else if (Failed(data->ReadUint32(length))) {
        length = 0;
    }
    uint32_t left = std::min(length, Unread(data));
    while (left > 0) {
        uint8_t chunk[4096];
        uint32_t read = 0;
        data->ReadBytes(chunk, std::min<uint32_t>(left, sizeof(chunk)), read);
        if (read == 0) {
            break;
        }
        context->response->WriteBytes(chunk, read);
        left -= read;
    }
    completion.status = status;
    return RESULT_OK;
}

RESULT RpcImpl::HandleRequest(uint8_t kind, const UUID& connectionId, IDataStream* data)
{
    // Without a whole header there is no call id to answer to.
    if (Unread(data) < RPC_REQUEST_HEADER_SIZE - 1) {
        return RESULT_FAIL;
    }
    UUID objectId;
    uint16_t methodId = 0;
    UUID callId;
    objectId.Deserialize(data);
    data->ReadUint16(methodId);
    callId.Deserialize(data);

    ITransport* transport = m_transport.load();
    const MethodKey method{objectId, methodId};
    RefHolder<IStub> stub;
    bool quick = false;
    {
        CriticalSectionLock lock(m_stubLock);
        auto it = m_stubs.find(objectId);
        if (it != m_stubs.end()) {
            stub = it->second;
        }
        quick = m_quickMethods.count(method) != 0;
    }
    // Replies held back to leave together must not wait for a stub that
    // may take long (one not seen yet, or slow the last time).
    if (!quick && transport != nullptr) {
        transport->EndWrite();
    }

    RefHolder<IDataStream> response = NewStream();
    RESULT status = RESULT_NO_STUB;
    if (stub) {
        const auto start = std::chrono::steady_clock::now();
        status = stub->ExecuteStub(this, connectionId, &objectId, methodId, data, response.Get());
        const bool ranQuickly =
            std::chrono::steady_clock::now() - start <= std::chrono::microseconds(m_quickStubUs.load());
        if (ranQuickly != quick) {
            CriticalSectionLock lock(m_stubLock);
            if (ranQuickly) {
                m_quickMethods.insert(method);
            } else {
                m_quickMethods.erase(method);
            }
        }
    }
    // A failed call sends no result bytes.
    const uint32_t resultLength = Succeeded(status) && stub ? Unread(response.Get()) : 0;

    if (kind != RPC_KIND_REQUEST || transport == nullptr) {
        return RESULT_OK;  // one-way: nobody waits for an answer
    }

    RefHolder<IDataStream> reply = NewStream();
    reply->WriteUint8(RPC_KIND_REPLY);
    callId.Serialize(reply.Get());
    reply->WriteInt32(status);
    reply->WriteUint32(resultLength);

    // The result leaves from the stub's stream, behind the header in the
    // same frame, without a copy. The reply may be held by the transport
    // until the requests that arrived with this one were answered too, so
    // that their replies leave in one send.
    IDataStream* parts[2] = {reply.Get(), response.Get()};
    transport->BeginWrite();
    transport->Write(connectionId, RPC_MESSAGE_TYPE, parts, resultLength > 0 ? 2 : 1, 0);
    return RESULT_OK;
}

RESULT RpcImpl::OnEvent(const UUID& connectionId, int32_t event)
{
    FUNCTION_GUARD_BEGIN
    // Usually OnReaderThreadClosed has ended the calls already; this covers
    // a transport that does not call it.
    if (event == TRANSPORT_EVENT_CLOSED) {
        EndCallsOn(connectionId);
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

void RpcImpl::OnReaderThreadClosed(const UUID& connectionId)
{
    FUNCTION_GUARD_BEGIN
    // At once, not behind the closed event: a listener told of the close
    // first may be waiting for one of these calls to end.
    EndCallsOn(connectionId);
    FUNCTION_GUARD_END
}

void RpcImpl::EndCallsOn(const UUID& connectionId)
{
    // Calls waiting on a connection that is gone can never get their reply:
    // end them now instead of letting each run out its time-out.
    std::vector<RefHolder<CallContext>> orphaned;
    {
        CriticalSectionLock lock(m_pendingLock);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second->connectionId == connectionId) {
                orphaned.push_back(it->second);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& context : orphaned) {
        context->Complete(RESULT_CONNECTION_NOT_FOUND);
    }
    if (!orphaned.empty()) {
        LOG_WRITE(LOG_LEVEL_SPEW, 1, "Connection closed with %u calls pending. Connection ID: %s",
                  static_cast<unsigned>(orphaned.size()), connectionId.ToString().c_str());
    }
}

RESULT Rpc::CreateInstance(IRpc** out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    *out = nullptr;
    RpcImpl* rpc = new (std::nothrow) RpcImpl();
    if (rpc == nullptr) {
        return RESULT_FAIL;
    }
    *out = rpc;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

}  // namespace tavrelo
