#include "CaptureSourceImpl.h"
#include "ConnectionImpl.h"
#include "FunctionGuard.h"
#include "MediaLayoutImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// A new proxy bound to the connection, handed out with one reference;
// RESULT_FAIL when it cannot be made or bound.
template <class Impl, class Interface>
RESULT MakeProxy(IConnection* connection, Interface** out)
{
    RefHolder<Impl> proxy;
    proxy.Attach(new Impl());
    if (Failed(proxy->Initialize(connection))) {
        return RESULT_FAIL;
    }
    proxy->AddRef();
    *out = proxy.Get();
    return RESULT_OK;
}

}  // namespace

// The media manager is not part of the SDK yet; its getter keeps the
// connection's checks so that callers see the same refusals before and
// after it exists.

RESULT ConnectionImpl::GetMediaManager(IMediaManager** out)
{
    (void)out;
    RESULT r = CheckUserOperation();
    return Failed(r) ? r : RESULT_NOT_IMPLEMENTED;
}

RESULT ConnectionImpl::GetMediaLayout(IMediaLayout** out)
{
    FUNCTION_GUARD_BEGIN
    const RESULT r = CheckUserOperation(out);
    return Failed(r) ? r : MakeProxy<MediaLayoutImpl>(this, out);
    FUNCTION_GUARD_END
}

RESULT ConnectionImpl::GetCaptureSources(ICaptureSource** out)
{
    FUNCTION_GUARD_BEGIN
    const RESULT r = CheckUserOperation(out);
    return Failed(r) ? r : MakeProxy<CaptureSourceImpl>(this, out);
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
