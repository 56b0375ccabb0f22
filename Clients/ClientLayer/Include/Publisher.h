#pragma once

#include "ComponentThread.h"
#include "CriticalSection.h"
#include "FrameBufferPool.h"
#include "IDataStore.h"
#include "IFileEnumerator.h"
#include "IFrameProvider.h"
#include "IMediaManager.h"
#include "IPixelScrapeManager.h"
#include "IPublisher.h"
#include "IRefCountImpl.h"
#include "ObserverSet.h"
#include "PublishRecords.h"
#include "PublishedShares.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "ThreadChecker.h"
#include "UUID.h"
#include "WindowHandle.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class SDKListener;

// The session's publisher: puts this client's desktop, windows, image and
// video files on the display and takes them off again, serves the frames of
// its live shares, answers approval requests, lists the display's folders,
// keeps the last file folder and the robust-capture list in the settings
// store and switches the sharing of the computer's audio.
//
// Every operation that touches the share tables runs on the publisher's own
// thread, one at a time; its observers are called there too. ProvideFrame
// runs on the capture thread of each live share; the listings and
// GetPublishedDesktopId run on the caller's thread.
class Publisher : public IFrameProvider, public IPublisher, public ComponentThread, public virtual IRefCountImpl {
public:
    // The user interface's observer, called on the publisher's thread. An
    // observer must not make a waiting call of this publisher from here.
    class INotify {
    public:
        virtual void OnMediaElementApprovalRequest(const UUID& elementId,
                                                   const IMediaManager::ApprovalRequestStruct& request) = 0;
        virtual void OnMediaElementApprovalRequestCancelled(const UUID& elementId) = 0;
        virtual void OnMediaElementApprovalRequestResult(const UUID& elementId, bool approved,
                                                         const std::string& text) = 0;
        virtual void OnPublishingDesktopChange(bool publishing) { (void)publishing; }
        virtual void OnAppWindowPublished(const UUID& elementId) { (void)elementId; }
        // Post types: 0 desktop, 1 window, 2 image, 3 video, 4 and 6 other
        // mirroring kinds. The filters are file-dialog filters.
        virtual void OnSupportedPostTypesChange(const std::set<int32_t>& postTypes, const std::string& allFilesFilter,
                                                const std::string& imageFilter, const std::string& videoFilter) = 0;
        // what: "Window", "Desktop" or the file's path.
        virtual void OnPublishFailed(const UUID& elementId, const std::string& what, int32_t result) = 0;
        virtual void OnPlaybackError(const UUID& elementId, int32_t errorKind) = 0;
        virtual void OnWindowObstructed(WindowHandle window) { (void)window; }
        virtual void OnWindowUnobstructed(WindowHandle window) { (void)window; }
        virtual void OnSystemAudioSharingChange(bool sharing) { (void)sharing; }
        // A switch of the computer's audio that the user asked for failed
        // (RESULT_SYSTEM_AUDIO_NOT_INSTALLED when its capture is missing).
        virtual void OnSystemAudioSharingFailed(bool sharing, int32_t result)
        {
            (void)sharing;
            (void)result;
        }
        virtual void OnBuiltInAudioChanged(bool state) { (void)state; }
        // Each answer of the display to whether it offers videos from its
        // own folders (false when it could not be asked).
        virtual void OnDisplaySideVideoEnabledChange(bool enabled) { (void)enabled; }

    protected:
        virtual ~INotify() = default;
    };

    // The file-posting queue's report on each file, on the queue's thread.
    class IFilePublishNotify {
    public:
        virtual void OnFilePublished(const UUID& elementId, const PublishVideo_t& video) = 0;
        virtual void OnFilePublished(const UUID& elementId, const PublishImage_t& image) = 0;
        virtual void OnFilePublishFailed(const UUID& elementId, const std::string& path, int32_t result) = 0;

    protected:
        virtual ~IFilePublishNotify() = default;
    };

    class PublisherListener;
    class MediaQueue;
    class MediaClosure;

    // A new publisher, not initialised, holding a reference to each object.
    // RESULT_ALREADY_INITIALIZED when *out holds a publisher already.
    static RESULT CreateInstance(SDKListener* sdkListener, IMediaManager* mediaManager, IFileEnumerator* fileEnumerator,
                                 IDataStore* settingsStore, RefHolder<Publisher>* out);

