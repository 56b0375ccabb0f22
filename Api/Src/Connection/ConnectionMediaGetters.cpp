#include "ConnectionImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// The media manager, media layout and capture sources are not part of the
// SDK yet; their getters keep the connection's checks so that callers see
// the same refusals before and after those objects exist.

RESULT ConnectionImpl::GetMediaManager(IMediaManager** out)
{
    (void)out;
    RESULT r = CheckUserOperation();
    return Failed(r) ? r : RESULT_NOT_IMPLEMENTED;
}

RESULT ConnectionImpl::GetMediaLayout(IMediaLayout** out)
{
    (void)out;
    RESULT r = CheckUserOperation();
    return Failed(r) ? r : RESULT_NOT_IMPLEMENTED;
}

RESULT ConnectionImpl::GetCaptureSources(ICaptureSource** out)
{
    (void)out;
    RESULT r = CheckUserOperation();
    return Failed(r) ? r : RESULT_NOT_IMPLEMENTED;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
