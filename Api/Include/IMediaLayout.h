#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The display's layout of the posted elements and stacks: the user's layout
// commands go out, the display's layout reports come back to the listeners.
// Obtained per connection with IConnection::GetMediaLayout.
class IMediaLayout : public virtual IRefCount {
public:
    // Where an element is.
    enum Area : uint32_t { AREA_ON_SCREEN = 0, AREA_OFF_SCREEN = 1, AREA_NOT_PLACED = 2, AREA_IN_STACK = 3 };
    // Reported as an int32, set as one byte.
    enum LayoutMode : uint8_t { LAYOUT_GRID = 0, LAYOUT_FREE = 1 };

    // Fractions (0 to 1) of the area's width and height, y upwards from the
    // bottom edge.
    struct RectStruct {
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
    };

    // One element's (or stack's) place in the layout.
    struct MediaElementLayoutStruct {
        UUID elementId;
        int32_t area = 0;  // passed on as the display sends it
        RectStruct offScreen;
        RectStruct onScreen;
        float listIndex = 0;  // place in the off-screen list, -1 when not in it
    };

    // Called on the thread that delivers the display's calls, under the
    // layout's lock: return quickly and never add or remove a listener of
    // the same layout from inside.
    class INotify {
    public:
        virtual void OnMediaLayoutChange(int32_t layoutMode, const std::vector<MediaElementLayoutStruct>& layout) = 0;
        virtual void OnDisplayAspectRatioChange(float aspectRatio) = 0;
        virtual void OnEnableFullScreenPreview(const UUID& elementId) = 0;
        virtual void OnDisableFullScreenPreview() = 0;

    protected:
        ~INotify() = default;
    };

    virtual RESULT AddNotify(INotify* listener) = 0;
    virtual RESULT RemoveNotify(INotify* listener) = 0;
    // hotSpotX/Y: where the item was grabbed, as a fraction of the item.
    virtual RESULT MediaMoveBegin(const UUID& elementId, uint32_t area, float hotSpotX, float hotSpotY) = 0;
    virtual RESULT MediaMoveInProgress(const UUID& elementId, uint32_t area, float x, float y) = 0;
    virtual RESULT MediaMoveComplete(const UUID& elementId, uint32_t area) = 0;
    virtual RESULT MediaMoveArea(const std::vector<UUID>& elementIds, uint32_t area) = 0;
    virtual RESULT EnableFullScreenPreview(const UUID& elementId) = 0;
    // oneWay: return as soon as the request is written.
    virtual RESULT DisableFullScreenPreview(bool oneWay) = 0;
    virtual RESULT SetLayoutMode(uint8_t mode) = 0;
    virtual RESULT PresentMediaElement(const UUID& elementId) = 0;
    virtual RESULT ScaleMediaElement(const UUID& elementId, float scaleX, float scaleY, bool flag) = 0;
};

// The display's media-layout interface, also the id of its calls back.
extern const UUID IID_MEDIA_LAYOUT;

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
