#pragma once

#include "IMediaCanvasSession.h"

namespace tavrelo {
namespace vantorra {
namespace client {

class ClientLayer;

// The canvas's session on the client layer: every call is a guarded call,
// made with the client layer's connection lock held (re-entrant, so a
// caller may hold it already) and reaching the session's components only
// while a session is up; outside one the calls fail and send nothing. The
// client layer is the program's instance, taken when first needed.
class ClientLayerCanvasSession : public IMediaCanvasSession {
public:
    bool IsConnected() override;
    RESULT GetMediaPos(const UUID& id, bool bucket, MediaGeometry::Layout* layout) override;
    RESULT MediaDragBegin(const UUID& id, int32_t area, float hotSpotX, float hotSpotY) override;
    RESULT MediaDrag(const UUID& id, int32_t area, float x, float y) override;
    RESULT MediaDragComplete(const UUID& id, int32_t area) override;
    RESULT MoveMediaOnScreen(const UUID& id) override;
    RESULT MoveMediaOffScreen(const UUID& id) override;
    RESULT GetMediaStackElements(const UUID& stackId, std::vector<UUID>* elementIds) override;
    RESULT GetMediaIsInStack(const UUID& id, bool* inStack) override;
    RESULT AddToMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds,
                           const UUID& afterElementId) override;
    RESULT RemoveFromMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds) override;
    RESULT ReorderMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds,
                             const UUID& afterElementId) override;
    RESULT SetMediaStackFocusElement(const UUID& stackId, const UUID& elementId) override;
    RESULT CreateMediaStack(UUID* stackId) override;
    RESULT Unpublish(const UUID& id) override;
    RESULT GetUserMedia(const UUID& userId, std::vector<UUID>* elementIds) override;

private:
    // Runs call(layer) under the connection lock while a session is up;
    // RESULT_NOT_CONNECTED otherwise.
    template <class Call>
    RESULT Guarded(Call&& call);
    template <class Call>
    RESULT WithMedia(Call&& call);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
