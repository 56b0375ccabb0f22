#pragma once

#include "ConnectionImpl.h"
#include "ICuration.h"
#include "IRefCountImpl.h"
#include "NetworkCurationImpl.h"
#include "RefHolder.h"

#include <mutex>

namespace tavrelo {
namespace vantorra {
namespace client {

// The administration factory of one connection. It keeps the connection and
// its one network object; the connection caches it (see ConnectionImpl).
class CurationImpl : public ICuration, public IRefCountImpl {
public:
    CurationImpl() = default;

    virtual RESULT Initialize(IConnection* connection);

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

    bool m_initialized = false;
    RefHolder<ConnectionImpl> m_connection;
    std::mutex m_networkLock;  // first GetNetworkCuration calls may race
    RefHolder<NetworkCurationImpl> m_networkCuration;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
