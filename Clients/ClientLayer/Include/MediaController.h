#pragma once

#include "CriticalSection.h"
#include "IMediaLayout.h"
#include "IMediaManager.h"
#include "IPlaybackControl.h"
#include "IRefCountImpl.h"
#include "ObserverSet.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class SDKListener;
class ThumbnailSubscriber;

// The session's model of what is posted on the display: every element and
// stack with its owner, media type, layout and thumbnail, a stack's members
// and focus, the display's aspect ratio and the on-screen layout mode. The
// model follows the media manager's and the layout's notifications, which
// the SDK listener delivers on its thread; the user interface's commands
// pass through to the SDK and change nothing here until the display
// reports them back.
//
// One re-entrant lock, the model lock, guards the model. A new element's
// thumbnails are asked for on a thread of the controller's own, so that
// neither the events behind it nor the queries wait for the display; the
// flip, video and move-all commands hold the lock across their remote calls
// (up to 5 s each). No observer is ever called with it held. A second lock,
// the delivery lock, keeps each event's change and its notifications
// together against AddNotify's snapshot and replay, so that every observer
// sees each change exactly once and in order.
//
// Areas: 0 on screen, 1 off screen, 2 not placed, 3 in a stack; other values
// are kept as the display sends them. Positions are fractions of the area,
// y upwards from the bottom edge.
class MediaController : public IMediaLayout::INotify, public IMediaManager::INotify, public virtual IRefCountImpl {
public:
    // What one session keeps at most of what the display reports; beyond,
    // new ids are refused (logged once a kind). Far above any real session.
    static constexpr size_t kMaxMediaItems = 4096;  // elements and stacks
    static constexpr size_t kMaxPendingPosts = 256;
    // The pixels of every thumbnail kept, together. Thumbnails are kept at
    // the size they come in while they fit; once they would not (or a
    // thumbnail of that size for every element would not), every one is
    // kept smaller, of its own aspect, so that each element and pending
    // post has an equal share with room for an eighth more of them. One
    // made smaller before is halved until it fits the share again, so a
    // picture keeps between a quarter of its share and all of it.
    static constexpr size_t kMaxThumbnailBytes = size_t(256) << 20;

    // The user interface's observer. Called on the SDK listener's thread
    // (for the replay of AddNotify, on the caller's), never with the model
    // lock held: queries and commands from any thread proceed meanwhile. An
    // observer must not wait for another thread that adds an observer to the
    // controller, nor release the controller's last reference.
    class INotify {
    public:
        virtual void OnMediaAdded(const UUID& elementId, const UUID& mediaType, const UUID& ownerId) = 0;
        // ownerId is nil when the model did not hold the element.
        virtual void OnMediaRemoved(const UUID& elementId, const UUID& ownerId) = 0;
        // Read the pixels with ShareThumbnail (or a copy with GetThumbnail).
        virtual void OnThumbnail(const UUID& elementId) = 0;
        virtual void OnPlaybackEvent(const UUID& elementId, const IMediaManager::PlaybackEventStruct& event) = 0;
        // Never raised.
        virtual void OnReserved(void* reserved) = 0;
        // Read the positions with GetMediaPos.
        virtual void OnLayoutChange() = 0;
        virtual void OnDisplayAspectRatioChange(float aspectRatio) = 0;
        virtual void OnEnableFullScreenPreview(const UUID& elementId) = 0;
        virtual void OnDisableFullScreenPreview() = 0;
        // Raised before the item's new layout is stored: GetMediaPos still
        // reads the old one.
        virtual void OnMediaAreaChange(const UUID& id, int32_t area) = 0;
        virtual void OnMediaStackCreated(const UUID& stackId, const UUID& ownerId) = 0;
        virtual void OnMediaStackDestroyed(const UUID& stackId) = 0;
        virtual void OnAddToMediaStack(const UUID& stackId, const UUID& elementId) = 0;
        virtual void OnRemoveFromMediaStack(const UUID& stackId, const UUID& elementId) = 0;
        virtual void OnReorderMediaStack(const UUID& stackId, const std::vector<UUID>& members) = 0;
        // elementId is nil when the stack has no member left.
        virtual void OnSetMediaStackFocusElement(const UUID& stackId, const UUID& elementId) = 0;

