#pragma once

#include "DataStreamPair.h"
#include "IConnectionInternal.h"
#include "IDataStream.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// One remote method of a display service as the SDK's thin proxies call it:
// a fresh request that opens with the connection's own user id, the
// arguments the caller appends, one call on the main connection. No checks
// and no log lines of its own; not for the SDK's callers.
class ServiceCall {
public:
    static constexpr uint32_t kTimeoutMs = 5000;

    explicit ServiceCall(IConnectionInternal& connection);
    ServiceCall(const ServiceCall&) = delete;
    ServiceCall& operator=(const ServiceCall&) = delete;

    // 0, or the failure of making the streams or writing the user id.
    RESULT Prepared() const { return m_prepared; }
    IDataStream* Request() const { return m_streams.GetRequest(); }
    // The display's answer, whatever its status.
    IDataStream* Reply() const { return m_streams.GetResponse(); }

    // timeoutMs 0 is a one-way call. The call's result; RESULT_NOT_CONNECTED
    // when the connection has no main channel.
    RESULT Execute(const UUID& interfaceId, uint16_t method, uint32_t timeoutMs = kTimeoutMs);

private:
    IConnectionInternal& m_connection;
    DataStreamPair m_streams;
    RESULT m_prepared = RESULT_OUT_OF_MEMORY;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
