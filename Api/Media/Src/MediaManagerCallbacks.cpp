/*
 * Receives the display's calls and turns them into changes of the manager's state and
 * notifications to its listeners. HandleCallback picks a handler by method id; the handler reads
 * its fields in wire order, updates shared maps under m_lock where needed, and calls the listeners
 * after letting that lock go. Thumbnails take another path, to the decode thread, and clock
 * answers only update the offset used for audio. HandleVideoFileCommand is a second entry point,
 * which passes commands for a served video to that video's own queue.
 */
#include "MediaManagerImpl.h"

#include "BoundedReads.h"
#include "CriticalSectionLock.h"
#include "DateTime.h"
#include "FunctionGuard.h"
#include "Logger.h"
#include "VideoFileStreamImpl.h"

#include <istream>
#include <ostream>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The numbers are part of the protocol with the display, so they must not be renumbered. Ids
// without an entry, such as 3, reach the default case of HandleCallback.
enum MediaCallback : uint16_t {
    CALLBACK_ELEMENT_DESTROYED = 0,
    CALLBACK_ELEMENT_CREATED = 1,
    CALLBACK_THUMBNAIL = 2,
    CALLBACK_APPROVAL_REQUEST = 5,
    CALLBACK_APPROVAL_CANCELLED = 6,
    CALLBACK_APPROVAL_RESULT = 7,
    CALLBACK_PLAYBACK_EVENT = 8,
    CALLBACK_STACK_CREATED = 9,
    CALLBACK_STACK_DESTROYED = 10,
    CALLBACK_ADD_TO_STACK = 11,
    CALLBACK_REMOVE_FROM_STACK = 12,
    CALLBACK_REORDER_STACK = 13,
    CALLBACK_STACK_FOCUS = 14,
    CALLBACK_SUPPORTED_POST_TYPES = 15,
    CALLBACK_TIME_OFFSET = 18,
};

// The event is read as raw bytes straight into the struct, so any change to its layout changes
// what is expected on the wire.
constexpr uint32_t kPlaybackEventBytes = sizeof(IMediaManager::PlaybackEventStruct);
// Flag bit of callback 1: the display let go of a served video's file.
constexpr uint64_t kCreatedFileReleased = 0x1;

// Groups are separated by two semicolons, each a label with its patterns in brackets. The
// display's own filters take precedence; these stand in for those it leaves empty.
const char* const kDefaultAllFilesFilter =
    "All Supported (*.jpg *.jpeg *.png *.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov *.mp4 *.ts *.webm "
    "*.mkv *.mpg);; Images (*.jpg *.jpeg *.png);; Videos (*.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov "
    "*.mp4 *.ts *.webm *.mkv *.mpg)";
const char* const kDefaultImageFilter = "Images (*.jpg *.jpeg *.png)";
const char* const kDefaultVideoFilter =
    "Videos (*.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov *.mp4 *.ts *.webm *.mkv *.mpg)";

// The first failing read of a sequence wins; later reads are skipped.
class CheckedReads {
public:
    // Calls are chained in wire order. If Id fails, a following Bool does not touch the stream,
    // its variable keeps its initial value, and Result reports the failure of Id.
    explicit CheckedReads(IDataStream* stream) : m_stream(stream) {}
    CheckedReads& Id(UUID& id)
    {
        if (Succeeded(m_result)) {
            m_result = ReadUuid(m_stream, id);
        }
        return *this;
    }
    CheckedReads& Bool(bool& value)
    {
        if (Succeeded(m_result)) {
            m_result = m_stream->ReadBool(value);
        }
        return *this;
    }
    CheckedReads& Uint32(uint32_t& value)
    {
        if (Succeeded(m_result)) {
            m_result = m_stream->ReadUint32(value);
        }
        return *this;
    }
    RESULT Result() const { return m_result; }

private:
    // Not owned; the stream must outlive this object.
    IDataStream* m_stream;
    RESULT m_result = RESULT_OK;
};

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