    protected:
        virtual ~INotify() = default;
    };

    // A new controller, not initialised, holding a reference to each object;
    // *out then holds the only reference to it.
    static RESULT CreateInstance(SDKListener* sdkListener, IMediaLayout* mediaLayout, IMediaManager* mediaManager,
                                 RefHolder<MediaController>* out);

    // Registers with the SDK listener for layout and then media
    // notifications; must come before the listener starts listening.
    RESULT Initialize();

    // Adding replays the model to the new observer alone, on the caller's
    // thread: the aspect ratio once the display has reported one, the
    // stacks, then each element with its thumbnail and stack, then one
    // layout change. Events wait for the replay, so the observer gets every
    // later change once, after it. Adding one that is registered already
    // does nothing. Removing waits for a delivery to it that runs on another
    // thread.
    RESULT AddNotify(INotify* notify);
    RESULT RemoveNotify(INotify* notify);

    // Layout commands: the layout's result, unchanged.
    RESULT MediaDragBegin(const UUID& id, int32_t area, float hotSpotX, float hotSpotY);
    RESULT MediaDrag(const UUID& id, int32_t area, float x, float y);
    RESULT MediaDragComplete(const UUID& id, int32_t area);
    RESULT MoveMediaOnScreen(const UUID& id);
    RESULT MoveMediaOffScreen(const UUID& id);
    RESULT EnableMediaQuickview(const UUID& elementId);
    RESULT DisableMediaQuickview();
    RESULT PresentMedia(const UUID& elementId);
    RESULT ScaleMediaRelative(const UUID& elementId, float factor);
    RESULT SetOsaLayoutMode(int32_t mode);
    // All media of one user (everybody's for nil) in one move: elements
    // outside stacks not already there, and stacks whose members are all
    // that user's.
    RESULT MoveAllOnScreen(const UUID& ownerId);
    RESULT MoveAllOffScreen(const UUID& ownerId);

