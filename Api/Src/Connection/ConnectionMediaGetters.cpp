/*
 * Hands out the media objects of a connection: the manager through a factory registered at run
 * time, the layout and the capture sources as new proxies bound to the connection. Each getter
 * first lets CheckUserOperation test the connection state and the out pointer, returns its failure
 * unchanged, and writes the out pointer only on success.
 */
#include "CaptureSourceImpl.h"
#include "ConnectionImpl.h"
#include "FunctionGuard.h"
#include "MediaLayoutImpl.h"
#include "MediaManagerFactory.h"

#include <atomic>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Atomic because one thread may register a factory while another is inside GetMediaManager; null
// means none is registered.
std::atomic<MediaManagerFactory> g_mediaManagerFactory{nullptr};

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
    // The holder gives up its own reference at the end of this scope, so the caller needs one of
    // its own.
    proxy->AddRef();
    *out = proxy.Get();
    return RESULT_OK;
}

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
    // Loaded once, so the null test and the call below use the same pointer even if the factory is
    // replaced in between.
    const MediaManagerFactory factory = g_mediaManagerFactory.load();
    if (factory == nullptr) {
        return RESULT_NOT_IMPLEMENTED;
    }
    IMediaManager* manager = nullptr;
    // A factory that reports success but leaves the pointer null counts as a failure, so RESULT_OK
    // comes with an object.
    if (Failed(factory(this, &manager)) || manager == nullptr) {
        return RESULT_FAIL;
    }
    *out = manager;
    return RESULT_OK;
    FUNCTION_GUARD_END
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
