#include "RpcChannel.h"

namespace tavrelo {

RESULT RpcChannel::CreateClient(uint32_t ipv4, ITransport::ITransportNotify* notify, RefHolder<ITransport>& transport,
                                RefHolder<IRpc>& rpc)
{
    ITransport* newTransport = nullptr;
    RESULT r = NetworkTransport::CreateInstance(ipv4, 0, &newTransport);
    if (Failed(r)) {
        return r;
    }
    transport.Attach(newTransport);
    r = transport->Initialize(true, true);
    if (Failed(r)) {
        return r;
    }
    transport->AddNotify(notify);
    IRpc* newRpc = nullptr;
    r = Rpc::CreateInstance(&newRpc);
    if (Failed(r)) {
        return r;
    }
    rpc.Attach(newRpc);
    return rpc->Initialize(transport.Get(), true);
}

}  // namespace tavrelo
