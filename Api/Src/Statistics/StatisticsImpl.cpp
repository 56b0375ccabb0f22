#include "StatisticsImpl.h"

#include "FunctionGuard.h"
#include "Logger.h"
#include "NetworkDataStream.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_STATISTICS("4dd0fc60-1350-11e3-8ffd-0800200c9a66");

namespace {
constexpr uint16_t METHOD_GET_STATISTICS = 0;
constexpr uint32_t CALL_TIMEOUT_MS = 5000;
}  // namespace

RESULT StatisticsImpl::Initialize(IConnection* connection)
{
    FUNCTION_GUARD_BEGIN
    if (m_initialized) {
        return RESULT_ALREADY_INITIALIZED;
    }
    ConnectionImpl* impl = dynamic_cast<ConnectionImpl*>(connection);
    if (impl == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    m_connection = impl;
    m_initialized = true;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT StatisticsImpl::GetStatistics(StatisticsStruct* statistics)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized) {
        return RESULT_NOT_INITIALIZED;
    }
    if (!m_connection->IsConnected()) {
        return LOG_RETURN(RESULT_NOT_CONNECTED, "Not connected");
    }
    if (statistics == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    RefHolder<IDataStream> request;
    RefHolder<IDataStream> reply;
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    request.Attach(stream);
    stream = nullptr;
    CreateNetworkDataStream(&stream);
    reply.Attach(stream);
    if (!request || !reply) {
        return LOG_RETURN(RESULT_OUT_OF_MEMORY);
    }
    m_connection->GetUserId()->Serialize(request.Get());
    IRpc* rpc = m_connection->GetRpc();
    RESULT r = rpc == nullptr ? RESULT_NOT_CONNECTED
                              : rpc->Execute(m_connection->GetConnectionId(), IID_STATISTICS, METHOD_GET_STATISTICS,
                                             request.Get(), reply.Get(), CALL_TIMEOUT_MS);
    if (Failed(r)) {
        return LOG_RETURN(r, "%s", "");
    }
    reply->ReadUint64(statistics->counter1);
    reply->ReadUint64(statistics->counter2);
    reply->ReadUint64(statistics->counter3);
    return LOG_RETURN(RESULT_OK, "%s", "");
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
