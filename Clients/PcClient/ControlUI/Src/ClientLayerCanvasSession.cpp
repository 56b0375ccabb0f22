/*
 * Runs canvas requests against the ClientLayer singleton while holding its ConnectionLock. Guarded
 * takes the lock and checks the connection, WithMedia adds the lookup of the media controller, and
 * the public methods hand a lambda to one of the two. The managers are looked up afresh in each
 * call, so no pointer to them is kept once the lock is released. A missing connection or manager
 * comes back as RESULT_NOT_CONNECTED; otherwise the caller gets the result of the manager it
 * reached.
 */
#include "ClientLayerCanvasSession.h"

#include "ClientLayer.h"
#include "CriticalSectionLock.h"
#include "MediaController.h"
#include "PresenceManager.h"
#include "Publisher.h"

namespace tavrelo {
namespace vantorra {
namespace client {

template <class Call>
RESULT ClientLayerCanvasSession::Guarded(Call&& call)
{
    ClientLayer* layer = ClientLayer::GetInstance();
    CriticalSectionLock lock(layer->ConnectionLock);
    // The return value is computed before the lock's destructor runs, so call runs wholly under
    // the lock. Without a connection it does not run at all, and the caller's out parameters stay
    // as they were.
    return layer->IsConnected() ? call(*layer) : RESULT_NOT_CONNECTED;
}

// A null controller counts as not connected, even while IsConnected is true. The pointer is valid
// for call only under the lock, so call must not store it for later.
template <class Call>
RESULT ClientLayerCanvasSession::WithMedia(Call&& call)
{
    return Guarded([&](ClientLayer& layer) {
        MediaController* media = layer.GetMediaController();
        return media != nullptr ? call(media) : RESULT_NOT_CONNECTED;
    });
}

// The lock is released before the answer reaches the caller, so it may be out of date by then. The
// other methods check again for themselves and need no call to this one first.
bool ClientLayerCanvasSession::IsConnected()
{
    return Guarded([](ClientLayer&) { return RESULT_OK; }) == RESULT_OK;
}

RESULT ClientLayerCanvasSession::GetMediaPos(const UUID& id, bool bucket, MediaGeometry::Layout* layout)
{
    return WithMedia([&](MediaController* media) {
        // The controller writes straight into the fields of layout, which must not be null. Check
        // the result before reading them: when not connected, none of them is set.
        return media->GetMediaPos(id, &layout->area, &layout->x1, &layout->y1, &layout->x2, &layout->y2, &layout->order,
                                  bucket);
    });
}

RESULT ClientLayerCanvasSession::MediaDragBegin(const UUID& id, int32_t area, float hotSpotX, float hotSpotY)
{
    return WithMedia([&](MediaController* media) { return media->MediaDragBegin(id, area, hotSpotX, hotSpotY); });
}

RESULT ClientLayerCanvasSession::MediaDrag(const UUID& id, int32_t area, float x, float y)
{
    return WithMedia([&](MediaController* media) { return media->MediaDrag(id, area, x, y); });
}

RESULT ClientLayerCanvasSession::MediaDragComplete(const UUID& id, int32_t area)
{
    return WithMedia([&](MediaController* media) { return media->MediaDragComplete(id, area); });
}

RESULT ClientLayerCanvasSession::MoveMediaOnScreen(const UUID& id)
{
    return WithMedia([&](MediaController* media) { return media->MoveMediaOnScreen(id); });
}

RESULT ClientLayerCanvasSession::MoveMediaOffScreen(const UUID& id)
{
    return WithMedia([&](MediaController* media) { return media->MoveMediaOffScreen(id); });
}

RESULT ClientLayerCanvasSession::GetMediaStackElements(const UUID& stackId, std::vector<UUID>* elementIds)
{
    return WithMedia([&](MediaController* media) { return media->GetMediaStackElements(stackId, elementIds); });
}

RESULT ClientLayerCanvasSession::GetMediaIsInStack(const UUID& id, bool* inStack)
{
    // Only receives the stack's id, which the controller's call hands out along with the flag; it
    // is dropped on return.
    UUID stackId;
    return WithMedia([&](MediaController* media) { return media->GetMediaIsInStack(id, inStack, &stackId); });
}

RESULT ClientLayerCanvasSession::AddToMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds,
                                                 const UUID& afterElementId)
{
    return WithMedia(
        [&](MediaController* media) { return media->AddToMediaStack(stackId, elementIds, afterElementId); });
}

RESULT ClientLayerCanvasSession::RemoveFromMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds)
{
    return WithMedia([&](MediaController* media) { return media->RemoveFromMediaStack(stackId, elementIds); });
}

RESULT ClientLayerCanvasSession::ReorderMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds,
                                                   const UUID& afterElementId)
{
    return WithMedia(
        [&](MediaController* media) { return media->ReorderMediaStack(stackId, elementIds, afterElementId); });
}

RESULT ClientLayerCanvasSession::SetMediaStackFocusElement(const UUID& stackId, const UUID& elementId)
{
    return WithMedia([&](MediaController* media) { return media->SetMediaStackFocusElement(stackId, elementId); });
}

RESULT ClientLayerCanvasSession::CreateMediaStack(UUID* stackId)
{
    return Guarded([&](ClientLayer& layer) {
        // Both must exist: the new stack is filled through the media
        // controller.
        Publisher* publisher = layer.GetPublisher();
        // Checked before anything is created, under the same lock. Filling the stack is a separate
        // call that locks and checks again, so it can still fail with RESULT_NOT_CONNECTED after
        // this one succeeded.
        if (publisher == nullptr || layer.GetMediaController() == nullptr) {
            return RESULT_NOT_CONNECTED;
        }
        return publisher->CreateMediaStack(true, stackId);
    });
}

RESULT ClientLayerCanvasSession::Unpublish(const UUID& id)
{
    // Uses Guarded rather than WithMedia, so a missing media controller does not stop an
    // unpublish.
    return Guarded([&](ClientLayer& layer) {
        Publisher* publisher = layer.GetPublisher();
        return publisher != nullptr ? publisher->Unpublish(id) : RESULT_NOT_CONNECTED;
    });
}

RESULT ClientLayerCanvasSession::GetUserMedia(const UUID& userId, std::vector<UUID>* elementIds)
{
    return Guarded([&](ClientLayer& layer) {
        PresenceManager* presence = layer.GetPresenceManager();
        return presence != nullptr ? presence->GetUserMedia({userId}, elementIds) : RESULT_NOT_CONNECTED;
    });
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
