// Publishing and unpublishing: the callers' side and the handlers on the
// publisher's thread.

#include "Publisher.h"

#include "ComponentStreams.h"
#include "CriticalSectionLock.h"
#include "FileHelpers.h"
#include "FunctionGuard.h"
#include "LogRecord.h"
#include "OpenFileHeadroom.h"
#include "PixelFormat.h"
#include "PublisherListener.h"
#include "PublisherMediaQueue.h"
#include "SharedWindows.h"

#include <cerrno>
#include <memory>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// ProvideFrame hands the capture's buffers on unchanged, so every live
// element is declared with the capture's byte order, whatever format the
// descriptor names.
constexpr int32_t kLiveFramePixelFormat = BGRA;

// The frames travel as counted objects: the item keeps them until the
// handler has taken its own references.
void WriteWindowRecord(ComponentCall& call, const PublishWindow_t& record)
{
    IDataStream* s = call.Request();
    s->WriteUint64(record.window);
    s->WriteString(record.name);
    s->WriteInt32(record.pixelFormat);
    s->WriteInt64(record.lastCacheRefreshMs);
    s->WriteUint32(record.cachedWidth);
    s->WriteUint32(record.cachedHeight);
    call.WriteObject(record.cachedFrame.Get());
    s->WriteUint32(record.previousWidth);
    s->WriteUint32(record.previousHeight);
    call.WriteObject(record.previousFrame.Get());
    s->WriteBool(record.obstructed);
}

void ReadWindowRecord(IDataStream* s, PublishWindow_t* record)
{
    uint64_t window = 0;
    s->ReadUint64(window);
    record->window = static_cast<WindowHandle>(window);
    s->ReadString(record->name);
    s->ReadInt32(record->pixelFormat);
    s->ReadInt64(record->lastCacheRefreshMs);
    s->ReadUint32(record->cachedWidth);
    s->ReadUint32(record->cachedHeight);
    record->cachedFrame = ComponentThread::ReadPointer<RefCountedBuffer>(s);
    s->ReadUint32(record->previousWidth);
    s->ReadUint32(record->previousHeight);
    record->previousFrame = ComponentThread::ReadPointer<RefCountedBuffer>(s);
    s->ReadBool(record->obstructed);
}

}  // namespace

RESULT Publisher::OpenSharedFile(const std::string& path, std::unique_ptr<std::istream>* file)
{
    int error = 0;
    std::unique_ptr<std::istream> opened = OpenRegularFile(path, &error);
    // A file queued long before its turn may be gone by then, or the
    // descriptors taken meanwhile: the answer names which.
    if (error == EMFILE || error == ENFILE) {
        return LOG_RETURN(RESULT_TOO_FEW_OPEN_FILES, "No descriptor free to open the file.");
    }
    if (!*opened) {
        return LOG_RETURN(RESULT_NOT_AVAILABLE, "Unable to open the file.");
    }
    *file = std::move(opened);
    return RESULT_OK;
}

