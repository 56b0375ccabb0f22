#pragma once

#include "IFrameProvider.h"
#include "IMediaControl.h"
#include "IRefCount.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class IConnection;
class IPlaybackControl;

// The client's side of the display's media service for one connection:
// posting and removing media elements, stacks, approval, attributes,
// thumbnails, obstruction, encodings and the computer's audio.
class IMediaManager : public virtual IRefCount {
public:
    // A post of another user that waits for a moderator.
    struct ApprovalRequestStruct {
        std::string displayName;
        // Handed on as the display sends them; nothing here reads them.
        uint32_t first = 0;
        uint32_t second = 0;
        uint32_t third = 0;
    };

    // One playback event of a video element, byte for byte as the display
    // sends it (little-endian). Flags say which fields hold a value. The
    // one-byte switches stay bytes: the display may send any value there.
    struct PlaybackEventStruct {
        uint32_t flags = 0;
        int32_t totalTimeSeconds = 0;
        int32_t positionSeconds = 0;
        uint8_t unused1[4] = {};
        uint8_t loopEnabled = 0;
        uint8_t padding1[3] = {};
        int32_t playState = 0;  // 0 playing, 1 paused
        uint8_t muteEnabled = 0;
        uint8_t padding2[3] = {};
        float volume = 0.0f;
        uint32_t errorCode = 0;  // 0 to 6
        uint8_t unused2[8] = {};
    };

    static constexpr uint32_t PLAYBACK_ERROR = 0x1;
    static constexpr uint32_t PLAYBACK_TOTAL_TIME = 0x2;
    static constexpr uint32_t PLAYBACK_POSITION = 0x4;
    static constexpr uint32_t PLAYBACK_LOOP = 0x10;
    static constexpr uint32_t PLAYBACK_PLAY_STATE = 0x20;
    static constexpr uint32_t PLAYBACK_MUTE = 0x40;
    static constexpr uint32_t PLAYBACK_VOLUME = 0x80;
    // A position event that completes a seek.
    static constexpr uint32_t PLAYBACK_SEEK_DONE = 0x400;

    // An encoding the display accepts for live frames; larger priority first.
    struct EncodingStruct {
        UUID mediaType;
        uint32_t priority = 0;
    };

