#pragma once

#include "DetachableStub.h"
#include "IConnectionInternal.h"
#include "IRpc.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// The receiver of a display service's calls to one proxy object, registered
// on the connection's callbacks channel under the service's id for the
// object's whole life. The id can be taken once per connection, so there is
// one live proxy per service and connection.
template <class Owner>
class ServiceCallbacks {
public:
    using Stub = DetachableStub<Owner>;

    ServiceCallbacks() = default;
    ~ServiceCallbacks() { Unregister(); }
    ServiceCallbacks(const ServiceCallbacks&) = delete;
    ServiceCallbacks& operator=(const ServiceCallbacks&) = delete;

    // RESULT_FAIL when the id is taken or the connection has no callbacks
    // channel.
    RESULT Register(IConnectionInternal& connection, Owner* owner, typename Stub::Handler handler,
                    const UUID& interfaceId)
    {
        IRpc* rpc = connection.GetCallbacksRpc();
        if (rpc == nullptr) {
            return RESULT_FAIL;
        }
        RefHolder<Stub> stub;
        stub.Attach(new Stub(owner, handler, interfaceId));
        if (Failed(rpc->RegisterStub(interfaceId, stub.Get()))) {
            return RESULT_FAIL;
        }
        m_rpc = rpc;
        m_stub = stub;
        return RESULT_OK;
    }

    // First thing in the owner's destructor: a callback under way is waited
    // for, and none reaches the owner afterwards.
    void Unregister()
    {
        if (!m_stub) {
            return;
        }
        m_rpc->UnregisterStub(m_stub->ObjectId());
        m_stub->Detach();
        m_stub.Reset();
        m_rpc.Reset();
    }

private:
    RefHolder<IRpc> m_rpc;
    RefHolder<Stub> m_stub;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