RESULT MediaManagerImpl::HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request,
                                        IDataStream* response)
{
    FUNCTION_GUARD_BEGIN(void)
    connectionId;
    (void)response;
    switch (methodId) {
    case CALLBACK_ELEMENT_DESTROYED:
        return OnElementDestroyedCallback(request);
    case CALLBACK_ELEMENT_CREATED:
        return OnElementCreatedCallback(request);
    case CALLBACK_THUMBNAIL:
        return OnThumbnailCallback(request);
    case CALLBACK_APPROVAL_REQUEST:
        return OnApprovalRequestCallback(request);
    case CALLBACK_APPROVAL_CANCELLED:
        return OnApprovalCancelledCallback(request);
    case CALLBACK_APPROVAL_RESULT:
        return OnApprovalResultCallback(request);
    case CALLBACK_PLAYBACK_EVENT:
        return OnPlaybackEventCallback(request);
    case CALLBACK_STACK_CREATED:
    case CALLBACK_STACK_DESTROYED:
    case CALLBACK_ADD_TO_STACK:
    case CALLBACK_REMOVE_FROM_STACK:
    case CALLBACK_REORDER_STACK:
    case CALLBACK_STACK_FOCUS:
        // These six share a handler because their messages all begin with a stack id and a user
        // id.
        return OnStackCallback(methodId, request);
    case CALLBACK_SUPPORTED_POST_TYPES:
        return OnSupportedPostTypesCallback(request);
    case CALLBACK_TIME_OFFSET:
        return OnTimeOffsetAnswer(request);
    default:
        // An unknown id counts as handled, so a display with more callbacks than this client knows
        // gets no error.
        return RESULT_OK;
    }
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::OnElementDestroyedCallback(IDataStream* request)
{
    UUID elementId;
    UUID userId;
    const RESULT r = CheckedReads(request).Id(elementId).Id(userId).Result();
    if (Failed(r)) {
        return r;
    }
    // Lives outside the locked block, so that what Forget hands over is let go after m_lock is
    // free and the release cannot run foreign code under it.
    Released released;
    {
        CriticalSectionLock lock(m_lock);
        Forget(elementId, false, &released);
    }
    released.Clear();
    // Done before the listeners hear of the end, so thumbnails still waiting for the element are
    // dropped by then.
    DropThumbnails(elementId);
    m_listeners->ForEach([&](INotify* listener) { listener->OnMediaElementDestroyed(elementId, userId); });
    return RESULT_OK;
}

RESULT MediaManagerImpl::OnElementCreatedCallback(IDataStream* request)
{
    UUID elementId;
    RESULT r = ReadUuid(request, elementId);
    if (Failed(r)) {
        return r;
    }
    bool placed = true;
    if (Failed(request->ReadBool(placed))) {
        // The flag is optional: a failed read counts as placed, whatever it left in the variable.
        // The ids after it are required.
        placed = true;
    }
    UUID userId;
    r = ReadUuid(request, userId);
    if (Failed(r)) {
        return r;
    }
    // Older displays send the media type right after the user id; the flags
    // come first only when both are there.
    if (BytesLeft(request) > 16) {
        // An id takes 16 bytes. With 24 left there are 8 bytes of flags and then the media type;
        // with exactly 16 only the media type is there, and reading flags would eat half of it.
        uint64_t flags = 0;
        r = request->ReadUint64(flags);
        if (Failed(r)) {
            return r;
        }
        if ((flags & kCreatedFileReleased) != 0) {
            // Declared before the lock, so it is also destroyed after it.
            Released released;
            CriticalSectionLock lock(m_lock);
            auto served = m_servedVideos.find(elementId);
            if (served != m_servedVideos.end() && served->second) {
                // Takes its reference before the map's is reset, so the last one is not dropped
                // while m_lock is held.
                released.AddServed(served->second.Get());
                // The entry itself stays in the map with an empty holder. HandleVideoFileCommand
                // treats that like a missing entry and refuses further commands.
                served->second.Reset();
            }
            lock.Unlock();
        }
    }
    UUID mediaType;
    r = ReadUuid(request, mediaType);
    if (Failed(r)) {
        return r;
    }
    m_listeners->ForEach(
        [&](INotify* listener) { listener->OnMediaElementCreated(elementId, userId, mediaType, placed); });
    return RESULT_OK;
}

RESULT MediaManagerImpl::OnThumbnailCallback(IDataStream* request)
{
    UUID elementId;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t byteCount = 0;
    RESULT r = CheckedReads(request).Id(elementId).Uint32(width).Uint32(height).Uint32(byteCount).Result();
    if (Failed(r)) {
        return r;
    }
    // Nothing is allocated for bytes that did not arrive.
    if (byteCount > BytesLeft(request) || byteCount > static_cast<uint32_t>(INT32_MAX)) {
        return RESULT_FAIL;
    }
    // Nobody here shows it: not even read.
    if (!WantsThumbnail(elementId)) {
        return RESULT_OK;
    }
    RefHolder<RefCountedBuffer> jpeg;
    // The cast cannot turn negative, because the check above limits byteCount to INT32_MAX.
    jpeg.Attach(new RefCountedBuffer(static_cast<int32_t>(byteCount)));
    uint32_t bytesRead = 0;
    // A null buffer means a failed allocation only when bytes were asked for; for zero bytes it is
    // accepted.
    if (jpeg->GetBuffer() == nullptr && byteCount != 0) {
        return RESULT_OUT_OF_MEMORY;
    }
    // The call's own result is not used: a read that stops early shows in bytesRead, which starts
    // at 0.
    request->ReadBytes(jpeg->GetBuffer(), byteCount, bytesRead);
    if (bytesRead != byteCount) {
        return RESULT_FAIL;
    }
    // The header is cheap and tells what the scans would cost: what is not
    // a JPEG, or declares more than a thumbnail may, is refused here. The
    // scans are decoded on the thumbnail thread, where only the element's
    // latest thumbnail waits.
    {
        std::istream input(jpeg.Get());
        // Replaces the width and height sent in the message with those from the JPEG header, so
        // the limits apply to what the decoder would really face.
        r = m_thumbnailDecoder->ReadThumbnailSize(input, &width, &height);
    }
    if (Failed(r)) {
        return r;
    }
    // The exchange runs only when Post refuses. The first refusal gets false and logs; later ones
    // get true and stay quiet for as long as the flag remains set. The callback succeeds either
    // way.
    if (!m_thumbnailThread->Post(elementId, jpeg.Get()) && !m_thumbnailDropLogged.exchange(true)) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0,
                  "Thumbnails dropped for now: more than %llu bytes wait to be decoded; they are asked for again.",
                  static_cast<unsigned long long>(ThumbnailDecodeThread::kMaxPendingBytes));
    }
    return RESULT_OK;
}