    // Stack commands: the media manager's result, unchanged.
    RESULT AddToMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds, const UUID& afterElementId);
    RESULT RemoveFromMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds);
    RESULT ReorderMediaStack(const UUID& stackId, const std::vector<UUID>& elementIds, const UUID& afterElementId);
    RESULT SetMediaStackFocusElement(const UUID& stackId, const UUID& elementId);

    // Turns over whether the display shows the element's metadata side (on
    // when the current state cannot be read).
    RESULT FlipMedia(const UUID& elementId);

    // Video commands: RESULT_INVALID_ARG for an element without playback
    // control (only videos this client serves have one).
    RESULT PlayVideo(const UUID& elementId);
    RESULT PauseVideo(const UUID& elementId);
    RESULT SeekVideo(const UUID& elementId, uint32_t positionSeconds);
    RESULT SetVideoLoop(const UUID& elementId, bool enabled);
    RESULT SetVideoMute(const UUID& elementId, bool muted);
    RESULT SetVideoVolume(const UUID& elementId, float volume);

    // Forgets every element and stack; pending posts, playback controls and
    // observers stay, and nobody is told.
    RESULT ClearAllMediaItems();

    // Queries; they never call the SDK.
    // Always 0; *stackId is written only when the item is in a stack.
    RESULT GetMediaIsInStack(const UUID& id, bool* inStack, UUID* stackId);
    // The off-screen rectangle when it is wanted or the item is off screen,
    // else the on-screen one. RESULT_FAIL for an id the model does not hold.
    RESULT GetMediaPos(const UUID& id, int32_t* area, float* left, float* top, float* right, float* bottom,
                       float* listIndex, bool offScreenWanted);
    // Appends the members in order; RESULT_INVALID_ARG when id is no stack.
    RESULT GetMediaStackElements(const UUID& stackId, std::vector<UUID>* elementIds);
    RESULT GetOsaLayoutMode(int32_t* mode);
    // A malloc'd copy of the RGBA pixels (also of a post that awaits
    // approval), which the caller frees; 0 bytes when the item has no
    // thumbnail. RESULT_FAIL for an unknown id.
    RESULT GetThumbnail(const UUID& id, int32_t* width, int32_t* height, int32_t* byteCount, uint8_t** pixels);
    // The thumbnail's own block with its size, shared rather than copied:
    // a block kept is never written again (a newer thumbnail comes in a
    // block of its own), so the scene shows it as it is. Its pixels are
    // BGRA (the 32-bit word 0xAARRGGBB of this little-endian machine), which
    // the scene draws from without a converted copy. RESULT_FAIL for an
    // unknown id; no block and 0 x 0 when the item has no thumbnail.
    RESULT ShareThumbnail(const UUID& id, uint32_t* width, uint32_t* height, RefHolder<RefCountedBuffer>* pixels);
    // Elements and stacks, not pending posts.
    RESULT GetTotalMediaCount(uint32_t* count);

    // IMediaLayout::INotify
    void OnMediaLayoutChange(int32_t layoutMode,
                             const std::vector<IMediaLayout::MediaElementLayoutStruct>& layout) override;
    void OnDisplayAspectRatioChange(float aspectRatio) override;
    void OnEnableFullScreenPreview(const UUID& elementId) override;
    void OnDisableFullScreenPreview() override;

    // IMediaManager::INotify
    void OnMediaElementCreated(const UUID& elementId, const UUID& ownerId, const UUID& mediaType,
                               bool onScreen) override;
    void OnMediaElementDestroyed(const UUID& elementId, const UUID& ownerId) override;
    void OnMediaStackCreated(const UUID& stackId, const UUID& ownerId, bool onScreen) override;
    void OnMediaStackDestroyed(const UUID& stackId, const UUID& secondId, bool flag) override;
    void OnAddToMediaStack(const UUID& stackId, const UUID& secondId, const std::vector<UUID>& elementIds,
                           const UUID& afterElementId) override;
    void OnReorderMediaStack(const UUID& stackId, const UUID& secondId, const std::vector<UUID>& elementIds,
                             const UUID& afterElementId) override;
    void OnRemoveFromMediaStack(const UUID& stackId, const UUID& secondId,
                                const std::vector<UUID>& elementIds) override;
    void OnSetMediaStackFocusElement(const UUID& stackId, const UUID& secondId, const UUID& elementId) override;
    void OnMediaElementApprovalRequest(const UUID& elementId,
                                       const IMediaManager::ApprovalRequestStruct& request) override;
    void OnMediaElementApprovalRequestCancelled(const UUID& elementId) override;
    void OnMediaElementApprovalRequestResult(const UUID& elementId, bool approved, const std::string& text) override;
    // On the media manager's decoder's thread: the picture the model keeps
    // of a thumbnail, made straight from the decoded pixels (scaled to the
    // model's share, in the scene's order), which OnThumbnail then keeps as
    // it is; null for an element without a record or without memory.
    RefCountedBuffer* MakeThumbnail(const UUID& elementId, uint32_t width, uint32_t height, const uint8_t* pixels,
                                    uint32_t* madeWidth, uint32_t* madeHeight) override;
    // RGBA pixels, or a picture MakeThumbnail made.
    void OnThumbnail(const UUID& elementId, uint32_t width, uint32_t height, RefCountedBuffer* pixels) override;
    void OnPlaybackEvent(const UUID& elementId, const IMediaManager::PlaybackEventStruct* event) override;

protected:
    // Never on the SDK listener's thread: it waits for that thread.
    ~MediaController() override;

