/*
 * Runs the publisher's work on one component thread. Other threads pack a call under an opcode,
 * and HandleCall hands it to its handler there, so handlers run one after another. Initialize
 * builds the listener and the file queue before it starts that thread, and the destructor stops
 * the thread before it releases what the handlers use. Capture threads come in from the side
 * through ProvideFrame, which is why the capture object and the window shares are also guarded by
 * m_frameLock.
 */
#include "Publisher.h"

#include "ClientLayer.h"
#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "PixelScrapeManager.h"
#include "PublisherListener.h"
#include "PublisherMediaQueue.h"
#include "SDKListener.h"

namespace tavrelo {
namespace vantorra {
namespace client {

RESULT Publisher::CreateInstance(SDKListener* sdkListener, IMediaManager* mediaManager, IFileEnumerator* fileEnumerator,
                                 IDataStore* settingsStore, RefHolder<Publisher>* out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // A holder that already has a publisher is refused, so a live one is not replaced by mistake.
    if (*out) {
        return RESULT_ALREADY_INITIALIZED;
    }
    // The new publisher is not running yet: its listener, file queue and thread come with
    // Initialize.
    out->Attach(new Publisher(sdkListener, mediaManager, fileEnumerator, settingsStore));
    return RESULT_OK;
    FUNCTION_GUARD_END
}

Publisher::Publisher(SDKListener* sdkListener, IMediaManager* mediaManager, IFileEnumerator* fileEnumerator,
                     IDataStore* settingsStore)
{
    m_sdkListener = sdkListener;
    m_mediaManager = mediaManager;
    m_fileEnumerator = fileEnumerator;
    m_settingsStore = settingsStore;
}

Publisher::~Publisher()
{
    // Disconnecting right after UnpublishAll must not leave the user's posts
    // on the display: what was queued up to it runs first.
    if (m_unpublishAllQueued.load() > 0 && IsRunning()) {
        ComponentCall barrier(*this, OP_BARRIER);
        // Send waits until the barrier has been handled, where Post would return at once and let
        // the thread stop with calls still queued.
        barrier.Send();
    }
    // From here on no handler runs, so the members below can be released without one using them.
    StopComponentThread();
    // Wakes whoever waits for a publish that will not be handled now.
    m_published->Close();
    // Ends the live streams, whose capture threads call ProvideFrame.
    if (m_mediaManager) {
        m_mediaManager->ResetLocal();
    }
    m_mediaManager.Reset();
    {
        // A ProvideFrame in progress finishes first; a later one finds no
        // capture object.
        CriticalSectionLock lock(m_frameLock);
        m_capture.Reset();
    }
    // The queue's file in progress reports to the listener.
    m_mediaQueue.Reset();
    // Its destructor withdraws the registrations with the SDK listener and the file enumerator.
    m_listener.Reset();
}

RESULT Publisher::Initialize(uint64_t displayVersion)
{
    FUNCTION_GUARD_BEGIN
    if (m_initialized.load() || m_listener) {
        // The listener is tested as well as the flag, because it is attached before the steps that
        // can fail. After a failed attempt a further call gets this answer too.
        return RESULT_ALREADY_INITIALIZED;
    }
    m_listener.Attach(new PublisherListener(this, m_sdkListener.Get(), m_fileEnumerator.Get()));
    RESULT r = m_listener->Initialize();
    if (Failed(r)) {
        return r;
    }
    m_mediaQueue.Attach(new MediaQueue());
    // Set before the thread starts, since HandleSupportedPostTypesChange reads it there without a
    // lock.
    m_displayVersion = displayVersion;
    StartComponentThread();
    // Set after the start, so that RemoveNotify waits with Send only once there is a thread to
    // answer it.
    m_initialized.store(true);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT Publisher::AddNotify(INotify* notify)
{
    FUNCTION_GUARD_BEGIN
    ComponentCall call(*this, OP_ADD_NOTIFY);
    // The list of observers is changed on the publisher's thread, so the registration takes effect
    // when the call is handled and not when this returns.
    call.WritePointer(notify);
    return call.Post();
    FUNCTION_GUARD_END
}

RESULT Publisher::RemoveNotify(INotify* notify)
{
    FUNCTION_GUARD_BEGIN
    if (OnComponentThread()) {
        // From inside a notification: the rest of this round skips it.
        m_notifies.Remove(notify);
        return RESULT_OK;
    }
    // The publisher's own thread has taken the direct way above. If it came here, Send would wait
    // for a call that only this same thread can run.
    ComponentCall call(*this, OP_REMOVE_NOTIFY);
    call.WritePointer(notify);
    // Once it has run, every notification queued before it has run too.
    // Before the thread runs nothing can be delivered.
    return m_initialized.load() ? call.Send() : call.Post();
    FUNCTION_GUARD_END
}

RESULT Publisher::HandleCall(uint16_t opcode, IDataStream* request, IDataStream* reply)
{
    // The handlers rely on running one at a time on this thread, so a call that arrives on another
    // is refused before it touches anything.
    if (!THREAD_CHECK(m_publisherThread)) {
        return RESULT_FAIL;
    }
    switch (opcode) {
    case OP_PUBLISH_WINDOW:
        return HandlePublishWindow(request);
    case OP_PUBLISH_DESKTOP:
        return HandlePublishDesktop(request);
    case OP_PUBLISH_VIDEO:
        return HandlePublishVideo(request);
    case OP_UNPUBLISH:
        return HandleUnpublish(request);
    case OP_UNPUBLISH_ALL:
        return HandleUnpublishAll();
    case OP_CREATE_MEDIA_STACK:
        return HandleCreateMediaStack(request, reply);
    case OP_GET_DISPLAY_SIDE_VIDEO_ENABLED:
        return HandleGetDisplaySideVideoEnabled(reply);
    case OP_MEDIA_ELEMENT_DESTROYED:
        return HandleMediaElementDestroyed(request);
    case OP_APPROVAL_REQUEST:
        return HandleApprovalRequest(request);
    case OP_APPROVAL_REQUEST_CANCELLED:
        return HandleApprovalRequestCancelled(request);
    case OP_APPROVAL_REQUEST_RESULT:
        return HandleApprovalRequestResult(request);
    case OP_IMAGE_FILE_PUBLISHED:
        // Both kinds of file share a handler. The flag tells it whether an on-display bool follows
        // the path in the request.
        return HandleFilePublished(request, false);
    case OP_VIDEO_FILE_PUBLISHED:
        return HandleFilePublished(request, true);
    case OP_ADD_NOTIFY:
        m_notifies.Add(ReadPointer<INotify>(request));
        return RESULT_OK;
    case OP_REMOVE_NOTIFY:
        m_notifies.Remove(ReadPointer<INotify>(request));
        return RESULT_OK;
    case OP_APPROVE_MEDIA_ELEMENT_REQUEST:
        return HandleApprovalResponse(request, true);
    case OP_DENY_MEDIA_ELEMENT_REQUEST:
        return HandleApprovalResponse(request, false);
    case OP_REPORT_MOUSE_POSITION:
        return HandleReportMousePosition(request);
    case OP_SUPPORTED_POST_TYPES_CHANGE:
        return HandleSupportedPostTypesChange(request);
    case OP_FILE_PUBLISH_FAILED:
        return HandleFilePublishFailed(request);
    case OP_PLAYBACK_EVENT:
        return HandlePlaybackEvent(request);
    case OP_SERVED_VIDEO_CUT_SHORT:
        return HandleServedVideoCutShort(request);
    case OP_SET_SYSTEM_AUDIO_SHARING:
        return HandleSetSystemAudioSharing(request);
    case OP_INSTALL_SYSTEM_AUDIO:
        return HandleInstallSystemAudio();
    case OP_GET_MEDIA_ON_ROBUST_SCRAPE_WHITE_LIST:
        return HandleGetRobustListed(request, reply);
    case OP_ADD_MEDIA_TO_ROBUST_SCRAPE_WHITE_LIST:
        return HandleAddToRobustList(request);
    case OP_REMOVE_MEDIA_FROM_ROBUST_SCRAPE_WHITE_LIST:
        return HandleRemoveFromRobustList(request);
    case OP_WINDOW_OBSTRUCTED:
        return HandleWindowObstruction(request, true);
    case OP_WINDOW_UNOBSTRUCTED:
        return HandleWindowObstruction(request, false);
    case OP_AUDIO_SHARING_STATE_CHANGED:
    // Both events carry a single bool, so they share the read and differ only in the observer
    // method called.
    case OP_BUILT_IN_AUDIO_CHANGED: {
        bool state = false;
        request->ReadBool(state);
        if (opcode == OP_AUDIO_SHARING_STATE_CHANGED) {
            Notify([&](INotify* n) { n->OnSystemAudioSharingChange(state); });
        } else {
            Notify([&](INotify* n) { n->OnBuiltInAudioChanged(state); });
        }
        return RESULT_OK;
    }
    // An opcode without a case counts as done. OP_BARRIER is one: its use lies in its place in the
    // queue.
    default:
        return RESULT_OK;
    }
}

// HandleFilePublished calls this for a video that is not played from the display's own folders.
void Publisher::ClientPlayedVideoChanged(const UUID& elementId)
{
    ClientLayer::GetInstance()->OnClientPlayedVideoChange(elementId);
}

RESULT Publisher::StartCapture()
{
    // A further share uses the capture object that is already there.
    if (m_capture) {
        return RESULT_OK;
    }
    pixelscrape::IPixelScrapeManager* capture = nullptr;
    const RESULT r = pixelscrape::PixelScrapeManager::CreateInstance(&capture);
    if (Failed(r)) {
        return r;
    }
    // Set only on success, so ProvideFrame can take an empty holder to mean that there is nothing
    // to capture with.
    m_capture.Attach(capture);
    return RESULT_OK;
}

void Publisher::StopCaptureUnlessShared()
{
    // The capture object serves the desktop and the windows alike, so it has to stay until the
    // last share is over.
    if (SharesLive()) {
        return;
    }
    // A frame still held elsewhere keeps its own buffer.
    m_capture.Reset();
    m_desktopFrames = FrameBufferPool(kDesktopFramesPooled);
    // With a width of 0 ProvideFrame takes no pooled buffer for the next desktop share's first
    // frame, and learns the size from that frame instead.
    m_desktopWidth = 0;
    m_desktopHeight = 0;
}

// Copies the record out under the lock, so the caller can go on using it while ProvideFrame
// changes the original. When the id is unknown *record is left as it was, and
// HandleWindowObstruction counts on that to signal an ended share with a default record.
bool Publisher::FindWindowShare(const UUID& elementId, PublishWindow_t* record)
{
    CriticalSectionLock lock(m_frameLock);
    auto it = m_windowShares.find(elementId);
    if (it == m_windowShares.end()) {
        return false;
    }
    *record = it->second;
    return true;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
