#include "AuthenticationCurationImpl.h"

#include "RefCountedBuffer.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// Operations of this interface that the SDK does not carry yet answer
// RESULT_NOT_IMPLEMENTED without any traffic.

RESULT AuthenticationCurationImpl::SetAuthenticationMode(uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT AuthenticationCurationImpl::GetAuthenticationMode(uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT AuthenticationCurationImpl::SetRuntimeAuthenticationMode(uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT AuthenticationCurationImpl::GetRuntimeAuthenticationMode(uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT AuthenticationCurationImpl::SetLocked(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT AuthenticationCurationImpl::GetLocked(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