private:
    // One element or stack; a pending post uses only the thumbnail.
    struct MediaRecord {
        IMediaLayout::MediaElementLayoutStruct layout;
        UUID owner;
        bool inStack = false;
        UUID stackId;
        uint32_t thumbnailWidth = 0;
        uint32_t thumbnailHeight = 0;
        // width x height x 4 BGRA bytes (see ShareThumbnail), top row first,
        // in a block of that size that nobody writes any more; none without a
        // thumbnail.
        RefHolder<RefCountedBuffer> thumbnail;
        // Scaled from the display's size once: made smaller again, it is
        // only halved, which keeps its colours.
        bool thumbnailScaled = false;
        bool isStack = false;
        std::vector<UUID> members;  // a stack's, in the display's order
        UUID focus;
        UUID mediaType;

        uint64_t ThumbnailBytes() const { return thumbnail ? uint64_t{4} * thumbnailWidth * thumbnailHeight : 0; }
    };
    using MediaMap = std::map<UUID, MediaRecord>;

    // Notifications gathered under the model lock, each with copies of the
    // values it carries, delivered once the lock is released.
    using Notifications = std::vector<std::function<void(INotify*)>>;

    MediaController(SDKListener* sdkListener, IMediaLayout* mediaLayout, IMediaManager* mediaManager);

    static MediaRecord NewRecord(const UUID& id, const UUID& ownerId, bool onScreen);
    // Under the model lock. The stack record, or null when id is no stack.
    MediaRecord* FindStack(const UUID& id);
    // Under the model lock. The item's record, else that of the post
    // awaiting approval; null when neither map holds the id.
    MediaRecord* FindPicture(const UUID& id);
    // Under the model lock: takes the stack and its members' marks out of
    // the model, adding what the observers are to be told to out.
    void DestroyStack(const UUID& stackId, Notifications& out);
    // Under the model lock: OnMediaElementCreated for an element the model
    // does not hold.
    void AddElement(const UUID& elementId, const UUID& ownerId, const UUID& mediaType, bool onScreen,
                    Notifications& out);
    // Under the model lock: keeps the element's playback control when it is
    // a video that the media manager grants one for.
    bool AcquirePlaybackControl(const UUID& elementId, const UUID& mediaType);
    RESULT MoveAll(const UUID& ownerId, uint32_t area);
    template <class Call>
    RESULT WithPlaybackControl(const UUID& elementId, Call&& call);
    // Under the model lock: the records that may hold a thumbnail.
    size_t PictureHolders() const;
    // Under the model lock: the share of each thumbnail for the holders
    // there are now and an eighth more, when that is lower.
    void LowerPictureShare();
    // Under the model lock: lowers the share and shrinks every kept
    // thumbnail above it but `except`'s, adding the elements whose
    // thumbnail changed to out. One kept at the display's size is scaled
    // to the share; one scaled before is halved until it fits, so that a
    // picture goes through the scaler's rounding once however often the
    // share is lowered.
    void ShrinkPictures(const MediaRecord* except, Notifications& out);
    // Under the model lock: the record's thumbnail within the share, as
    // ShrinkPictures makes it; false when it cannot be made so.
    bool ShrinkPicture(MediaRecord& record);
    // Under the model lock: drops the record's thumbnail, counting its bytes
    // out.
    void ForgetPicture(MediaRecord& record);
    // Under the delivery lock, without the model lock: each notification in
    // turn to every observer, in ascending pointer order.
    void Deliver(const Notifications& notifications);

    // Set once by the constructor; the commands use them without the lock.
    RefHolder<SDKListener> m_sdkListener;
    RefHolder<IMediaLayout> m_mediaLayout;
    RefHolder<IMediaManager> m_mediaManager;
    // Asks for the thumbnails of the elements that come.
    std::unique_ptr<ThumbnailSubscriber> m_subscriber;
    // Its own lock keeps deliveries outside the model lock safe against
    // observers coming and going.
    ObserverSet<INotify> m_observers;
    // Taken before the model lock and held while an event changes the model
    // and delivers, and while AddNotify takes its snapshot and replays it.
    // Re-entrant, so that an observer may add another from its callback.
    CriticalSection m_deliveryLock;
    // Under m_deliveryLock: observers added during the current delivery.
    // Their replay already holds the rest of it.
    std::vector<INotify*> m_joinedDuringDelivery;
    CriticalSection m_lock;
    // Everything below: under m_lock.
    bool m_initialized = false;
    float m_aspectRatio = 1.0f;
    // A ratio is replayed only once the display has reported it: the screen
    // keeps its own default until then.
    bool m_aspectRatioReported = false;
    MediaMap m_media;
    MediaMap m_pending;
    // The bytes of every thumbnail the two maps keep.
    size_t m_pictureBytes = 0;
    // The largest thumbnail kept: the whole budget until that is too little
    // for them all, then each holder's share at the time.
    size_t m_pictureShare = kMaxThumbnailBytes;
    std::map<UUID, RefHolder<IPlaybackControl>> m_playback;
    int32_t m_layoutMode = 0;
    bool m_mediaRefusalLogged = false;
    bool m_pendingRefusalLogged = false;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