RESULT MediaManagerImpl::OnApprovalRequestCallback(IDataStream* request)
{
    UUID elementId;
    const RESULT r = ReadUuid(request, elementId);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to read media id value from stream");
    }
    ApprovalRequestStruct approval;
    // Only the element id is required. These reads are not checked, so listeners hear of the
    // request even if later fields are absent.
    request->ReadString(approval.displayName);
    request->ReadUint32(approval.first);
    request->ReadUint32(approval.second);
    request->ReadUint32(approval.third);
    m_listeners->ForEach([&](INotify* listener) { listener->OnMediaElementApprovalRequest(elementId, approval); });
    return RESULT_OK;
}

RESULT MediaManagerImpl::OnApprovalCancelledCallback(IDataStream* request)
{
    UUID elementId;
    const RESULT r = ReadUuid(request, elementId);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to read media id value from stream");
    }
    m_listeners->ForEach([&](INotify* listener) { listener->OnMediaElementApprovalRequestCancelled(elementId); });
    return RESULT_OK;
}

RESULT MediaManagerImpl::OnApprovalResultCallback(IDataStream* request)
{
    UUID elementId;
    RESULT r = ReadUuid(request, elementId);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to read media id value from stream");
    }
    bool approved = false;
    r = request->ReadBool(approved);
    // The flag must really be there: going on with the initial false would pass for a refusal and
    // make the client forget the element.
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to read approved value from stream");
    }
    std::string text;
    // Optional; without it the listeners get the text as the read left it.
    request->ReadString(text);
    if (!approved) {
        // A refused element is dropped from the manager's state before the listeners learn of the
        // refusal, so a listener that asks about it meets the new state.
        Released released;
        CriticalSectionLock lock(m_lock);
        Forget(elementId, false, &released);
        lock.Unlock();
    }
    m_listeners->ForEach(
        [&](INotify* listener) { listener->OnMediaElementApprovalRequestResult(elementId, approved, text); });
    return RESULT_OK;
}