RESULT Publisher::OpenVideoFile(const std::string& path, std::unique_ptr<std::istream>* file)
{
    // Otherwise the display would find out only when it asks for the data,
    // and the video would have been reported as posted.
    std::unique_ptr<std::istream> opened;
    const RESULT r = OpenSharedFile(path, &opened);
    if (Failed(r)) {
        return r;
    }
    // Nothing in it plays anywhere, whatever the display's containers. The
    // size is read as it is served, from the end: a file of the kernel's
    // (under /proc) reads as text but has no size, and would be served as
    // nothing.
    opened->seekg(0, std::ios::end);
    const std::streamoff size = opened->tellg();
    opened->seekg(0, std::ios::beg);
    if (size <= 0 || opened->peek() == std::char_traits<char>::eof()) {
        return LOG_RETURN(RESULT_INVALID_ARG, "The video file is empty.");
    }
    // Nor one whose content ends before its size (a file of the kernel's
    // under /sys reads 4,096 bytes by its size and a few by its content):
    // the display would be served a video cut short.
    opened->seekg(size - 1);
    const bool whole = opened->get() != std::char_traits<char>::eof();
    opened->clear();
    opened->seekg(0, std::ios::beg);
    if (!whole) {
        return LOG_RETURN(RESULT_INVALID_ARG, "The video file ends before its size.");
    }
    *file = std::move(opened);
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// The callers' side

RESULT Publisher::RoomToShare()
{
    return OpenFileHeadroom::Check(OpenFileHeadroom::kToShare, "a share");
}

bool Publisher::IsSharingLive()
{
    CriticalSectionLock lock(m_frameLock);
    return SharesLive();
}

RESULT Publisher::Publish(const PublishWindow_t& window, UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    if (m_initialized.load()) {
        if (const RESULT room = RoomToShare(); Failed(room)) {
            return room;
        }
    }
    return PostPublish(OP_PUBLISH_WINDOW, elementId, [&](ComponentCall& call) { WriteWindowRecord(call, window); });
    FUNCTION_GUARD_END
}

RESULT Publisher::Publish(const PublishDesktop_t& desktop, UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    UUID current;
    if (m_initialized.load()) {
        if (GetPublishedDesktopId(current)) {
            return RESULT_INVALID_ARG;
        }
        if (const RESULT room = RoomToShare(); Failed(room)) {
            return room;
        }
    }
    return PostPublish(OP_PUBLISH_DESKTOP, elementId,
                       [&](ComponentCall& call) { call.Request()->WriteInt32(desktop.pixelFormat); });
    FUNCTION_GUARD_END
}

RESULT Publisher::Publish(const PublishImage_t& image, UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    // Only a regular file: reading a FIFO or a device could hold the
    // publisher's thread for ever.
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (!IsRegularFile(image.path)) {
        return RESULT_NOT_AVAILABLE;
    }
    if (const RESULT room = RoomToShare(); Failed(room)) {
        return room;
    }
    // Through the file-posting queue, not on this publisher's thread: an
    // upload over a slow link would hold every later request behind it, and
    // there it is withdrawn as the user's files are.
    UUID requestedId;
    requestedId.Generate();
    m_mediaQueue->PostImage(m_mediaManager.Get(), m_listener.Get(), image.path, requestedId, m_published);
    elementId = requestedId;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT Publisher::Publish(const PublishVideo_t& video, UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    // A display-side name means nothing here, and the display plays it from
    // its own folders: nothing is opened here for it.
    if (m_initialized.load() && !video.onDisplay) {
        if (!IsRegularFile(video.path)) {
            return RESULT_NOT_AVAILABLE;
        }
        if (const RESULT room = RoomToShare(); Failed(room)) {
            return room;
        }
    }
    return PostPublish(OP_PUBLISH_VIDEO, elementId, [&](ComponentCall& call) {
        call.Request()->WriteString(video.path);
        call.Request()->WriteBool(video.onDisplay);
    });
    FUNCTION_GUARD_END
}

RESULT Publisher::PublishFiles(const std::vector<std::string>& paths, const UUID& stackId)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (const RESULT room = RoomToShare(); Failed(room)) {
        return room;
    }
    m_mediaQueue->PostFiles(m_mediaManager.Get(), m_listener.Get(), paths, stackId);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT Publisher::Unpublish(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    // An image still on its way stops at its next read of the file; the
    // handler then takes off what the display received of it.
    if (m_initialized.load()) {
        m_mediaQueue->Withdraw(elementId);
    }
    return PostCall(OP_UNPUBLISH, [&](ComponentCall& call) { elementId.Serialize(call.Request()); });
    FUNCTION_GUARD_END
}

RESULT Publisher::UnpublishAll()
{
    FUNCTION_GUARD_BEGIN
    // Before the post: a file reported ahead of the withdrawal is queued
    // ahead of this call too, and one reported later removes itself.
    if (m_initialized.load()) {
        m_mediaQueue->Withdraw();
    }
    // Counted before it can run, so the destructor sees it queued.
    m_unpublishAllQueued.fetch_add(1);
    const RESULT r = PostCall(OP_UNPUBLISH_ALL, [](ComponentCall&) {});
    if (Failed(r)) {
        m_unpublishAllQueued.fetch_sub(1);
    }
    return r;
    FUNCTION_GUARD_END
}

void Publisher::EndUploads()
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return;
    }
    m_mediaQueue->Withdraw();
    m_mediaManager->EndStreams();
    FUNCTION_GUARD_END
}

