#pragma once

#include "IConnectionInternal.h"
#include "IDataStream.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <functional>

namespace tavrelo {
namespace vantorra {
namespace client {

// One synchronous call of a display service on the connection's main
// channel, as every media object makes it: fresh request and reply streams,
// the request filled by write, the reply read only when the display
// accepted the call. The caller makes its own checks and logs.
class MediaCall {
public:
    using Writer = std::function<void(IDataStream* request)>;
    using Reader = std::function<RESULT(IDataStream* reply)>;

    static constexpr uint32_t kTimeoutMs = 5000;

    // The call's negative result, else what read returns (0 without one).
    static RESULT Run(IConnectionInternal& connection, const UUID& objectId, uint16_t method, const Writer& write,
                      const Reader& read = Reader());
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
