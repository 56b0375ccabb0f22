#pragma once

#include "ConnectionImpl.h"
#include "IRefCountImpl.h"
#include "IRpc.h"

#include <mutex>

namespace tavrelo {
namespace vantorra {
namespace client {

// Receives the display's calls on the callbacks connection and hands them to
// its connection. The connection owns the stub and detaches it before it
// goes, so a call that is already under way never reaches a dead owner.
class ConnectionImpl::CallbackStub : public IRpc::IStub, public IRefCountImpl {
public:
    explicit CallbackStub(ConnectionImpl* owner) : m_owner(owner) {}

    RESULT ExecuteStub(IRpc* rpc, UUID connectionId, const UUID* objectId, uint16_t methodId, IDataStream* request,
                       IDataStream* response) override;
    RESULT GetObjectId(UUID* out) override;

    void Detach();

private:
    std::recursive_mutex m_lock;
    ConnectionImpl* m_owner;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
