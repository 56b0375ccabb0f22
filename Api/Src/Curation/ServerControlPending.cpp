#include "ServerControlImpl.h"

#include "RefCountedBuffer.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// Operations of this interface that the SDK does not carry yet answer
// RESULT_NOT_IMPLEMENTED without any traffic.

RESULT ServerControlImpl::StartServerUpgrade(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT ServerControlImpl::GetServerUpgradeStatus(bool*, uint32_t*, std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT ServerControlImpl::RebootServer()
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT ServerControlImpl::RestartServer()
{
    return RESULT_NOT_IMPLEMENTED;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
