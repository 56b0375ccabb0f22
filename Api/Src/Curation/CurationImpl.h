#pragma once

#include "CurationCallFrame.h"
#include "ICuration.h"
#include "NetworkCurationImpl.h"
#include "RefHolder.h"

#include <mutex>

namespace tavrelo {
namespace vantorra {
namespace client {

// The administration factory of one connection. It keeps the connection and
// its one network object; the connection caches it (see
// IConnectionInternal::SetCuratorSideReferences).
class CurationImpl : public CurationObject<ICuration> {
public:
    CurationImpl() = default;

    RESULT GetGeneralCuration(IGeneralCuration** out) override;
    RESULT GetAuthenticationCuration(IAuthenticationCuration** out) override;
    RESULT GetNetworkCuration(INetworkCuration** out) override;
    RESULT GetUserGroupCuration(IUserGroupCuration** out) override;
    RESULT GetCaptureSourceCuration(ICaptureSourceCuration** out) override;
    RESULT GetServerControl(IServerControl** out) override;

protected:
    ~CurationImpl() override;

private:
    template <class Impl, class Interface>
    RESULT MakeObject(Interface** out);

    std::mutex m_networkLock;  // first GetNetworkCuration calls may race
    RefHolder<NetworkCurationImpl> m_networkCuration;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
