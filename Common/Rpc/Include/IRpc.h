#pragma once

#include "IDataStream.h"
#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>

namespace tavrelo {

class ITransport;

// Remote calls over one transport: numbered methods of objects named by
// UUID, and the stubs that answer the peer's calls.
class IRpc : public virtual IRefCount {
public:
    // Receives the peer's calls for one object id.
    class IStub : public virtual IRefCount {
    public:
        // Runs one incoming call on the transport's notification thread.
        // `request` stands at the first argument byte; whatever is written to
        // `response` goes back with the returned status (a negative status
        // sends no result bytes).
        virtual RESULT ExecuteStub(IRpc* rpc, UUID connectionId, const UUID* objectId, uint16_t methodId,
                                   IDataStream* request, IDataStream* response)
        {
            (void)rpc;
            (void)connectionId;
            (void)objectId;
            (void)methodId;
            (void)request;
            (void)response;
            return RESULT_NOT_IMPLEMENTED;
        }
        // The object id under which the stub is meant to be registered.
        virtual RESULT GetObjectId(UUID* out) = 0;
    };

    // Binds to the transport (a reference is kept) and becomes its notify.
    // The flag is ignored; callers pass true.
    virtual RESULT Initialize(ITransport* transport, bool flag) = 0;
    // Unbinds; RESULT_NOT_INITIALIZED when no transport is held.
    virtual RESULT Finalize() = 0;
    // Calls method `methodId` of `objectId` on the peer of `connectionId` with
    // the unread bytes of `request` as arguments. timeoutMs 0 is a one-way
    // call (returns once the frame is written); otherwise waits up to
    // timeoutMs for the reply, whose result bytes are appended to `response`
    // before this returns, never after. Returns the remote status,
    // RESULT_TIMEOUT, RESULT_CONNECTION_NOT_FOUND (also when the connection
    // closes while the call waits), another transport error, or
    // RESULT_INVALID_POINTER for a null stream.
    virtual RESULT Execute(const UUID& connectionId, const UUID& objectId, uint16_t methodId, IDataStream* request,
                           IDataStream* response, uint32_t timeoutMs) = 0;
    // RESULT_FAIL when the id is taken; the map keeps a reference on the stub.
    virtual RESULT RegisterStub(const UUID& objectId, IStub* stub) = 0;
    // RESULT_FAIL when no stub is registered under the id.
    virtual RESULT UnregisterStub(const UUID& objectId) = 0;
    // Write time-out handed to the transport for every request (0 by default).
    virtual RESULT SetWriteTimeout(int32_t ms) = 0;
    // The transport with a reference added for the caller.
    virtual RESULT GetTransport(ITransport** out) = 0;
};

// Transport message type of every remote-call request and reply.
inline const UUID RPC_MESSAGE_TYPE(0x7a49fb65u, 0x09ab, 0x11de, 0x8c300800200c9a66ull);

// First payload byte of every remote-call message.
enum RpcMessageKind : uint8_t {
    RPC_KIND_REQUEST = 0,  // the caller waits for a reply
    RPC_KIND_ONE_WAY = 1,  // no reply is sent
    RPC_KIND_REPLY = 2,
};

// Sizes of the fixed parts of the messages.
constexpr uint32_t RPC_REQUEST_HEADER_SIZE = 35;  // kind, object id, method id, call id
constexpr uint32_t RPC_REPLY_HEADER_SIZE = 25;    // kind, call id, status, result length

namespace Rpc {
// A new, unbound remote-call object with one reference for the caller.
RESULT CreateInstance(IRpc** out);
}  // namespace Rpc

}  // namespace tavrelo
