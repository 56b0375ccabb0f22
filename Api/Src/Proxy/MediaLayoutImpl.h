#pragma once

#include "CriticalSection.h"
#include "IConnectionInternal.h"
#include "IMediaLayout.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "ServiceCallbacks.h"
#include "ServiceListeners.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace tavrelo {
namespace vantorra {
namespace client {

// The SDK's proxy of the display's media-layout service for one connection.
// Layout commands run on the caller's thread without a lock; AddNotify and
// RemoveNotify hold m_lock across their remote call, and the display's
// layout reports reach the listeners under the same lock.
class MediaLayoutImpl : public IMediaLayout, public virtual IRefCountImpl {
public:
    MediaLayoutImpl() = default;

    RESULT AddNotify(INotify* listener) override;
    RESULT RemoveNotify(INotify* listener) override;
    RESULT MediaMoveBegin(const UUID& elementId, uint32_t area, float hotSpotX, float hotSpotY) override;
    RESULT MediaMoveInProgress(const UUID& elementId, uint32_t area, float x, float y) override;
    RESULT MediaMoveComplete(const UUID& elementId, uint32_t area) override;
    RESULT MediaMoveArea(const std::vector<UUID>& elementIds, uint32_t area) override;
    RESULT EnableFullScreenPreview(const UUID& elementId) override;
    RESULT DisableFullScreenPreview(bool oneWay) override;
    RESULT SetLayoutMode(uint8_t mode) override;
    RESULT PresentMediaElement(const UUID& elementId) override;
    RESULT ScaleMediaElement(const UUID& elementId, float scaleX, float scaleY, bool flag) override;

    // Binds to the SDK's own connection and registers the receiver of the
    // display's layout reports; RESULT_FAIL when another layout object of
    // the connection holds that receiver's id.
    virtual RESULT Initialize(IConnection* connection);

    // Bytes of one layout record in the display's report.
    static constexpr uint32_t kLayoutRecordSize = 56;

    // Reads a layout report (callback 100): the records in the display's
    // order, then the mode. A last record cut short keeps its defaults;
    // RESULT_FAIL, with nothing read into layout, when whole records are
    // missing.
    static RESULT ReadLayoutReport(IDataStream* request, int32_t* layoutMode,
                                   std::vector<MediaElementLayoutStruct>* layout);

protected:
    ~MediaLayoutImpl() override;

private:
    using Writer = std::function<void(IDataStream* request)>;

    RESULT Command(uint16_t method, const Writer& write, uint32_t timeoutMs);
    RESULT HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request, IDataStream* response);

    std::atomic<bool> m_initialized{false};
    CriticalSection m_lock;
    ServiceListeners<INotify> m_listeners{IID_MEDIA_LAYOUT};
    RefHolder<IConnectionInternal> m_connection;
    ServiceCallbacks<MediaLayoutImpl> m_callbacks;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
