#pragma once

#include "IDataStream.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <mutex>
#include <new>

namespace tavrelo {

// The receiver of a peer's calls for one object id, on behalf of an owner
// that it holds by a plain pointer (the owner holds the stub, not the other
// way round). Every receiver of the peer's calls is one of these.
//
// Protocol:
// - The owner creates the stub, registers it with a remote-call object under
//   ObjectId() and keeps a reference to it.
// - Each call runs the owner's handler under the stub's own lock. The handler
//   gets the request at its first argument byte and answers through the
//   response; its result goes back to the peer as the call's status.
// - Before the owner goes (first thing in its destructor) it unregisters the
//   stub and calls Detach. Detach takes the same lock, so it waits for a call
//   that is under way on another thread; afterwards every call is answered
//   with RESULT_OK and reaches nobody. Detach from inside a call on the same
//   thread returns at once; the owner must then outlive that call (the
//   connection hands its last release on a notification thread to another
//   thread for this reason).
// - The lock is taken before any lock of the owner's, never after.
// - A handler that throws std::bad_alloc fails its call with
//   RESULT_OUT_OF_MEMORY: what a peer sends must not end the program.
template <class Owner>
class DetachableStub : public IRpc::IStub, public IRefCountImpl {
public:
    using Handler = RESULT (Owner::*)(const UUID& connectionId, uint16_t methodId, IDataStream* request,
                                      IDataStream* response);

    DetachableStub(Owner* owner, Handler handler, const UUID& objectId)
        : m_owner(owner), m_handler(handler), m_objectId(objectId)
    {
    }

    RESULT ExecuteStub(IRpc* rpc, UUID connectionId, const UUID* objectId, uint16_t methodId, IDataStream* request,
                       IDataStream* response) override
    {
        (void)rpc;
        (void)objectId;
        if (request == nullptr || response == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_owner == nullptr) {
            return RESULT_OK;
        }
        try {
            return (m_owner->*m_handler)(connectionId, methodId, request, response);
        } catch (const std::bad_alloc&) {
            return RESULT_OUT_OF_MEMORY;
        }
    }

    RESULT GetObjectId(UUID* out) override
    {
        if (out == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        *out = m_objectId;
        return RESULT_OK;
    }

    const UUID& ObjectId() const { return m_objectId; }

    void Detach()
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_owner = nullptr;
    }

protected:
    ~DetachableStub() override = default;

private:
    // Recursive so that a detach from inside a call does not deadlock.
    std::recursive_mutex m_lock;
    Owner* m_owner;
    const Handler m_handler;
    const UUID m_objectId;
};

}  // namespace tavrelo
