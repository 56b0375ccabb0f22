#include "ServiceCall.h"

#include "NetworkDataStream.h"

namespace tavrelo {
namespace vantorra {
namespace client {

ServiceCall::ServiceCall(IConnectionInternal& connection) : m_connection(connection)
{
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    m_request.Attach(stream);
    stream = nullptr;
    CreateNetworkDataStream(&stream);
    m_reply.Attach(stream);
    if (m_request && m_reply) {
        const UUID* userId = m_connection.GetUserId();
        m_prepared = userId != nullptr ? userId->Serialize(m_request.Get()) : UUID().Serialize(m_request.Get());
    }
}

RESULT ServiceCall::Execute(const UUID& interfaceId, uint16_t method, uint32_t timeoutMs)
{
    if (!m_request || !m_reply) {
        return RESULT_OUT_OF_MEMORY;
    }
    IRpc* rpc = m_connection.GetRpc();
    if (rpc == nullptr) {
        return RESULT_NOT_CONNECTED;
    }
    return rpc->Execute(m_connection.GetConnectionId(), interfaceId, method, m_request.Get(), m_reply.Get(), timeoutMs);
}

uint32_t ServiceCall::BytesLeft(IDataStream* stream)
{
    uint32_t size = 0;
    uint32_t position = 0;
    if (Failed(stream->GetSize(size)) || Failed(stream->GetPosition(position)) || position > size) {
        return 0;
    }
    return size - position;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
