// The display's events and the file-posting queue's reports, on the
// publisher's thread.

#include "Publisher.h"

#include "ComponentStreams.h"
#include "LogRecord.h"
#include "SDKListener.h"

#include <cstring>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Byte offset of the error kind in a playback event.
constexpr size_t kPlaybackErrorKindOffset = 32;

}  // namespace

RESULT Publisher::HandleMediaElementDestroyed(IDataStream* request)
{
    // The element is already gone, so only this side's record has to end.
    // HandleServedVideoCutShort, by contrast, must destroy the element first.
    return EndShare(ReadId(request));
}

RESULT Publisher::HandleApprovalRequest(IDataStream* request)
{
    const UUID elementId = ReadId(request);
    IMediaManager::ApprovalRequestStruct approval;
    // The reads follow the order in which the listener wrote: id, name, then the three numbers. A
    // change to one side needs the same change on the other.
    request->ReadString(approval.displayName);
    request->ReadUint32(approval.first);
    request->ReadUint32(approval.second);
    request->ReadUint32(approval.third);
    Notify([&](INotify* n) { n->OnMediaElementApprovalRequest(elementId, approval); });
    return RESULT_OK;
}

RESULT Publisher::HandleApprovalRequestCancelled(IDataStream* request)
{
    const UUID elementId = ReadId(request);
    // Ended before the observers are told, so one that asks about the share from its callback does
    // not find it still running. A failure here does not keep the news from them.
    const RESULT r = EndDesktopShare(elementId);
    Notify([&](INotify* n) { n->OnMediaElementApprovalRequestCancelled(elementId); });
    return r;
}

RESULT Publisher::HandleApprovalRequestResult(IDataStream* request)
{
    const UUID elementId = ReadId(request);
    bool approved = false;
    std::string text;
    request->ReadBool(approved);
    request->ReadString(text);
    RESULT r = RESULT_OK;
    bool desktopEnded = false;
    if (!approved) {
        UUID desktop;
        // The event does not say what kind of share was refused. The id is compared with the
        // published desktop's, and anything else is treated as a window.
        if (GetPublishedDesktopId(desktop) && desktop == elementId) {
            r = EndDesktopShare(elementId);
            desktopEnded = true;
        } else {
            EndWindowShare(elementId);
        }
    }
    // Both calls sit in one lambda, so an observer hears the result before it hears that the
    // desktop is no longer published.
    Notify([&](INotify* n) {
        n->OnMediaElementApprovalRequestResult(elementId, approved, text);
        if (desktopEnded) {
            n->OnPublishingDesktopChange(false);
        }
    });
    return r;
}

RESULT Publisher::HandleFilePublished(IDataStream* request, bool video)
{
    const UUID elementId = ReadId(request);
    std::string path;
    request->ReadString(path);
    if (!video) {
        // Keyed by element id, so a repeated report replaces the record instead of adding a second
        // one.
        m_imageShares[elementId] = PublishImage_t(path);
        return RESULT_OK;
    }
    // Only the video report carries this bool; an image request ends with the path.
    bool onDisplay = false;
    request->ReadBool(onDisplay);
    m_videoShares[elementId] = PublishVideo_t(path, onDisplay);
    if (!onDisplay) {
        ClientPlayedVideoChanged(elementId);
    }
    return RESULT_OK;
}

RESULT Publisher::HandleSupportedPostTypesChange(IDataStream* request)
{
    uint32_t count = 0;
    request->ReadUint32(count);
    std::set<int32_t> postTypes;
    int32_t code = 0;
    // Ends at the count or at the first failed read, whichever comes first. With a count of 5 and
    // three readable codes, three are inserted and the loop stops.
    for (uint32_t i = 0; i < count && Succeeded(request->ReadInt32(code)); ++i) {
        postTypes.insert(code);
    }
    // Added for older displays whether they listed it or not; the set absorbs a duplicate.
    if (m_displayVersion < POST_TYPES_VERSION) {
        postTypes.insert(POST_TYPE_ANDROID_MIRRORING);
    }
    std::string filters[3];
    const char* const defaults[3] = {SDKListener::DEFAULT_ALL_FILES_FILTER, SDKListener::DEFAULT_IMAGE_FILTER,
                                     SDKListener::DEFAULT_VIDEO_FILTER};
    // The order is all files, images, videos, the same in the request and in the defaults, so an
    // empty filter takes the default at its own index.
    for (int i = 0; i < 3; ++i) {
        request->ReadString(filters[i]);
        if (filters[i].empty()) {
            filters[i] = defaults[i];
        }
    }
    Notify([&](INotify* n) { n->OnSupportedPostTypesChange(postTypes, filters[0], filters[1], filters[2]); });
    return RESULT_OK;
}

RESULT Publisher::HandleFilePublishFailed(IDataStream* request)
{
    const UUID elementId = ReadId(request);
    std::string path;
    int32_t result = 0;
    request->ReadString(path);
    request->ReadInt32(result);
    // No table is touched, because a file gets its record only from HandleFilePublished.
    Notify([&](INotify* n) { n->OnPublishFailed(elementId, path, result); });
    return RESULT_OK;
}

RESULT Publisher::HandleServedVideoCutShort(IDataStream* request)
{
    const UUID elementId = ReadId(request);
    auto share = m_videoShares.find(elementId);
    // Taken off meanwhile, or played from the display's own folders.
    if (share == m_videoShares.end() || share->second.onDisplay) {
        return RESULT_OK;
    }
    // Copied now, because ending the share can remove the entry that the iterator points to, and
    // the notification still needs the path.
    const std::string path = share->second.path;
    LOG_WRITE(LOG_LEVEL_WARNING, 0, "The video file ends before its size: taking back %s.",
              elementId.ToString().c_str());
    m_mediaManager->DestroyMediaElement(elementId);
    EndShare(elementId);
    Notify([&](INotify* n) { n->OnPublishFailed(elementId, path, RESULT_INVALID_ARG); });
    return RESULT_OK;
}

RESULT Publisher::HandlePlaybackEvent(IDataStream* request)
{
    const UUID elementId = ReadId(request);
    IMediaManager::PlaybackEventStruct event;
    uint32_t got = 0;
    request->ReadBytes(&event, sizeof event, got);
    // A payload of another size is ignored, and so is an event without the error flag, so
    // observers hear of errors only.
    if (got != sizeof event || (event.flags & IMediaManager::PLAYBACK_ERROR) == 0) {
        return RESULT_OK;
    }
    int32_t errorKind = 0;
    // Copied bytewise, as the address need not suit an int32_t read through a cast pointer. It
    // takes bytes 32 to 35, so the struct must be at least 36 bytes long.
    std::memcpy(&errorKind, reinterpret_cast<const uint8_t*>(&event) + kPlaybackErrorKindOffset, sizeof errorKind);
    Notify([&](INotify* n) { n->OnPlaybackError(elementId, errorKind); });
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