RESULT MediaManagerImpl::OnPlaybackEventCallback(IDataStream* request)
{
    UUID elementId;
    if (Failed(ReadUuid(request, elementId))) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to read UUID.");
        return RESULT_FAIL;
    }
    PlaybackEventStruct event;
    uint32_t bytesRead = 0;
    request->ReadBytes(&event, kPlaybackEventBytes, bytesRead);
    RESULT result = RESULT_OK;
    if (bytesRead < kPlaybackEventBytes) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to read playback control event.");
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Did not read expected number of bytes.");
        result = RESULT_FAIL;
    }
    {
        // Held for the lookups only; the block ends before the listeners are called, so they may
        // call back into the manager without this lock being held here.
        CriticalSectionLock lock(m_lock);
        // An error of a video this client does not play goes to nobody.
        if ((event.flags & PLAYBACK_ERROR) != 0 && !IsServedVideoWithStream(elementId) &&
            m_displayPlayedVideos.count(elementId) == 0) {
            // An error passes if the video is served from here with a stream or is listed in
            // m_displayPlayedVideos; either one is enough.
            return RESULT_OK;
        }
        auto pending = m_seekPending.find(elementId);
        if ((event.flags & PLAYBACK_POSITION) != 0 && pending != m_seekPending.end() && pending->second) {
            // After SetSeekPending(id, true), a position event without the done flag is blanked.
            // The first one that carries both flags clears the mark and passes with its position,
            // and later ones pass as usual. A done flag without a position does not clear it.
            if ((event.flags & PLAYBACK_SEEK_DONE) != 0) {
                pending->second = false;
            } else {
                // A position from before the seek would make the slider jump back.
                event.flags = 0;
            }
        }
    }
    // All listeners get a pointer to the same local event, valid only during the call; one that
    // needs it later has to copy it.
    m_listeners->ForEach([&](INotify* listener) { listener->OnPlaybackEvent(elementId, &event); });
    return result;
}

RESULT MediaManagerImpl::OnStackCallback(uint16_t methodId, IDataStream* request)
{
    UUID stackId;
    UUID userId;
    CheckedReads reads(request);
    // Not checked here: a failure stays in reads, skips the reads that follow and comes out at the
    // next Result in each branch.
    reads.Id(stackId).Id(userId);
    switch (methodId) {
    case CALLBACK_STACK_CREATED:
    case CALLBACK_STACK_DESTROYED: {
        bool flag = false;
        if (Failed(reads.Bool(flag).Result())) {
            return reads.Result();
        }
        // Both methods have the same fields, so the method id only decides which notification is
        // sent.
        m_listeners->ForEach([&](INotify* listener) {
            if (methodId == CALLBACK_STACK_CREATED) {
                listener->OnMediaStackCreated(stackId, userId, flag);
            } else {
                listener->OnMediaStackDestroyed(stackId, userId, flag);
            }
        });
        return RESULT_OK;
    }
    case CALLBACK_STACK_FOCUS: {
        UUID elementId;
        if (Failed(reads.Id(elementId).Result())) {
            return reads.Result();
        }
        m_listeners->ForEach(
            [&](INotify* listener) { listener->OnSetMediaStackFocusElement(stackId, userId, elementId); });
        return RESULT_OK;
    }
    default:
        break;
    }
    // What remains is add, remove and reorder, which all carry a count and that many element ids.
    uint32_t count = 0;
    if (Failed(reads.Uint32(count).Result())) {
        return reads.Result();
    }
    std::vector<UUID> elementIds;
    // Reads from the same stream as reads does, so the next Id continues behind the list.
    ReadIdList(request, count, &elementIds);
    // Removal ends with the list. It has to leave here, because the id read next exists only for
    // add and reorder.
    if (methodId == CALLBACK_REMOVE_FROM_STACK) {
        m_listeners->ForEach([&](INotify* listener) { listener->OnRemoveFromMediaStack(stackId, userId, elementIds); });
        return RESULT_OK;
    }
    UUID afterElementId;
    if (Failed(reads.Id(afterElementId).Result())) {
        return reads.Result();
    }
    m_listeners->ForEach([&](INotify* listener) {
        if (methodId == CALLBACK_ADD_TO_STACK) {
            listener->OnAddToMediaStack(stackId, userId, elementIds, afterElementId);
        } else {
            listener->OnReorderMediaStack(stackId, userId, elementIds, afterElementId);
        }
    });
    return RESULT_OK;
}