    // Registers with the SDK listener (before it starts listening) and the
    // file enumerator, starts the file-posting queue and starts the thread.
    // Once only. The capture object is made with the first live share.
    RESULT Initialize(uint64_t displayVersion);

    // An observer is held once. Adding may come before Initialize. Removing
    // waits until no notification to it is queued or running (except on the
    // publisher's own thread, where it takes effect at once).
    RESULT AddNotify(INotify* notify);
    RESULT RemoveNotify(INotify* notify);

    // Whether a share that takes descriptors of its own may start now, else
    // RESULT_TOO_FEW_OPEN_FILES (logged): too few left could end the program
    // half way through it. Every Publish form that takes some, and
    // PublishFiles, answer that before anything is asked of the display; a
    // chooser asks it before it opens.
    static RESULT RoomToShare();
    // True while the desktop or a window is shared live: what ending a share
    // frees is worth advising only then.
    bool IsSharingLive();

    // Each writes a new element id and queues the share; success says only
    // that it was queued. The observers hear whether it reached the display.
    RESULT Publish(const PublishWindow_t& window, UUID& elementId) override;
    // RESULT_INVALID_ARG while the desktop is shared.
    RESULT Publish(const PublishDesktop_t& desktop, UUID& elementId) override;
    // RESULT_NOT_AVAILABLE when the file does not exist. Queued with the
    // files of PublishFiles, uploaded one at a time; UnpublishAll, and
    // Unpublish of its element, stop its upload.
    RESULT Publish(const PublishImage_t& image, UUID& elementId) override;
    // RESULT_NOT_AVAILABLE when a local video's file does not exist.
    RESULT Publish(const PublishVideo_t& video, UUID& elementId) override;
    // Hands the files to the file-posting queue, posted one at a time in the
    // background (into the stack, unless it is nil); the first failure drops
    // the files still waiting.
    RESULT PublishFiles(const std::vector<std::string>& paths, const UUID& stackId);
    RESULT Unpublish(const UUID& elementId);
    RESULT UnpublishAll();
    // The session is ending: an image upload under way in the file-posting
    // queue fails at once instead of finishing (the media manager's streams end) and is not reported as a
    // failure; the files waiting are dropped. A queued UnpublishAll still
    // runs.
    void EndUploads();
    // A nil stack id when the display refused the stack.
    RESULT CreateMediaStack(bool placed, UUID* stackId);
    // Posted; a failure is logged, the answer comes as the request's result.
    RESULT ApproveMediaElementRequest(const UUID& elementId);
    RESULT DenyMediaElementRequest(const UUID& elementId);

    // IFrameProvider: the live share's frame, BGRA, handed out without a
    // copy. A negative result means no new frame this time.
    int32_t ProvideFrame(const UUID& elementId, int32_t* width, int32_t* height, int32_t* stride,
                         RefCountedBuffer** pixels) override;

    // One listing at a time; waits up to 5000 ms for its end
    // (RESULT_WAIT_FAILED). The entries are appended to the caller's list.
    RESULT GetDisplaySideDirectories(const std::string& startDirectory, std::string* text,
                                     std::vector<IFileEnumerator::DirectoryInfoStruct>* directories);
    RESULT GetDisplaySideFiles(const std::string& startDirectory, std::string* text,
                               std::vector<IFileEnumerator::FileInfoStruct>* files);
    // How long a listing waits for its end (5000 ms by default).
    void SetListingTimeoutMs(uint32_t timeoutMs) { m_listingTimeoutMs.store(timeoutMs); }
    // False on a failure to ask.
    RESULT GetDisplaySideVideoEnabled(bool* enabled);
    // Posted: the answer comes as OnDisplaySideVideoEnabledChange.
    RESULT RequestDisplaySideVideoEnabled();
    // True and the id while the desktop is shared.
    bool GetPublishedDesktopId(UUID& elementId);
    // The shares' elements as the display knows them; usable on any thread,
    // also after the publisher has gone.
    std::shared_ptr<PublishedShares> GetPublishedShares() const { return m_published; }
    // Empty when never set. Both run on the caller's thread.
    RESULT GetLastFileLocation(std::string* location);
    RESULT SetLastFileLocation(const std::string& location);
    // True also when the capture picks the robust method by itself.
    RESULT GetMediaOnRobustScrapeWhiteList(const UUID& elementId, bool* listed);
    RESULT AddMediaToRobustScrapeWhiteList(const UUID& elementId);
    RESULT RemoveMediaFromRobustScrapeWhiteList(const UUID& elementId);
    // Both posted. A switch that took effect comes as
    // OnSystemAudioSharingChange; a failure is logged, and told to the
    // observers (OnSystemAudioSharingFailed) when the user asked for it.
    RESULT SetSystemAudioSharing(bool sharing, bool userAsked = false);
    RESULT InstallSystemAudio();

