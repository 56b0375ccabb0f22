/*
 * Carries one remote call: the constructor starts the request with the user id, the caller appends
 * its arguments, and Execute hands request and reply to the connection's IRpc.
 */
#include "ServiceCall.h"

namespace tavrelo {
namespace vantorra {
namespace client {

ServiceCall::ServiceCall(IConnectionInternal& connection) : m_connection(connection)
{
    if (Request() != nullptr && Reply() != nullptr) {
        const UUID* userId = m_connection.GetUserId();
        // Without a user id a default UUID is written, so later arguments keep their position.
        m_prepared = (userId != nullptr ? *userId : UUID()).Serialize(Request());
    }
}

RESULT ServiceCall::Execute(const UUID& interfaceId, uint16_t method, uint32_t timeoutMs)
{
    if (Request() == nullptr || Reply() == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    IRpc* rpc = m_connection.GetRpc();
    if (rpc == nullptr) {
        return RESULT_NOT_CONNECTED;
    }
    return rpc->Execute(m_connection.GetConnectionId(), interfaceId, method, Request(), Reply(), timeoutMs);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