RESULT MediaManagerImpl::OnSupportedPostTypesCallback(IDataStream* request)
{
    uint32_t count = 0;
    request->ReadUint32(count);
    std::set<int32_t> postTypes;
    // The count comes from the display and may exceed what was sent; the loop ends at the first
    // failed read, so the data bounds the work. Repeated codes collapse in the set.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t code = 0;
        if (Failed(request->ReadUint8(code))) {
            break;
        }
        postTypes.insert(code);
    }
    std::string allFiles;
    std::string images;
    std::string videos;
    request->ReadString(allFiles);
    request->ReadString(images);
    request->ReadString(videos);
    // Each filter falls back on its own, so a display can send one and leave the others to the
    // defaults.
    if (allFiles.empty()) {
        allFiles = kDefaultAllFilesFilter;
    }
    if (images.empty()) {
        images = kDefaultImageFilter;
    }
    if (videos.empty()) {
        videos = kDefaultVideoFilter;
    }
    m_listeners->ForEach(
        [&](INotify* listener) { listener->OnSupportedPostTypesChange(postTypes, allFiles, images, videos); });
    return RESULT_OK;
}

RESULT MediaManagerImpl::OnTimeOffsetAnswer(IDataStream* request)
{
    // The two values are the send time that SendTimeOffsetPing put into its request and the
    // display's own clock.
    int64_t echoed = 0;
    int64_t displayTime = 0;
    RESULT r = request->ReadInt64(echoed);
    if (Succeeded(r)) {
        r = request->ReadInt64(displayTime);
    }
    if (Failed(r)) {
        return r;
    }
    // Taken before any lock, so a wait cannot pass for network delay.
    const int64_t now = static_cast<int64_t>(GetSystemTimeMs());
    std::lock_guard<std::mutex> lock(m_clockLock);
    // Stored while the lock is still held, so that with two answers at once the offset left behind
    // belongs to the later sample. DeliverSamples reads it without the lock.
    m_clockOffset.store(m_clockSamples.AddAnswer(echoed, displayTime, now));
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Served videos: the display's commands go to the element's own stream

RESULT MediaManagerImpl::HandleVideoFileCommand(const UUID& connectionId, uint16_t methodId, IDataStream* request,
                                                IDataStream* response)
{
    FUNCTION_GUARD_BEGIN(void)
    connectionId;
    UUID elementId;
    ReadUuid(request, elementId);
    RefHolder<IServedVideoFile> video;
    {
        CriticalSectionLock lock(m_lock);
        auto served = m_servedVideos.find(elementId);
        if (served == m_servedVideos.end() || !served->second) {
            return RESULT_FAIL;
        }
        // The file gets its own reference here, as a callback on another thread may remove the
        // map's as soon as m_lock is released.
        video = served->second.Get();
    }
    // Reads are counted and cancelled on arrival, not when their turn comes. Queued commands run
    // one after another, so with two reads followed by a cancel, a cancel that acted only from the
    // queue would wait for both reads to finish.
    if (methodId == VIDEO_FILE_READ) {
        video->AddPendingRead();
    } else if (methodId == VIDEO_FILE_CANCEL_READS) {
        video->CancelPendingReads();
    }
    // The element id has been consumed, so request now stands at the command's arguments, where
    // QueueCommand expects it. Reads and cancels are queued as well, like any other command.
    return video->QueueCommand(IID_VIDEO_FILE_CALLBACK, methodId, request, response);
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
