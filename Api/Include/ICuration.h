#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"

namespace tavrelo {
namespace vantorra {
namespace client {

class IGeneralCuration;
class IAuthenticationCuration;
class INetworkCuration;
class IUserGroupCuration;
class ICaptureSourceCuration;
class IServerControl;

// The administration factory of one connection. Every getter but
// GetNetworkCuration hands out a new object with one reference for the
// caller; GetNetworkCuration hands out the factory's one network object.
class ICuration : public virtual IRefCount {
public:
    virtual RESULT GetGeneralCuration(IGeneralCuration** out) = 0;
    virtual RESULT GetAuthenticationCuration(IAuthenticationCuration** out) = 0;
    virtual RESULT GetNetworkCuration(INetworkCuration** out) = 0;
    virtual RESULT GetUserGroupCuration(IUserGroupCuration** out) = 0;
    virtual RESULT GetCaptureSourceCuration(ICaptureSourceCuration** out) = 0;
    virtual RESULT GetServerControl(IServerControl** out) = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
