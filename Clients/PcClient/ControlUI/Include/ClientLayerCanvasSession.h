#pragma once

#include "CriticalSection.h"
#include "IMediaCanvasSession.h"

namespace tavrelo {
namespace vantorra {
namespace client {

class MediaController;
class PresenceManager;
class Publisher;

// The canvas's session on the client layer's components: every call takes
// the connection lock (re-entrant, so a caller may already hold it) and
// reaches the components only while a session is attached. The session
// logic attaches them at session start and detaches them at its end, both
// under the same lock, under which the client layer also tears the session
// down; so the plain pointers never outlive their components, and no
// reference is dropped here while the lock is held.
class ClientLayerCanvasSession : public IMediaCanvasSession {
public:
    explicit ClientLayerCanvasSession(CriticalSection& connectionLock) : m_lock(connectionLock) {}

    void Attach(MediaController* media, Publisher* publisher, PresenceManager* presence);
    void Detach();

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
    // Runs call on the media controller under the lock; RESULT_FAIL outside
    // a session.
    template <class Call>
    RESULT WithMedia(Call&& call);

    CriticalSection& m_lock;
    // Under m_lock.
    MediaController* m_media = nullptr;
    Publisher* m_publisher = nullptr;
    PresenceManager* m_presence = nullptr;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
