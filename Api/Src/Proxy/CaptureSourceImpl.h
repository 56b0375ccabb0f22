#pragma once

#include "CriticalSection.h"
#include "ICaptureSource.h"
#include "IConnectionInternal.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "ServiceCall.h"
#include "ServiceCallbacks.h"
#include "ServiceListeners.h"

#include <atomic>
#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// The SDK's proxy of the display's capture-source service for one
// connection. The queries and the setter take no lock; AddNotify and
// RemoveNotify hold m_lock across their remote call, and the display's
// reports reach the listeners under the same lock.
class CaptureSourceImpl : public ICaptureSource, public virtual IRefCountImpl {
public:
    CaptureSourceImpl() = default;

    RESULT AddNotify(INotify* listener) override;
    RESULT RemoveNotify(INotify* listener) override;
    RESULT GetCaptureSources(std::vector<CaptureSourceStruct>* sources) override;
    RESULT GetCaptureSourceVideoCapabilities(const UUID& sourceId, uint64_t* capabilities) override;
    RESULT SetCaptureSourceEnabled(const UUID& sourceId, bool enabled) override;
    RESULT GetCaptureSourceEnabled(const UUID& sourceId, bool* enabled) override;

    // Binds to the SDK's own connection and registers the receiver of the
    // display's reports; RESULT_FAIL when another capture-source object of
    // the connection holds that receiver's id.
    virtual RESULT Initialize(IConnection* connection);

    // How long SetCaptureSourceEnabled waits after the display's answer.
    static constexpr uint32_t kSettleMs = 500;

protected:
    ~CaptureSourceImpl() override;

private:
    // The user id's failure traced, the call's returned as it is.
    RESULT Run(ServiceCall& call, uint16_t method);
    RESULT HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request, IDataStream* response);

    std::atomic<bool> m_initialized{false};
    CriticalSection m_lock;
    ServiceListeners<INotify> m_listeners{IID_CAPTURE_SOURCE, "Failed to write parameters to stream"};
    RefHolder<IConnectionInternal> m_connection;
    ServiceCallbacks<CaptureSourceImpl> m_callbacks;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
