#pragma once

#include "CriticalSection.h"
#include "CriticalSectionLock.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "RefHolder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace tavrelo {

// The remote-call layer on one transport. Calls wait on their own context.
// Replies complete their caller on the reader thread of the connection that
// received them; the peer's requests run their stub on the transport's
// notification thread through OnDataReady. A closed connection ends its
// calls on the thread that finds it closed.
class RpcImpl : public IRpc, public ITransport::ITransportNotify, public IRefCountImpl {
public:
    // One outstanding call, shared by the calling thread and the thread that
    // delivers its reply.
    class CallContext : public IRefCountImpl {
    public:
        CallContext(const UUID& callId, const UUID& connectionId, IDataStream* response);

        // Ends the call with its status and wakes the caller. Only the thread
        // that claimed the context from the pending map calls it, once, while
        // holding a reference.
        void Complete(RESULT result);
        // True once the call was completed, waiting up to timeoutMs
        // (negative: no limit).
        bool WaitForCompletion(int32_t timeoutMs);
        // The status given to Complete; read after the wait.
        RESULT GetStatus();

        const UUID callId;
        const UUID connectionId;
        // Written by the claiming thread before Complete.
        RefHolder<IDataStream> response;

    protected:
        ~CallContext() override = default;

    private:
        std::mutex m_lock;
        std::condition_variable m_done;
        bool m_completed = false;
        // m_completed for a waiter that spins before it sleeps; set under
        // the lock, after the status.
        std::atomic<bool> m_finished{false};
        RESULT m_status = RESULT_OK;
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
    bool OnReaderThreadData(const UUID& connectionId, const UUID& messageType, IDataStream* data) override;
    void OnReaderThreadClosed(const UUID& connectionId) override;

    // Number of calls waiting for a reply (for tests).
    size_t GetPendingCount();
    // How long a stub may run and still count as quick (tests: a stub's
    // speed then does not depend on the machine's load).
    void SetQuickStubLimit(std::chrono::microseconds limit);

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
    // Fails every call waiting on the connection, which can never answer.
    void EndCallsOn(const UUID& connectionId);

    std::atomic<ITransport*> m_transport{nullptr};
    // Call ids are a random prefix drawn once and a counter, so a call costs
    // no trip to the system's id generator.
    UUID m_callIdPrefix;
    std::atomic<uint64_t> m_callCounter{0};
    CriticalSection m_pendingLock;
    std::map<UUID, RefHolder<CallContext>> m_pending;
    std::atomic<int32_t> m_writeTimeoutMs{0};
    std::map<UUID, RefHolder<IStub>> m_stubs;
    // The methods whose stub ran quickly the last time; under m_stubLock.
    using MethodKey = std::pair<UUID, uint16_t>;
    std::set<MethodKey> m_quickMethods;
    // A stub that ran at most this long (microseconds) the last time may run
    // while replies wait for it.
    static constexpr int64_t kQuickStubUs = 20;
    std::atomic<int64_t> m_quickStubUs{kQuickStubUs};
    CriticalSection m_stubLock;
};

}  // namespace tavrelo
