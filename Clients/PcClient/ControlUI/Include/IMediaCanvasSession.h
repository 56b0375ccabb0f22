#pragma once

#include "MediaGeometry.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// What the media canvas asks of the session: the media controller's layout
// and stack calls, the publisher's stack creation and the presence
// manager's list of a user's media. The session logic answers it while it
// holds the connection lock; outside a session IsConnected is false and no
// other call is made.
class IMediaCanvasSession {
public:
    virtual bool IsConnected() = 0;

    // The element's layout, its bucket geometry when `bucket` is set or it is
    // off screen. Negative for an element the session does not know.
    virtual RESULT GetMediaPos(const UUID& id, bool bucket, MediaGeometry::Layout* layout) = 0;
    virtual RESULT MediaDragBegin(const UUID& id, int32_t area, float hotSpotX, float hotSpotY) = 0;
    virtual RESULT MediaDrag(const UUID& id, int32_t area, float x, float y) = 0;
    virtual RESULT MediaDragComplete(const UUID& id, int32_t area) = 0;
    virtual RESULT MoveMediaOnScreen(const UUID& id) = 0;
    virtual RESULT MoveMediaOffScreen(const UUID& id) = 0;

    virtual RESULT GetMediaStackElements(const UUID& stackId, std::vector<UUID>* elementIds) = 0;
    virtual RESULT GetMediaIsInStack(const UUID& id, bool* inStack) = 0;
    virtual RESULT AddToMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds,
                                   const UUID& afterElementId) = 0;
    virtual RESULT RemoveFromMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds) = 0;
    virtual RESULT ReorderMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds,
                                     const UUID& afterElementId) = 0;
    virtual RESULT SetMediaStackFocusElement(const UUID& stackId, const UUID& elementId) = 0;

    // 0 with the new stack's id on success.
    virtual RESULT CreateMediaStack(UUID* stackId) = 0;
    virtual RESULT Unpublish(const UUID& id) = 0;
    virtual RESULT GetUserMedia(const UUID& userId, std::vector<UUID>* elementIds) = 0;

protected:
    virtual ~IMediaCanvasSession() = default;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
