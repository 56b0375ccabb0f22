#pragma once

#include "CurationCallFrame.h"
#include "ICuration.h"
#include "NetworkCurationImpl.h"
#include "RefHolder.h"

#include <memory>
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
    template <class Impl, class Interface, class... Args>
    RESULT MakeObject(Interface** out, Args&&... args);

    std::mutex m_networkLock;  // first GetNetworkCuration calls may race
    RefHolder<NetworkCurationImpl> m_networkCuration;
    // Shared by the connection's general objects: image uploads take turns.
    std::shared_ptr<std::mutex> m_imageUploadLock = std::make_shared<std::mutex>();
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
