#pragma once

#include "CriticalSection.h"
#include "CriticalSectionLock.h"
#include "Event.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "RefHolder.h"

#include <atomic>
#include <map>

namespace tavrelo {

// The remote-call layer on one transport. Calls wait on their own context;
// replies and the peer's requests arrive on the transport's notification
// thread through OnDataReady.
class RpcImpl : public IRpc, public ITransport::ITransportNotify, public IRefCountImpl {
public:
    // One outstanding call, shared by the calling thread and the thread that
    // delivers its reply.
    class CallContext : public IRefCountImpl {
    public:
        CallContext(const UUID& callId, const UUID& connectionId, IDataStream* response);

        const UUID callId;
        const UUID connectionId;
        // Written only by the thread that claimed the context from the pending
        // map, before it sets the event; read by the caller after the event.
        RESULT status = RESULT_OK;
        RefHolder<IDataStream> response;
        Event completion{false, false};

    protected:
        ~CallContext() override = default;
    };

    RpcImpl();

    // IRpc
    RESULT Initialize(ITransport* transport, bool flag) override;
    RESULT Finalize() override;
    RESULT Execute(const UUID& connectionId, const UUID& objectId, uint16_t methodId, IDataStream* request,
                   IDataStream* response, uint32_t timeoutMs) override;
    RESULT RegisterStub(const UUID& objectId, IStub* stub) override;
    RESULT UnregisterStub(const UUID& objectId) override;
    RESULT SetWriteTimeout(int32_t ms) override;
    RESULT GetTransport(ITransport** out) override;

    // ITransport::ITransportNotify
    RESULT OnDataReady(UUID connectionId, UUID messageType, IDataStream* data) override;
    RESULT OnEvent(const UUID& connectionId, int32_t event) override;

    // Number of calls waiting for a reply (for tests).
    size_t GetPendingCount();

protected:
    ~RpcImpl() override;

private:
    // A call id no other call of this instance has had.
    UUID NextCallId();
    // Removes the context from the pending map. True when this caller took
    // it out; false when another thread (a reply or a closed connection)
    // claimed it first and is completing it.
    bool ClaimPending(CallContext* context);
    RESULT HandleReply(IDataStream* data);
    RESULT HandleRequest(uint8_t kind, const UUID& connectionId, IDataStream* data);

    std::atomic<ITransport*> m_transport{nullptr};
    // Call ids are a random prefix drawn once and a counter, so a call costs
    // no trip to the system's id generator.
    UUID m_callIdPrefix;
    std::atomic<uint64_t> m_callCounter{0};
    CriticalSection m_pendingLock;
    std::map<UUID, RefHolder<CallContext>> m_pending;
    std::atomic<int32_t> m_writeTimeoutMs{0};
    std::map<UUID, RefHolder<IStub>> m_stubs;
    CriticalSection m_stubLock;
};

}  // namespace tavrelo
