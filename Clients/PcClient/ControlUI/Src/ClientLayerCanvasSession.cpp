#include "ClientLayerCanvasSession.h"

#include "CriticalSectionLock.h"
#include "MediaController.h"
#include "PresenceManager.h"
#include "Publisher.h"

namespace tavrelo {
namespace vantorra {
namespace client {

void ClientLayerCanvasSession::Attach(MediaController* media, Publisher* publisher, PresenceManager* presence)
{
    CriticalSectionLock lock(m_lock);
    m_media = media;
    m_publisher = publisher;
    m_presence = presence;
}

void ClientLayerCanvasSession::Detach()
{
    Attach(nullptr, nullptr, nullptr);
}

bool ClientLayerCanvasSession::IsConnected()
{
    CriticalSectionLock lock(m_lock);
    return m_media != nullptr;
}

template <class Call>
RESULT ClientLayerCanvasSession::WithMedia(Call&& call)
{
    CriticalSectionLock lock(m_lock);
    return m_media != nullptr ? call(m_media) : RESULT_FAIL;
}

RESULT ClientLayerCanvasSession::GetMediaPos(const UUID& id, bool bucket, MediaGeometry::Layout* layout)
{
    return WithMedia([&](MediaController* media) {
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
    CriticalSectionLock lock(m_lock);
    // Both must exist: the stack is filled through the media controller.
    if (m_publisher == nullptr || m_media == nullptr) {
        return RESULT_FAIL;
    }
    return m_publisher->CreateMediaStack(true, stackId);
}

RESULT ClientLayerCanvasSession::Unpublish(const UUID& id)
{
    CriticalSectionLock lock(m_lock);
    return m_publisher != nullptr ? m_publisher->Unpublish(id) : RESULT_FAIL;
}

RESULT ClientLayerCanvasSession::GetUserMedia(const UUID& userId, std::vector<UUID>* elementIds)
{
    CriticalSectionLock lock(m_lock);
    return m_presence != nullptr ? m_presence->GetUserMedia({userId}, elementIds) : RESULT_FAIL;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