    // Operation numbers of the publisher's queue.
    enum Op : uint16_t {
        OP_PUBLISH_WINDOW = 0,
        OP_PUBLISH_DESKTOP = 1,
        OP_PUBLISH_VIDEO = 3,
        OP_UNPUBLISH = 4,
        OP_UNPUBLISH_ALL = 5,
        OP_CREATE_MEDIA_STACK = 7,
        OP_GET_DISPLAY_SIDE_VIDEO_ENABLED = 11,
        OP_GET_LAST_FILE_LOCATION = 12,
        OP_SET_LAST_FILE_LOCATION = 13,
        OP_MEDIA_ELEMENT_DESTROYED = 15,
        OP_APPROVAL_REQUEST = 18,
        OP_APPROVAL_REQUEST_CANCELLED = 19,
        OP_APPROVAL_REQUEST_RESULT = 20,
        OP_IMAGE_FILE_PUBLISHED = 22,
        OP_VIDEO_FILE_PUBLISHED = 23,
        OP_ADD_NOTIFY = 24,
        OP_REMOVE_NOTIFY = 25,
        OP_APPROVE_MEDIA_ELEMENT_REQUEST = 26,
        OP_DENY_MEDIA_ELEMENT_REQUEST = 27,
        OP_REPORT_MOUSE_POSITION = 31,
        OP_SUPPORTED_POST_TYPES_CHANGE = 32,
        OP_FILE_PUBLISH_FAILED = 33,
        OP_PLAYBACK_EVENT = 34,
        OP_SET_SYSTEM_AUDIO_SHARING = 35,
        OP_INSTALL_SYSTEM_AUDIO = 36,
        OP_GET_MEDIA_ON_ROBUST_SCRAPE_WHITE_LIST = 37,
        OP_ADD_MEDIA_TO_ROBUST_SCRAPE_WHITE_LIST = 38,
        OP_REMOVE_MEDIA_FROM_ROBUST_SCRAPE_WHITE_LIST = 39,
        OP_WINDOW_OBSTRUCTED = 40,
        OP_WINDOW_UNOBSTRUCTED = 41,
        OP_AUDIO_SHARING_STATE_CHANGED = 42,
        OP_BUILT_IN_AUDIO_CHANGED = 43,
        // Runs nothing: waiting for it lets everything posted before it run.
        OP_BARRIER = 44,
        OP_SERVED_VIDEO_CUT_SHORT = 45,
    };

    // Displays below this version do not announce the mirroring kind 6.
    static constexpr uint64_t POST_TYPES_VERSION = 0x0002000500000000ull;
    static constexpr int32_t POST_TYPE_ANDROID_MIRRORING = 6;

protected:
    ~Publisher() override;

    RESULT HandleCall(uint16_t opcode, IDataStream* request, IDataStream* reply) override;

private:
    Publisher(SDKListener* sdkListener, IMediaManager* mediaManager, IFileEnumerator* fileEnumerator,
              IDataStore* settingsStore);