    // The manager's listener. Display callbacks arrive one at a time on the
    // callbacks connection's notification thread, except OnThumbnail, which
    // arrives on the manager's thumbnail decoder's thread, and only for
    // elements subscribed to (SubscribeThumbnails); a listener that holds
    // that call up holds up the decoding of every thumbnail behind it. The
    // manager holds none of its locks while it calls out, so a listener may
    // call the manager, but must not drop the last reference to it from
    // inside a callback.
    class INotify {
    public:
        virtual void OnMediaElementCreated(const UUID& elementId, const UUID& userId, const UUID& mediaType,
                                           bool placed) = 0;
        virtual void OnMediaElementDestroyed(const UUID& elementId, const UUID& userId) = 0;
        virtual void OnMediaStackCreated(const UUID& stackId, const UUID& userId, bool placed) = 0;
        virtual void OnMediaStackDestroyed(const UUID& stackId, const UUID& userId, bool flag) = 0;
        // The listed elements stand after afterElementId (nil: at the front).
        virtual void OnAddToMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds,
                                       const UUID& afterElementId) = 0;
        virtual void OnReorderMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds,
                                         const UUID& afterElementId) = 0;
        virtual void OnRemoveFromMediaStack(const UUID& stackId, const UUID& userId,
                                            const std::vector<UUID>& elementIds) = 0;
        virtual void OnSetMediaStackFocusElement(const UUID& stackId, const UUID& userId, const UUID& elementId) = 0;
        virtual void OnMediaElementApprovalRequest(const UUID& elementId, const ApprovalRequestStruct& request)
        {
            (void)elementId;
            (void)request;
        }
        virtual void OnMediaElementApprovalRequestCancelled(const UUID& elementId) { (void)elementId; }
        virtual void OnMediaElementApprovalRequestResult(const UUID& elementId, bool approved, const std::string& text)
        {
            (void)elementId;
            (void)approved;
            (void)text;
        }
        virtual void OnMediaElementMoved(const UUID& first, const UUID& second)
        {
            (void)first;
            (void)second;
        }
        // Called on the decoder's thread just before OnThumbnail, with the
        // decoded width x height RGBA pixels, top row first, which live only
        // for this call (the decoder reuses their block). A listener that
        // keeps a picture of its own, at a size and in an order of its own,
        // makes it here: what it returns (one reference, the caller's) is
        // what its OnThumbnail then brings, with *madeWidth x *madeHeight.
        // Null: OnThumbnail brings a block of the decoded pixels.
        virtual RefCountedBuffer* MakeThumbnail(const UUID& elementId, uint32_t width, uint32_t height,
                                                const uint8_t* pixels, uint32_t* madeWidth, uint32_t* madeHeight)
        {
            (void)elementId;
            (void)width;
            (void)height;
            (void)pixels;
            (void)madeWidth;
            (void)madeHeight;
            return nullptr;
        }
        // width x height RGBA pixels, top row first (or what MakeThumbnail
        // made). The buffer lives for the call; a listener that keeps it
        // takes a reference.
        virtual void OnThumbnail(const UUID& elementId, uint32_t width, uint32_t height, RefCountedBuffer* pixels)
        {
            (void)elementId;
            (void)width;
            (void)height;
            (void)pixels;
        }
        virtual void OnPlaybackEvent(const UUID& elementId, const PlaybackEventStruct* event)
        {
            (void)elementId;
            (void)event;
        }
        virtual void OnSupportedPostTypesChange(const std::set<int32_t>& postTypes, const std::string& allFilesFilter,
                                                const std::string& imageFilter, const std::string& videoFilter)
        {
            (void)postTypes;
            (void)allFilesFilter;
            (void)imageFilter;
            (void)videoFilter;
        }
        virtual void OnMediaObstructed(const UUID& elementId) { (void)elementId; }
        // A video this client serves ended before the length the display
        // was told (the file was cut while the display read it). On the
        // video's own thread.
        virtual void OnServedVideoCutShort(const UUID& elementId) { (void)elementId; }
        virtual void OnAudioSharingStateChanged(bool sharing) { (void)sharing; }
        virtual void OnBuiltInAudioChanged(bool builtIn) { (void)builtIn; }

    protected:
        virtual ~INotify() = default;
    };

    virtual RESULT AddNotify(INotify* listener) = 0;
    virtual RESULT RemoveNotify(INotify* listener) = 0;
    // A live share fed by provider (frames in pixelFormat, a PixelFormat code).
    virtual RESULT CreateMediaElementLiveFrame(IFrameProvider* provider, int32_t pixelFormat, UUID* elementId) = 0;
    virtual RESULT SetSystemAudioSyncSource(const UUID& elementId) = 0;
    // Sends the opened JPEG or PNG file (not owned) unchanged, before returning.
    virtual RESULT CreateMediaElementFromImageFile(std::istream* file, UUID* elementId,
                                                   const bool* displaySettings) = 0;
    // A video the display pulls from this client; the file's ownership moves
    // to the manager and *file is left empty.
    virtual RESULT CreateMediaElementFromAudioVideoFile(const std::string& path, std::unique_ptr<std::istream>* file,
                                                        UUID* elementId) = 0;
    // A video the display plays from its own folders, by its name there.
    virtual RESULT CreateMediaElementServerAudioVideoFile(const std::string& name, UUID* elementId) = 0;
    virtual RESULT DestroyMediaElement(const UUID& elementId) = 0;
    virtual RESULT SetMediaElementApprovalResponse(const UUID& elementId, bool approve) = 0;
    virtual RESULT GetMediaControl(const UUID& elementId, RefHolder<IMediaControl>* out) = 0;
    // Asks the display to drop this user's elements; the local tables stay.
    virtual RESULT Reset() = 0;
    // Forgets every element this manager posted, without asking the display.
    virtual RESULT ResetLocal() = 0;
    // For a session that is ending: the element streams' channel closes, so
    // an upload or a stream write under way fails at once instead of
    // finishing. Calls on the session's other channels go on.
    virtual RESULT EndStreams() = 0;
    // Asks the display for the thumbnails of the elements: the one it has
    // now and each new one; the flag goes to the display as it is. The
    // elements are wanted from before the call, whatever its result (a
    // display that timed out may still have taken it): their thumbnails are
    // decoded and reach OnThumbnail, those of elements never subscribed to
    // are not even read. Waits for the display's answer (up to 5 s).
    virtual RESULT SubscribeThumbnails(const std::vector<UUID>& elementIds, bool flag) = 0;
    // The elements are no longer wanted from before the call: what of their
    // thumbnails waits to be decoded is dropped and what comes later is not
    // read. Then asks the display to send no more; waits for its answer
    // (up to 5 s).
    virtual RESULT UnsubscribeThumbnails(const std::vector<UUID>& elementIds, bool flag) = 0;
    virtual RESULT GetMediaElementAttribute(const UUID& elementId, const std::string& name, std::string* value) = 0;
    virtual RESULT SetMediaElementAttribute(const UUID& elementId, const std::string& name,
                                            const std::string& value) = 0;
    virtual RESULT GetMediaPlaybackControl(const UUID& elementId, IPlaybackControl** out) = 0;
    // Whether the display can play videos from its own folders.
    virtual RESULT GetLocalVideoEnabled(bool* enabled) = 0;
    virtual RESULT GetUserMedia(const std::vector<UUID>& userIds, std::vector<UUID>* elementIds) = 0;
    virtual RESULT CreateMediaStack(bool placed, UUID* stackId) = 0;
    virtual RESULT DestroyMediaStack(const UUID& stackId, bool flag) = 0;
    // Places the elements after afterElementId (nil: at the front).
    virtual RESULT AddToMediaStack(const UUID& stackId, std::vector<UUID> elementIds, UUID afterElementId) = 0;
    virtual RESULT RemoveFromMediaStack(const UUID& stackId, std::vector<UUID> elementIds) = 0;
    virtual RESULT ReorderMediaStack(const UUID& stackId, std::vector<UUID> elementIds, const UUID& afterElementId) = 0;
    virtual RESULT SetMediaStackFocusElement(const UUID& stackId, const UUID& elementId) = 0;
    virtual RESULT SetSystemAudioSharing(bool enabled) = 0;
    virtual RESULT InstallSystemAudio() = 0;
    virtual RESULT SignalMediaObstructed(const UUID& elementId) = 0;
    virtual RESULT SignalMediaUnobstructed(const UUID& elementId) = 0;
    // Appends the display's encodings, highest priority first.
    virtual RESULT GetSupportedEncodings(std::vector<EncodingStruct>* out) = 0;
};

