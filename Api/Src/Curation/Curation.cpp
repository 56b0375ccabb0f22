/*
 * Creates the administration objects of one connection. Most getters go through MakeObject and
 * give a new object on each call, while GetNetworkCuration creates one object, keeps it and shares
 * it. Every object is bound to the factory's own connection, so the factory must be initialized
 * first.
 */
#include "CurationImpl.h"

#include "AuthenticationCurationImpl.h"
#include "CaptureSourceCurationImpl.h"
#include "FunctionGuard.h"
#include "GeneralCurationImpl.h"
#include "NetworkCurationImpl.h"
#include "ServerControlImpl.h"
#include "UserGroupCurationImpl.h"

#include <utility>

namespace tavrelo {
namespace vantorra {
namespace client {

CurationImpl::~CurationImpl()
{
    // The kept network object first: it holds the connection too.
    m_networkCuration.Reset();
    m_connection.Reset();
}

// Impl is named by the caller and Interface deduced from out. The caller's pointer is written only
// on success, and any Initialize failure is reported as plain RESULT_FAIL.
template <class Impl, class Interface, class... Args>
RESULT CurationImpl::MakeObject(Interface** out, Args&&... args)
{
    if (!m_initialized) {
        return RESULT_NOT_INITIALIZED;
    }
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    RefHolder<Impl> object;
    object.Attach(new Impl(std::forward<Args>(args)...));
    if (Failed(object->Initialize(m_connection.Get()))) {
        return RESULT_FAIL;
    }
    // The caller gets a reference of its own, since the local holder gives up its reference on
    // return.
    Interface* handed = object.Get();
    handed->AddRef();
    *out = handed;
    return RESULT_OK;
}

// The upload lock is passed as a shared pointer, so it outlives this factory if a general object
// does.
RESULT CurationImpl::GetGeneralCuration(IGeneralCuration** out)
{
    FUNCTION_GUARD_BEGIN
    return MakeObject<GeneralCurationImpl>(out, m_imageUploadLock);
    FUNCTION_GUARD_END
}

RESULT CurationImpl::GetAuthenticationCuration(IAuthenticationCuration** out)
{
    FUNCTION_GUARD_BEGIN
    return MakeObject<AuthenticationCurationImpl>(out);
    FUNCTION_GUARD_END
}

RESULT CurationImpl::GetUserGroupCuration(IUserGroupCuration** out)
{
    FUNCTION_GUARD_BEGIN
    return MakeObject<UserGroupCurationImpl>(out);
    FUNCTION_GUARD_END
}

RESULT CurationImpl::GetCaptureSourceCuration(ICaptureSourceCuration** out)
{
    FUNCTION_GUARD_BEGIN
    return MakeObject<CaptureSourceCurationImpl>(out);
    FUNCTION_GUARD_END
}

RESULT CurationImpl::GetServerControl(IServerControl** out)
{
    FUNCTION_GUARD_BEGIN
    return MakeObject<ServerControlImpl>(out);
    FUNCTION_GUARD_END
}

RESULT CurationImpl::GetNetworkCuration(INetworkCuration** out)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized) {
        return RESULT_NOT_INITIALIZED;
    }
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(m_networkLock);
        if (!m_networkCuration) {
            m_networkCuration.Attach(new NetworkCurationImpl());
            // If binding fails, the object is dropped again, so the next call starts afresh
            // instead of handing out an unbound one.
            if (Failed(m_networkCuration->Initialize(m_connection.Get()))) {
                m_networkCuration.Reset();
                return RESULT_FAIL;
            }
            created = true;
        }
        INetworkCuration* handed = m_networkCuration.Get();
        handed->AddRef();
        *out = handed;
    }
    // Only the call that created the object reports the two references, and it does so after
    // m_networkLock is released.
    if (created) {
        // The kept object holds the connection too.
        m_connection->SetCuratorSideReferences(this, 2);
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