RESULT Publisher::CreateMediaStack(bool placed, UUID* stackId)
{
    FUNCTION_GUARD_BEGIN
    if (stackId == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return SendCall(
        OP_CREATE_MEDIA_STACK, [&](IDataStream* request) { request->WriteBool(placed); },
        [&](IDataStream* reply) {
            *stackId = ReadId(reply);
            return RESULT_OK;
        });
    FUNCTION_GUARD_END
}

RESULT Publisher::ApproveMediaElementRequest(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    return PostCall(OP_APPROVE_MEDIA_ELEMENT_REQUEST,
                    [&](ComponentCall& call) { elementId.Serialize(call.Request()); });
    FUNCTION_GUARD_END
}

RESULT Publisher::DenyMediaElementRequest(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    return PostCall(OP_DENY_MEDIA_ELEMENT_REQUEST, [&](ComponentCall& call) { elementId.Serialize(call.Request()); });
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// The handlers

RESULT Publisher::HandlePublishWindow(IDataStream* request)
{
    const UUID requestedId = ReadId(request);
    UUID elementId = requestedId;
    PublishWindow_t record;
    ReadWindowRecord(request, &record);
    // A request its caller gave up on was answered as failed: skipped.
    if (!m_published->TurnCame(requestedId)) {
        pixelscrape::RemoveSharedWindow(record.window);
        return RESULT_TIMEOUT;
    }
    RESULT r = RESULT_OK;
    {
        CriticalSectionLock lock(m_frameLock);
        r = StartCapture();
        if (Succeeded(r)) {
            // The key of the robust-capture list.
            record.name.clear();
            m_capture->GetWindowProcessName(record.window, record.name);
        }
    }
    // Not under the frame lock: the display may take its time, and callers
    // asking about the desktop share must not wait for it. A frame asked for
    // before the record is in place is simply asked for again.
    if (Succeeded(r)) {
        r = m_mediaManager->CreateMediaElementLiveFrame(this, kLiveFramePixelFormat, &elementId);
    }
    if (Succeeded(r)) {
        {
            CriticalSectionLock lock(m_frameLock);
            m_windowShares[elementId] = record;
        }
        if (!Answered(requestedId, elementId)) {
            return RESULT_FAIL;
        }
        Notify([&](INotify* n) { n->OnAppWindowPublished(elementId); });
    } else {
        {
            CriticalSectionLock lock(m_frameLock);
            StopCaptureUnlessShared();
        }
        m_published->Refused(requestedId, r);
        pixelscrape::RemoveSharedWindow(record.window);
        Notify([&](INotify* n) { n->OnPublishFailed(elementId, "Window", r); });
    }
    return r;
}

RESULT Publisher::HandlePublishDesktop(IDataStream* request)
{
    const UUID requestedId = ReadId(request);
    UUID elementId = requestedId;
    if (!m_published->TurnCame(requestedId)) {
        return RESULT_TIMEOUT;
    }
    UUID current;
    // Only this thread makes desktop shares; a second request that passed
    // the caller's check before the first one ran is refused here, so that
    // one live desktop element exists at a time.
    RESULT r = GetPublishedDesktopId(current) ? RESULT_INVALID_ARG : RESULT_OK;
    if (Succeeded(r)) {
        CriticalSectionLock lock(m_frameLock);
        r = StartCapture();
    }
    if (Succeeded(r)) {
        r = m_mediaManager->CreateMediaElementLiveFrame(this, kLiveFramePixelFormat, &elementId);
        m_mediaManager->SetSystemAudioSyncSource(elementId);
    }
    if (Succeeded(r)) {
        {
            CriticalSectionLock lock(m_frameLock);
            m_desktopShareId = elementId;
        }
        if (!Answered(requestedId, elementId)) {
            return RESULT_FAIL;
        }
        Notify([&](INotify* n) { n->OnPublishingDesktopChange(true); });
    } else {
        {
            CriticalSectionLock lock(m_frameLock);
            StopCaptureUnlessShared();
        }
        m_published->Refused(requestedId, r);
        Notify([&](INotify* n) { n->OnPublishFailed(elementId, "Desktop", r); });
    }
    return r;
}

RESULT Publisher::HandlePublishVideo(IDataStream* request)
{
    const UUID requestedId = ReadId(request);
    UUID elementId = requestedId;
    PublishVideo_t record;
    request->ReadString(record.path);
    request->ReadBool(record.onDisplay);
    if (!m_published->TurnCame(requestedId)) {
        return RESULT_TIMEOUT;
    }
    RESULT r = RESULT_OK;
    if (record.onDisplay) {
        r = m_mediaManager->CreateMediaElementServerAudioVideoFile(record.path, &elementId);
    } else {
        std::unique_ptr<std::istream> file;
        r = OpenVideoFile(record.path, &file);
        if (Succeeded(r)) {
            r = m_mediaManager->CreateMediaElementFromAudioVideoFile(record.path, &file, &elementId);
        }
        if (Succeeded(r)) {
            ClientPlayedVideoChanged(elementId);
        }
    }
    if (Succeeded(r)) {
        m_videoShares[elementId] = record;
        if (!Answered(requestedId, elementId)) {
            return RESULT_FAIL;
        }
    } else {
        m_published->Refused(requestedId, r);
        Notify([&](INotify* n) { n->OnPublishFailed(elementId, record.path, r); });
    }
    return r;
}

RESULT Publisher::HandleUnpublish(IDataStream* request)
{
    const UUID elementId = ReadId(request);
    // Whose element it is, the display decides.
    const RESULT r = m_mediaManager->DestroyMediaElement(elementId);
    if (Failed(r)) {
        return r;
    }
    return EndShare(elementId);
}

RESULT Publisher::HandleUnpublishAll()
{
    // The file the queue was sending at the withdrawal: the display drops
    // what it received of it instead of keeping it once the rest arrives.
    if (m_mediaQueue) {
        m_mediaQueue->RemoveWithdrawnUpload();
    }
    for (const auto& share : m_imageShares) {
        m_mediaManager->DestroyMediaElement(share.first);
    }
    for (const auto& share : m_videoShares) {
        if (!share.second.onDisplay) {
            ClientPlayedVideoChanged(share.first);
        }
        m_mediaManager->DestroyMediaElement(share.first);
    }
    std::map<UUID, PublishWindow_t> windows;
    UUID desktop;
    {
        CriticalSectionLock lock(m_frameLock);
        windows = m_windowShares;
        desktop = m_desktopShareId;
    }
    for (const auto& share : windows) {
        m_mediaManager->DestroyMediaElement(share.first);
        if (share.second.obstructed) {
            Notify([&](INotify* n) { n->OnWindowUnobstructed(share.second.window); });
        }
    }
    RESULT r = RESULT_OK;
    if (!desktop.IsNil()) {
        m_mediaManager->DestroyMediaElement(desktop);
        r = DesktopShareEnded();
    }
    m_published->EndedAll();
    m_imageShares.clear();
    m_videoShares.clear();
    {
        CriticalSectionLock lock(m_frameLock);
        m_windowShares.clear();
        m_desktopShareId = UUID();
        StopCaptureUnlessShared();
    }
    for (const auto& share : windows) {
        pixelscrape::RemoveSharedWindow(share.second.window);
    }
    m_unpublishAllQueued.fetch_sub(1);
    return r;
}

RESULT Publisher::HandleCreateMediaStack(IDataStream* request, IDataStream* reply)
{
    bool placed = false;
    request->ReadBool(placed);
    UUID stackId;
    const RESULT r = m_mediaManager->CreateMediaStack(placed, &stackId);
    if (Failed(r)) {
        stackId = UUID();
    }
    stackId.Serialize(reply);
    return r;
}

RESULT Publisher::HandleApprovalResponse(IDataStream* request, bool approve)
{
    const UUID elementId = ReadId(request);
    const RESULT r = m_mediaManager->SetMediaElementApprovalResponse(elementId, approve);
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Unable to answer the post request %s: 0x%x", elementId.ToString().c_str(),
                  static_cast<unsigned>(r));
    }
    return r;
}

