#include "ConnectionImpl.h"
#include "FunctionGuard.h"
#include "MediaManagerFactory.h"

#include <atomic>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
std::atomic<MediaManagerFactory> g_mediaManagerFactory{nullptr};
}  // namespace

void SetMediaManagerFactory(MediaManagerFactory factory)
{
    g_mediaManagerFactory.store(factory);
}

RESULT ConnectionImpl::GetMediaManager(IMediaManager** out)
{
    FUNCTION_GUARD_BEGIN
    RESULT r = CheckUserOperation(out);
    if (Failed(r)) {
        return r;
    }
    const MediaManagerFactory factory = g_mediaManagerFactory.load();
    if (factory == nullptr) {
        return RESULT_NOT_IMPLEMENTED;
    }
    IMediaManager* manager = nullptr;
    if (Failed(factory(this, &manager)) || manager == nullptr) {
        return RESULT_FAIL;
    }
    *out = manager;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// The media layout and capture sources are not part of the SDK yet; their
// getters keep the connection's checks so that callers see the same
// refusals before and after those objects exist.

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
