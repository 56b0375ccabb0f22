/*
 * Passes the display's callbacks on to the connection, under a lock that Detach shares: once
 * Detach has returned on another thread, no call is still running in the owner and later ones end
 * here.
 */
#include "ConnectionCallbackStub.h"

#include "FunctionGuard.h"

namespace tavrelo {
namespace vantorra {
namespace client {

RESULT ConnectionImpl::CallbackStub::ExecuteStub(IRpc* rpc, UUID connectionId, const UUID* objectId, uint16_t methodId,
                                                 IDataStream* request, IDataStream* response)
{
    FUNCTION_GUARD_BEGIN
    static_cast<void>(rpc);
    (void)connectionId;
    (void)objectId;
    (void)response;
    if (request == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A call that comes after the detach is dropped and still counts as a success.
    if (m_owner == nullptr) {
        return RESULT_OK;
    }
    return m_owner->HandleCallback(methodId, request);
    FUNCTION_GUARD_END
}

RESULT ConnectionImpl::CallbackStub::GetObjectId(UUID* out)
{
    if (out != nullptr) {
        *out = IID_CONNECTION;
    }
    return RESULT_OK;
}

void ConnectionImpl::CallbackStub::Detach()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_owner = nullptr;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
