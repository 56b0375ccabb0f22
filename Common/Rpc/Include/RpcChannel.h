#pragma once

#include "IRpc.h"
#include "ITransport.h"
#include "RefHolder.h"
#include "ResultCodes.h"

#include <cstdint>

namespace tavrelo {

// The client side of one remote-call channel: a client-only transport whose
// notifications go to notify, with a remote-call object bound to it. The
// connection itself is opened by the caller.
class RpcChannel {
public:
    static RESULT CreateClient(uint32_t ipv4, ITransport::ITransportNotify* notify, RefHolder<ITransport>& transport,
                               RefHolder<IRpc>& rpc);
};

}  // namespace tavrelo