    // The callers' side of a queued call: RESULT_NOT_INITIALIZED until
    // Initialize has succeeded, else write puts the arguments in and the call
    // is posted. A waiting call then hands the reply to read, whose result
    // is the call's.
    template <class Write>
    RESULT PostCall(uint16_t opcode, Write&& write)
    {
        if (!m_initialized.load()) {
            return RESULT_NOT_INITIALIZED;
        }
        ComponentCall call(*this, opcode);
        if (call.Request() == nullptr) {
            return RESULT_FAIL;
        }
        write(call);
        return call.Post();
    }
    template <class Write, class Read>
    RESULT SendCall(uint16_t opcode, Write&& write, Read&& read)
    {
        if (!m_initialized.load()) {
            return RESULT_NOT_INITIALIZED;
        }
        ComponentCall call(*this, opcode);
        if (call.Request() == nullptr) {
            return RESULT_FAIL;
        }
        write(call.Request());
        const RESULT r = call.Send();
        return Failed(r) ? r : read(call.Reply());
    }
    // A publish: a new element id is written to the caller's id once posted.
    template <class Write>
    RESULT PostPublish(uint16_t opcode, UUID& elementId, Write&& write)
    {
        UUID id;
        id.Generate();
        const RESULT r = PostCall(opcode, [&](ComponentCall& call) {
            id.Serialize(call.Request());
            write(call);
        });
        if (Succeeded(r)) {
            elementId = id;
        }
        return r;
    }

    template <class Entry>
    RESULT ListDisplaySide(const std::string& startDirectory, std::string* text, std::vector<Entry>* entries,
                           std::vector<Entry> Publisher::*buffer);
    // The listener's side of a listing, on the thread of the display's
    // callbacks.
    void ListingEntriesArrived(const std::string& directory,
                               const std::vector<IFileEnumerator::DirectoryInfoStruct>& entries);
    void ListingEntriesArrived(const std::string& directory,
                               const std::vector<IFileEnumerator::FileInfoStruct>& entries);
    // Under m_listingLock: whether a batch of this kind and folder answers
    // the listing waited for.
    bool AnswersWaitingListing(bool files, const std::string& directory) const;
    void ListingEndArrived(const std::string& text);

    // The handlers, on the publisher's thread.
    RESULT HandlePublishWindow(IDataStream* request);
    RESULT HandlePublishDesktop(IDataStream* request);
    RESULT HandlePublishVideo(IDataStream* request);
    RESULT HandleUnpublish(IDataStream* request);
    RESULT HandleUnpublishAll();
    RESULT HandleCreateMediaStack(IDataStream* request, IDataStream* reply);
    RESULT HandleApprovalResponse(IDataStream* request, bool approve);
    RESULT HandleReportMousePosition(IDataStream* request);
    RESULT HandleWindowObstruction(IDataStream* request, bool obstructed);
    RESULT HandleGetDisplaySideVideoEnabled(IDataStream* reply);
    std::string LoadLastFileLocation();
    RESULT StoreLastFileLocation(const std::string& location);
    RESULT HandleGetRobustListed(IDataStream* request, IDataStream* reply);
    RESULT HandleAddToRobustList(IDataStream* request);
    RESULT HandleRemoveFromRobustList(IDataStream* request);
    RESULT HandleSetSystemAudioSharing(IDataStream* request);
    RESULT HandleInstallSystemAudio();
    RESULT HandleMediaElementDestroyed(IDataStream* request);
    RESULT HandleApprovalRequest(IDataStream* request);
    RESULT HandleApprovalRequestCancelled(IDataStream* request);
    RESULT HandleApprovalRequestResult(IDataStream* request);
    RESULT HandleFilePublished(IDataStream* request, bool video);
    RESULT HandleSupportedPostTypesChange(IDataStream* request);
    RESULT HandleFilePublishFailed(IDataStream* request);
    RESULT HandlePlaybackEvent(IDataStream* request);
    // A video this client serves was cut while the display read it: taken
    // back and reported failed, as an upload that failed.
    RESULT HandleServedVideoCutShort(IDataStream* request);

    // Enters the share the display made for the request; false, with the
    // share taken back again, when its caller gave up waiting for it.
    bool Answered(const UUID& requestedId, const UUID& elementId);
    // Ending a share that left the display; the parts that apply to the id.
    RESULT EndShare(const UUID& elementId);
    void EndVideoShare(const UUID& elementId);
    void EndWindowShare(const UUID& elementId);
    RESULT EndDesktopShare(const UUID& elementId);
    // Switches system audio off and tells the observers the desktop is gone.
    RESULT DesktopShareEnded();
    void ClientPlayedVideoChanged(const UUID& elementId);
    // A file to send, opened (logged when it cannot be):
    // RESULT_TOO_FEW_OPEN_FILES when no descriptor was free for it,
    // RESULT_NOT_AVAILABLE when it is no readable regular file.
    static RESULT OpenSharedFile(const std::string& path, std::unique_ptr<std::istream>* file);
    // A local video for the display to pull: as OpenSharedFile, and
    // RESULT_INVALID_ARG when it is empty.
    static RESULT OpenVideoFile(const std::string& path, std::unique_ptr<std::istream>* file);

