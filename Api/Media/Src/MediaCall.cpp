/*
 * Carries one blocking request to the display and hands the reply to the caller's reader, stopping
 * at the first step that fails, be it the streams, the channel or the call itself.
 */
#include "MediaCall.h"

#include "DataStreamPair.h"

namespace tavrelo {
namespace vantorra {
namespace client {

RESULT MediaCall::Run(IConnectionInternal& connection, const UUID& objectId, uint16_t method, const Writer& write,
                      const Reader& read)
{
    DataStreamPair streams;
    if (streams.GetRequest() == nullptr || streams.GetResponse() == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    // Runs before the channel is looked up, so write may have run even when RESULT_NOT_CONNECTED
    // comes back.
    if (write) {
        write(streams.GetRequest());
    }
    IRpc* rpc = connection.GetRpc();
    if (rpc == nullptr) {
        return RESULT_NOT_CONNECTED;
    }
    const RESULT r = rpc->Execute(connection.GetConnectionId(), objectId, method, streams.GetRequest(),
                                  streams.GetResponse(), kTimeoutMs);
    if (Failed(r)) {
        return r;
    }
    return read ? read(streams.GetResponse()) : RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