bool Publisher::Answered(const UUID& requestedId, const UUID& elementId)
{
    if (m_published->Created(requestedId, elementId)) {
        return true;
    }
    LOG_WRITE(LOG_LEVEL_WARNING, 0, "Taking back the share %s, given up on before the display made it.",
              elementId.ToString().c_str());
    m_mediaManager->DestroyMediaElement(elementId);
    EndShare(elementId);
    return false;
}

// ---------------------------------------------------------------------------
// Ending a share that left the display

RESULT Publisher::EndShare(const UUID& elementId)
{
    m_published->Ended(elementId);
    m_imageShares.erase(elementId);
    EndVideoShare(elementId);
    EndWindowShare(elementId);
    return EndDesktopShare(elementId);
}

void Publisher::EndVideoShare(const UUID& elementId)
{
    auto it = m_videoShares.find(elementId);
    if (it == m_videoShares.end()) {
        return;
    }
    if (!it->second.onDisplay) {
        ClientPlayedVideoChanged(elementId);
    }
    m_videoShares.erase(it);
}

void Publisher::EndWindowShare(const UUID& elementId)
{
    PublishWindow_t record;
    {
        CriticalSectionLock lock(m_frameLock);
        auto it = m_windowShares.find(elementId);
        if (it == m_windowShares.end()) {
            return;
        }
        record = it->second;
        m_windowShares.erase(it);
        StopCaptureUnlessShared();
    }
    pixelscrape::RemoveSharedWindow(record.window);
    if (record.obstructed) {
        Notify([&](INotify* n) { n->OnWindowUnobstructed(record.window); });
    }
}

RESULT Publisher::EndDesktopShare(const UUID& elementId)
{
    {
        CriticalSectionLock lock(m_frameLock);
        if (elementId.IsNil() || elementId != m_desktopShareId) {
            return RESULT_OK;
        }
        m_desktopShareId = UUID();
        StopCaptureUnlessShared();
    }
    return DesktopShareEnded();
}

RESULT Publisher::DesktopShareEnded()
{
    RESULT r = m_mediaManager->SetSystemAudioSharing(false);
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Unable to disable system audio.");
    } else {
        r = RESULT_OK;
    }
    Notify([](INotify* n) { n->OnPublishingDesktopChange(false); });
    Notify([](INotify* n) { n->OnSystemAudioSharingChange(false); });
    return r;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