    // Under m_frameLock. The capture object, with its screen-sized surfaces,
    // lives while a live share does: made for the first one, released (with
    // the desktop's frame buffers) once none is left.
    RESULT StartCapture();
    void StopCaptureUnlessShared();
    // Under m_frameLock: whether the desktop or a window is shared.
    bool SharesLive() const { return !m_desktopShareId.IsNil() || !m_windowShares.empty(); }

    // The window's share record, copied under m_frameLock; false when the id
    // is not a window share.
    bool FindWindowShare(const UUID& elementId, PublishWindow_t* record);
    // The robust-capture list's value name for a program, and whether the
    // list names it.
    static const char WHITELIST_KEY[];
    static std::string RobustListName(const std::string& programPath);
    bool IsOnRobustList(const std::string& programPath);
    void QueueMousePosition(const UUID& elementId, float x, float y);

    template <class Call>
    void Notify(Call&& call)
    {
        m_notifies.ForEach(call);
    }

    // Set once, after the thread started.
    std::atomic<bool> m_initialized{false};
    uint64_t m_displayVersion = 0;
    RefHolder<IMediaManager> m_mediaManager;
    RefHolder<IFileEnumerator> m_fileEnumerator;
    RefHolder<IDataStore> m_settingsStore;
    RefHolder<SDKListener> m_sdkListener;
    RefHolder<PublisherListener> m_listener;
    RefHolder<MediaQueue> m_mediaQueue;

    // Guards the capture object, m_windowShares and m_desktopShareId. Held
    // by ProvideFrame for a whole frame, otherwise only around a look-up or
    // a change: never during a call to the display or to an observer.
    CriticalSection m_frameLock;
    RefHolder<pixelscrape::IPixelScrapeManager> m_capture;
    std::map<UUID, PublishWindow_t> m_windowShares;
    UUID m_desktopShareId;
    // The desktop's frames are captured into buffers lent again once the
    // stream's stages let go of them: a fresh screen-sized block per frame
    // costs its page faults every time. Sized like the last frame.
    static constexpr size_t kDesktopFramesPooled = 4;
    FrameBufferPool m_desktopFrames{kDesktopFramesPooled};
    int32_t m_desktopWidth = 0;
    int32_t m_desktopHeight = 0;

    // Publisher thread only: every handler checks it runs there.
    ThreadChecker m_publisherThread;
    std::map<UUID, PublishImage_t> m_imageShares;
    std::map<UUID, PublishVideo_t> m_videoShares;
    ObserverSet<INotify> m_notifies;

    // The latest pointer position of each live share not yet sent to the
    // display: one queued report per share, however slow the display.
    std::mutex m_mouseLock;
    std::map<UUID, std::pair<float, float>> m_mousePositions;

    // UnpublishAll calls queued and not yet run; the destructor lets them run.
    std::atomic<int32_t> m_unpublishAllQueued{0};
    const std::shared_ptr<PublishedShares> m_published = std::make_shared<PublishedShares>();

    // Display-side listings. The display answers requests in order, but an
    // end may come late or never, and it names no listing. An end is the
    // waiting listing's once a batch of its own kind and folder came before
    // it, or when no listing given up on may still end; else it is the late
    // end of the oldest listing given up on. The waiting listing's own end
    // forgets those: theirs can no longer come in order.
    std::mutex m_listingCallLock;  // one listing at a time
    std::mutex m_listingLock;      // the members below
    std::condition_variable m_listingEnded;
    bool m_listingWaiting = false;
    bool m_listingDone = false;
    bool m_listingOfFiles = false;
    std::string m_listingDirectory;
    // A batch of the waiting listing's kind and folder arrived.
    bool m_listingAnswered = false;
    uint32_t m_listingsGivenUp = 0;
    std::string m_listingText;
    std::vector<IFileEnumerator::DirectoryInfoStruct> m_listingDirectories;
    std::vector<IFileEnumerator::FileInfoStruct> m_listingFiles;
    std::atomic<uint32_t> m_listingTimeoutMs{5000};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
