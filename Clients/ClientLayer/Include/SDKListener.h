#pragma once

#include "ComponentThread.h"
#include "IConnection.h"
#include "IMediaLayout.h"
#include "IMediaManager.h"
#include "IRefCountImpl.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The client layer's one receiver of a connection's session notifications:
// the connection's, the media layout's and the media manager's. Each
// notification is moved onto the listener's own thread and handed there to
// the observers registered with it (the session's components), in the
// order the notifications arrived.
//
// It is registered with the connection for its whole life. It attaches to
// the media manager and the media layout with StartListening, once the
// session is up, and detaches with StopListening. While detached, only
// the layout notifications, the audio states, session-key changes and user
// connections are delivered (a user's disconnection only updates the list
// of known users); everything else is dropped.
//
// Observers are called on the listener's thread. They may post to any
// component but must not call RemoveNotify or StartListening here: both
// wait for the thread that is calling them.
//
// At most kMaxQueuedNotifications wait for the thread. A display that gets
// further ahead than that is dropped as a lost connection, and what waits is
// not delivered: the session ends instead of going on with a model that
// missed notifications.
//
// Thumbnails never end a session: of each element only the latest waits (a
// newer one takes the place of the one queued), and while the pixels that
// wait exceed kMaxQueuedThumbnailBytes the thread that brings the next one
// (the media manager's decoder) is held back until the listener catches up.
class SDKListener : public IConnection::INotify,
                    public IMediaLayout::INotify,
                    public IMediaManager::INotify,
                    public ComponentThread,
                    public virtual IRefCountImpl {
public:
    // RESULT_INVALID_ARG for a null out or connection; otherwise a running
    // listener registered with the connection, with one reference.
    static RESULT CreateInstance(SDKListener** out, IConnection* connection);

    // Refused with RESULT_ALREADY_INITIALIZED while listening, so that the
    // session's components register first. The observer is in the set once
    // the posted call has run. RESULT_INVALID_ARG for null.
    RESULT AddNotify(IConnection::INotify* notify);
    RESULT AddNotify(IMediaLayout::INotify* notify);
    RESULT AddNotify(IMediaManager::INotify* notify);
    // Waits until the observer has left its set and no delivery to it runs;
    // RESULT_WAIT_FAILED when the wait fails (on the listener's thread).
    RESULT RemoveNotify(IConnection::INotify* notify);
    RESULT RemoveNotify(IMediaLayout::INotify* notify);
    RESULT RemoveNotify(IMediaManager::INotify* notify);
    // The media observer whose MakeThumbnail makes each thumbnail's picture,
    // on the media manager's decoder's thread; its OnThumbnail and the other
    // media observers' then bring that picture. Null: none. Returns once no
    // call to the one before runs.
    void SetThumbnailMaker(IMediaManager::INotify* maker);

    // Replays the users known so far to the connection observers, then
    // registers with the media manager and the media layout, and waits for
    // it. A refused registration is logged and leaves the listener not
    // listening; the result is still 0 (RESULT_WAIT_FAILED when the wait
    // fails). RESULT_ALREADY_INITIALIZED while listening, RESULT_INVALID_ARG
    // for a null argument.
    RESULT StartListening(IMediaManager* mediaManager, IMediaLayout* mediaLayout);
    // Unregisters and lets go of the media manager and the layout, without
    // waiting. Notifications still queued are not delivered: the stop comes
    // next, not behind them. RESULT_NOT_INITIALIZED while not listening; a
    // lost connection has ended listening already.
    RESULT StopListening();

    // IConnection::INotify
    void OnConnectionLost() override;
    void OnConnectionClosedByUser(const std::string& text) override;
    void OnSessionKeyChange(bool changed) override;
    void OnUserConnect(const IConnection::UserInfoStruct& user) override;
    void OnUserDisconnect(const UUID& userId) override;
    void OnRemoteViewEnabledChange(bool enabled) override;
    void OnAuthenticationModeChange(uint32_t mode) override;
    void OnUserTypeChange(const UUID& userId, const uint32_t& newType, const UUID& secondId) override;
    void OnUserDisplayNameChange(const UUID& userId, const std::string& name) override;
    void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& user) override;
    void OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId) override;
    void OnUserConnectApprovalRequestCancelled(const UUID& userId) override;
    void OnUserAudioActiveChanged(const UUID& userId, bool active) override;

    // IMediaLayout::INotify
    void OnMediaLayoutChange(int32_t layoutMode,
                             const std::vector<IMediaLayout::MediaElementLayoutStruct>& layout) override;
    void OnDisplayAspectRatioChange(float aspectRatio) override;
    void OnEnableFullScreenPreview(const UUID& elementId) override;
    void OnDisableFullScreenPreview() override;

    // IMediaManager::INotify
    void OnMediaElementCreated(const UUID& elementId, const UUID& userId, const UUID& mediaType, bool placed) override;
    void OnMediaElementDestroyed(const UUID& elementId, const UUID& userId) override;
    void OnMediaStackCreated(const UUID& stackId, const UUID& userId, bool placed) override;
    void OnMediaStackDestroyed(const UUID& stackId, const UUID& userId, bool flag) override;
    void OnAddToMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds,
                           const UUID& afterElementId) override;
    void OnReorderMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds,
                             const UUID& afterElementId) override;
    void OnRemoveFromMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds) override;
    void OnSetMediaStackFocusElement(const UUID& stackId, const UUID& userId, const UUID& elementId) override;
    void OnMediaElementApprovalRequest(const UUID& elementId,
                                       const IMediaManager::ApprovalRequestStruct& request) override;
    void OnMediaElementApprovalRequestCancelled(const UUID& elementId) override;
    void OnMediaElementApprovalRequestResult(const UUID& elementId, bool approved, const std::string& text) override;
    void OnMediaElementMoved(const UUID& first, const UUID& second) override;
    // The buffer is kept until the posted notification has run or has been
    // discarded, or until a newer thumbnail of the element replaces it. Waits
    // while the thumbnails that wait hold kMaxQueuedThumbnailBytes or more
    // (never on the listener's thread, and not while the listener lets go
    // of the media manager: the thumbnail is dropped then).
    // Asks the thumbnail maker, if any, on the caller's thread.
    RefCountedBuffer* MakeThumbnail(const UUID& elementId, uint32_t width, uint32_t height, const uint8_t* pixels,
                                    uint32_t* madeWidth, uint32_t* madeHeight) override;
    void OnThumbnail(const UUID& elementId, uint32_t width, uint32_t height, RefCountedBuffer* pixels) override;
    void OnPlaybackEvent(const UUID& elementId, const IMediaManager::PlaybackEventStruct* event) override;
    // Empty filter texts are replaced by the default ones before delivery.
    void OnSupportedPostTypesChange(const std::set<int32_t>& postTypes, const std::string& allFilesFilter,
                                    const std::string& imageFilter, const std::string& videoFilter) override;
    // Never raised; nothing is forwarded.
    void OnMediaObstructed(const UUID& elementId) override;
    void OnAudioSharingStateChanged(bool sharing) override;
    void OnBuiltInAudioChanged(bool builtIn) override;
    void OnServedVideoCutShort(const UUID& elementId) override;

    // Counted against the display's elements, not the model's: a join
    // queues a creation for each element and stack the display holds (those
    // past the model's 4,096 too, which it then refuses) and one thumbnail
    // for each element the model asked for (its 4,096 and 256 posts
    // awaiting approval at most). So a display of up to 16,384 - 4,096 -
    // 256 = 12,032 elements and stacks, three times what the model keeps,
    // may report them all at once ahead of the listener.
    static constexpr uint32_t kMaxQueuedNotifications = 16384;
    // The pixels of the thumbnails that wait, one per element at most; a
    // single thumbnail above it still gets through alone.
    static constexpr uint64_t kMaxQueuedThumbnailBytes = uint64_t{256} << 20;

    // The file-dialog filters delivered in place of empty ones.
    static const char DEFAULT_ALL_FILES_FILTER[];
    static const char DEFAULT_IMAGE_FILTER[];
    static const char DEFAULT_VIDEO_FILTER[];