static_assert(sizeof(IMediaManager::PlaybackEventStruct) == 44, "a playback event is 44 bytes on the wire");

// The media types a display knows, by their index in GetWellKnownMediaTypes.
enum WellKnownMediaType : int32_t {
    MEDIA_TYPE_LIVE_VP8 = 0,
    MEDIA_TYPE_LIVE_OTHER = 1,  // counted as a live share, never offered
    MEDIA_TYPE_IMAGE_FILE = 2,
    MEDIA_TYPE_CLIENT_PLAYED_FILE = 3,   // the display pulls the file
    MEDIA_TYPE_DISPLAY_PLAYED_FILE = 4,  // the display plays it from its folders
    WELL_KNOWN_MEDIA_TYPE_COUNT = 5,
};

// The five types in the order above, kept for the life of the process.
const UUID* GetWellKnownMediaTypes();
UUID* GetClientPlayedFileMediaType(UUID* out);
UUID* GetDisplayPlayedFileMediaType(UUID* out);

// The display's media-manager service and the object of the manager's
// callback receiver.
extern const UUID IID_MEDIA_MANAGER;
// The callback object through which the display pulls served videos.
extern const UUID IID_VIDEO_FILE_CALLBACK;

namespace MediaManager {

// A new manager for an authenticated connection, initialised, with one
// reference for the caller; RESULT_FAIL when it cannot be initialised (a
// manager of that connection exists already).
RESULT CreateInstance(IConnection* connection, IMediaManager** out);

// Makes IConnection::GetMediaManager hand out managers made here. A program
// that shares media calls it once before it connects.
void RegisterWithConnections();

}  // namespace MediaManager

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