protected:
    ~SDKListener() override;

    RESULT HandleCall(uint16_t opcode, IDataStream* request, IDataStream* reply) override;

private:
    explicit SDKListener(IConnection* connection);

    // Whether the media manager and the layout are both held.
    bool Attached() const { return m_mediaManager && m_mediaLayout; }
    RESULT AddObserver(uint16_t opcode, const void* notify);
    RESULT RemoveObserver(uint16_t opcode, const void* notify);
    // Posts one notification whose arguments `write` puts into the call;
    // false when it was not posted.
    template <class Write>
    bool PostNotification(uint16_t opcode, Write&& write);
    // The queue is full: the display is dropped.
    void OnQueueFull();
    RESULT HandleStartListening(IDataStream* request);
    // Unregisters from and lets go of the media manager and the layout.
    void Detach();
    // The element's waiting thumbnail, taken out of the queue's side table.
    struct WaitingThumbnail {
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t bytes = 0;
        RefHolder<RefCountedBuffer> pixels;
        // False when the element had none waiting.
        bool present = false;
    };
    WaitingThumbnail TakeThumbnail(const UUID& elementId);

    RefHolder<IConnection> m_connection;
    // Touched by the handlers and, once the thread has stopped, by the
    // destructor.
    RefHolder<IMediaManager> m_mediaManager;
    RefHolder<IMediaLayout> m_mediaLayout;
    // Registered with the held media manager and layout. A failed
    // registration counts too: their sets keep the listener whatever the
    // display answered.
    bool m_managerRegistered = false;
    bool m_layoutRegistered = false;
    std::set<IConnection::INotify*> m_connectionObservers;
    std::set<IMediaLayout::INotify*> m_layoutObservers;
    std::set<IMediaManager::INotify*> m_mediaObservers;
    std::vector<IConnection::UserInfoStruct> m_knownUsers;
    // Read by callers on their own threads.
    std::atomic<bool> m_listening{false};
    // Stops posted and not yet run, the listener's end counted as one: the
    // notifications ahead of them belong to a session that is ending.
    std::atomic<uint32_t> m_stopsAhead{0};
    // Set once the queue was full: nothing queued is delivered any more.
    std::atomic<bool> m_overflowed{false};
    // Each element's thumbnail that waits for the thread, posted as one
    // item that carries only the element's id. Its bytes count from its
    // entry until its item runs; a post that fails takes the entry out
    // again. The lock is never held across a call out.
    std::mutex m_thumbnailLock;
    std::condition_variable m_thumbnailRoom;
    std::map<UUID, WaitingThumbnail> m_waitingThumbnails;
    uint64_t m_waitingThumbnailBytes = 0;
    // Set by Detach while it unregisters from the media manager, whose
    // decoder may be held back here: what it brings meanwhile is dropped.
    bool m_detaching = false;
    // The thumbnail maker, and the calls to it that run.
    std::mutex m_makerLock;
    std::condition_variable m_makerIdle;
    IMediaManager::INotify* m_maker = nullptr;
    int m_makersRunning = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
