// The session components' callbacks. Each runs on its component's thread
// and only posts plain values to the GUI thread, where the model changes.

#include "VantorraQmlLogic.h"

#include "Diagnostics.h"
#include "FunctionGuard.h"
#include "VantorraMediaHandler.h"
#include "WindowAttention.h"

#include <QQuickItem>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Ids leave the component threads in this text form. The media queue, its id set, the held
// playback events and the joining users are all keyed by it, so a lookup has to use the same
// conversion.
QString Text(const UUID& id)
{
    return QString::fromStdString(id.ToString());
}

// Layout areas as the screens number them: on screen 1, off screen 2, in a
// stack 4, anything else 3.
int QmlArea(int32_t layoutArea)
{
    // Never gives 0, which MakeMediaItem reads as "no area change to apply". For example, layout
    // area 3 becomes 4, while 2 and any unknown number both become 3.
    switch (layoutArea) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 3:
        return 4;
    default:
        return 3;
    }
}

// Both kinds of played file count as video, whichever side plays them. The choice matters later:
// MediaAdded holds early playback events for MEDIA_VIDEO alone. A type that is neither image nor
// played file falls through to live.
int MediaTypeOf(const UUID& mediaType)
{
    const UUID* known = GetWellKnownMediaTypes();
    if (mediaType == known[MEDIA_TYPE_IMAGE_FILE]) {
        return VantorraQmlLogic::MEDIA_IMAGE;
    }
    if (mediaType == known[MEDIA_TYPE_CLIENT_PLAYED_FILE] || mediaType == known[MEDIA_TYPE_DISPLAY_PLAYED_FILE]) {
        return VantorraQmlLogic::MEDIA_VIDEO;
    }
    return VantorraQmlLogic::MEDIA_LIVE;
}

}  // namespace

// ---------------------------------------------------------------------------
// MediaController::INotify

void VantorraQmlLogic::OnMediaAdded(const UUID& elementId, const UUID& mediaType, const UUID& ownerId)
{
    // The erase both asks and consumes: it returns 1 if OnAppWindowPublished announced this id,
    // and the id is then gone from the set. It comes before the session check, so an announced id
    // is used up even when no session is live.
    bool isMyAppWindow = false;
    {
        std::lock_guard<std::mutex> lock(m_announcedWindowsLock);
        isMyAppWindow = m_announcedWindows.erase(elementId) != 0;
    }
    // Zero means no live session. Any other number is stamped on the entry, so that
    // TakeArrivedMedia can tell on the GUI thread whether the entry still belongs to the current
    // session.
    const uint64_t session = m_liveSession.load();
    if (session == 0) {
        return;
    }
    // Only the first arrival since the last take posts a call; the rest just join the list. If 500
    // media arrive before the GUI thread gets to run, they cost one queued call, not 500. The
    // decision is made under the lock and the posting is done after it is released.
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_arrivedMediaLock);
        m_arrivedMedia.push_back({session, Text(elementId), MediaTypeOf(mediaType), Text(ownerId), isMyAppWindow});
        post = !m_arrivedMediaPosted;
        m_arrivedMediaPosted = true;
    }
    // Later events of the session are posted behind this call, so each
    // still finds the media announced before it.
    if (post) {
        QMetaObject::invokeMethod(
            this, [this] { TakeArrivedMedia(); }, Qt::QueuedConnection);
    }
}

// Runs on the GUI thread and empties the list in one go. The swap and the clearing of the flag
// share one lock: an arrival before it is in this batch, and an arrival after it finds the flag
// false and posts a new call. Clearing the flag outside the lock could leave an entry in the list
// with no call to fetch it. The entries are handled after the lock is released, so component
// threads are not held up meanwhile.
void VantorraQmlLogic::TakeArrivedMedia()
{
    std::vector<ArrivedMedia> arrived;
    {
        std::lock_guard<std::mutex> lock(m_arrivedMediaLock);
        arrived.swap(m_arrivedMedia);
        m_arrivedMediaPosted = false;
    }
    for (const ArrivedMedia& media : arrived) {
        // Those of a session that has ended are dropped.
        if (media.session == m_guiSession) {
            MediaAdded(media.mediaId, media.mediaType, media.userId, media.isMyAppWindow);
        }
    }
}

void VantorraQmlLogic::OnMediaRemoved(const UUID& elementId, const UUID& ownerId)
{
    // The ids are turned into text here because the references need not outlive the callback,
    // while the lambda runs later on the GUI thread.
    PostForSession([this, id = Text(elementId), owner = Text(ownerId)] {
        // A waiting item was never made nor counted: it leaves the queue.
        const auto queued = FindQueued(id);
        if (queued != m_queuedMedia.end()) {
            // The queue and the id set must change together. FindQueued trusts the set before it
            // searches, and MakeQueuedItemsThrough keeps making items while the set holds the id,
            // so a stale id would drain the whole queue.
            m_queuedMedia.erase(queued);
            m_queuedIds.remove(id);
        } else {
            // Balances the +1 that MakeMediaItem counted when it took this entry from the queue.
            CountPost(owner, -1);
        }
        MediaRemoved(id);
    });
}

void VantorraQmlLogic::OnThumbnail(const UUID& elementId)
{
    PostForSession([this, id = Text(elementId)] { emit sigThumbnail(id); });
}

void VantorraQmlLogic::OnPlaybackEvent(const UUID& elementId, const IMediaManager::PlaybackEventStruct& event)
{
    // The event is captured by value, since it may wait twice: for the GUI thread, and then in the
    // held list until the video's item exists.
    PostForSession([this, id = Text(elementId), event] { DeliverPlaybackEvent(id, event); });
}

void VantorraQmlLogic::OnReserved(void* reserved)
{
    (void)reserved;
}

void VantorraQmlLogic::OnLayoutChange()
{
    // No layout data is passed on; the signals tell listeners to read it again. While a stack is
    // being edited its placeholder is asked for first. Repositioning is merged to once per event
    // loop turn, so three layout changes in one turn give one allPositionsChanged, but three of
    // each of the other two signals.
    PostForSession([this] {
        if (m_canvas.isStackEditing()) {
            emit showStackPlaceholder(m_canvas.editedStackId());
        }
        SchedulePositions();
        emit inGridLayoutChanged();
        emit mediaAlignmentLockedChanged();
    });
}

void VantorraQmlLogic::OnDisplayAspectRatioChange(float aspectRatio)
{
    PostForSession([this, aspectRatio] { emit displayAspectRatioChanged(aspectRatio); });
}

void VantorraQmlLogic::OnEnableFullScreenPreview(const UUID& elementId)
{
    PostForSession([this, id = Text(elementId)] { emit enterFullScreenPreview(id); });
}

void VantorraQmlLogic::OnDisableFullScreenPreview()
{
    PostForSession([this] { emit disableFullScreenPreview(); });
}

void VantorraQmlLogic::OnMediaAreaChange(const UUID& id, int32_t area)
{
    // The captured area is already the QML number: the parameter on the right is the layout's own.
    // A layout area of 1 is therefore emitted as 2.
    PostForSession([this, mediaId = Text(id), area = QmlArea(area)] { emit sigContainerChange(mediaId, area); });
}

void VantorraQmlLogic::OnMediaStackCreated(const UUID& stackId, const UUID& ownerId)
{
    PostForSession([this, stack = Text(stackId), owner = Text(ownerId)] { emit sigStackAdded(stack, owner); });
}

void VantorraQmlLogic::OnMediaStackDestroyed(const UUID& stackId)
{
    PostForSession([this, stack = Text(stackId)] { emit sigStackRemoved(stack); });
}

void VantorraQmlLogic::OnAddToMediaStack(const UUID& stackId, const UUID& elementId)
{
    PostForSession(
        [this, stack = Text(stackId), media = Text(elementId)] { emit sigStackMediaInserted(stack, media); });
}

void VantorraQmlLogic::OnRemoveFromMediaStack(const UUID& stackId, const UUID& elementId)
{
    PostForSession([this, stack = Text(stackId), media = Text(elementId)] { emit sigStackMediaRemoved(stack, media); });
}

void VantorraQmlLogic::OnReorderMediaStack(const UUID& stackId, const std::vector<UUID>& members)
{
    // The members are copied out as text before posting, in the order given, since that order is
    // the message.
    QStringList order;
    for (const UUID& member : members) {
        order.append(Text(member));
    }
    PostForSession([this, stack = Text(stackId), order] { emit sigStackReordered(stack, order); });
}

void VantorraQmlLogic::OnSetMediaStackFocusElement(const UUID& stackId, const UUID& elementId)
{
    PostForSession([this, stack = Text(stackId), media = Text(elementId)] { emit stackFocusChanged(stack, media); });
}

// ---------------------------------------------------------------------------
// PresenceManager::INotify

void VantorraQmlLogic::OnUserConnect(const IConnection::UserInfoStruct& user)
{
    PostForSession([this, user] {
        const QString id = Text(user.userId);
        // The full record is stored before the signal goes out, because the signal carries only
        // the id and a listener needs the record to be there already.
        m_joiningUsers.insert(id, user);
        emit sigUserConnected(id);
    });
}

void VantorraQmlLogic::OnUserDisconnect(const UUID& userId)
{
    PostForSession([this, id = Text(userId)] { RemoveMeeple(id); });
}

void VantorraQmlLogic::OnUserHasPosts(const UUID& userId)
{
    (void)userId;
    qCDebug(lcVantorraDiagnostics, "User has posts");
}

void VantorraQmlLogic::OnUserHasNoPosts(const UUID& userId)
{
    (void)userId;
    qCDebug(lcVantorraDiagnostics, "User does not have posts");
}

void VantorraQmlLogic::OnUserTypeChange(const UUID& userId, int32_t type, const UUID& secondId)
{
    (void)secondId;
    // The type signal goes out for every change, but the list is refreshed only if SetUserType
    // returns true. The nil check keeps a nil user id from matching while our own id is not yet
    // known.
    PostForSession([this, userId, type] {
        const QString id = Text(userId);
        const QString typeText = UserTypeText(type);
        emit meepleTypeChanged(id, typeText);
        if (!m_ownUserId.IsNil() && userId == m_ownUserId) {
            m_ownUserType = type;
            emit myUserTypeChanged();
        }
        if (m_meeples.SetUserType(id, typeText)) {
            ScheduleMeepleList();
        }
    });
}

void VantorraQmlLogic::OnUserDisplayNameChange(const UUID& userId, std::string name)
{
    // The name is converted before posting, so the lambda owns its own copy. The refresh is merged
    // per turn, so many renames in one turn rebuild the list once.
    PostForSession([this, id = Text(userId), name = QString::fromStdString(name)] {
        if (m_meeples.SetUserName(id, name)) {
            ScheduleMeepleList();
        }
    });
}

void VantorraQmlLogic::OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& user)
{
    PostForSession([this, user] { AddRequest(user); });
}

void VantorraQmlLogic::OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId)
{
    (void)secondId;
    // A denied request and a cancelled one end the same way: the entry is removed by the user's
    // id.
    PostForSession([this, id = Text(userId)] { RemoveRequest(id); });
}

void VantorraQmlLogic::OnUserConnectApprovalRequestCancelled(const UUID& userId)
{
    PostForSession([this, id = Text(userId)] { RemoveRequest(id); });
}

void VantorraQmlLogic::OnAuthenticationModeChange(int32_t mode)
{
    PostForSession([this, mode] {
        // The mode is stored before the signal, so a listener that reads it back gets the new one.
        // The same order of field first, signal second holds for the other flags set in this file.
        SetAuthenticationMode(mode);
        emit authenticationModeChanged();
        ScheduleMeepleList();
    });
}

void VantorraQmlLogic::OnRemoteViewEnabledChange(bool enabled)
{
    PostForSession([this, enabled] {
        m_remoteViewEnabled = enabled;
        emit isRemoteViewEnabledChanged();
    });
}

void VantorraQmlLogic::OnUserAudioActiveChanged(const UUID& userId, bool active)
{
    PostForSession([this, id = Text(userId), active] {
        if (m_meeples.SetActiveAudio(id, active)) {
            ScheduleMeepleList();
        }
    });
}

// ---------------------------------------------------------------------------
// Publisher::INotify

void VantorraQmlLogic::OnMediaElementApprovalRequest(const UUID& elementId,
                                                     const IMediaManager::ApprovalRequestStruct& request)
{
    PostForSession([this, id = Text(elementId), name = QString::fromStdString(request.displayName)] {
        emit sigPendingMediaAdded(id, name);
    });
}

void VantorraQmlLogic::OnMediaElementApprovalRequestCancelled(const UUID& elementId)
{
    PostForSession([this, id = Text(elementId)] { emit sigPendingMediaRemoved(id); });
}

void VantorraQmlLogic::OnMediaElementApprovalRequestResult(const UUID& elementId, bool approved,
                                                           const std::string& text)
{
    (void)approved;
    (void)text;
    // Approved or not, the request is settled, so the pending item goes just as it does on a
    // cancellation. The outcome and its text are not passed on.
    PostForSession([this, id = Text(elementId)] { emit sigPendingMediaRemoved(id); });
}

void VantorraQmlLogic::OnPublishingDesktopChange(bool publishing)
{
    PostForSession([this, publishing] {
        m_publishingDesktop = publishing;
        emit isPublishingDesktopChanged();
    });
}

// Works directly on the calling thread instead of posting. OnMediaAdded reads the set on its own
// thread and needs the id to be there by then; an insert that waited for the GUI thread could come
// too late, and the window would not be marked as ours. The lock covers the use from both
// callbacks.
void VantorraQmlLogic::OnAppWindowPublished(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_announcedWindowsLock);
    m_announcedWindows.insert(elementId);
    FUNCTION_GUARD_END
}

void VantorraQmlLogic::OnSupportedPostTypesChange(const std::set<int32_t>& postTypes, const std::string& allFilesFilter,
                                                  const std::string& imageFilter, const std::string& videoFilter)
{
    (void)allFilesFilter;
    (void)imageFilter;
    (void)videoFilter;
    // The set is captured by value, as the caller's may be gone when the lambda runs.
    PostForSession([this, postTypes] { ApplyPostTypes(postTypes); });
}

void VantorraQmlLogic::OnPublishFailed(const UUID& elementId, const std::string& what, int32_t result)
{
    (void)elementId;
    // The message is composed on the calling thread and only the finished string is posted. The
    // three known results have texts of their own; any other result gets the general one, which is
    // the only one to use `what`.
    std::string text;
    if (result == RESULT_MAX_POSTS_REACHED) {
        m_texts->GetMaxNumberOfPostsReachedText(text);
    } else if (result == RESULT_NO_MODERATOR_CONNECTED) {
        m_texts->GetNoModeratorConnectedToDisplayText(text);
    } else if (result == RESULT_VIDEO_CAPACITY_REACHED) {
        m_texts->GetConcurrentVideosLimitText(text);
    } else {
        m_texts->GetErrorPublishingFileText(what, text);
    }
    PostForSession([this, message = QString::fromStdString(text)] { emit publishingError(message); });
}

void VantorraQmlLogic::OnPlaybackError(const UUID& elementId, int32_t errorKind)
{
    (void)elementId;
    PostForSession([this, errorKind] { emit publishingError(PlaybackErrorText(errorKind)); });
}

void VantorraQmlLogic::OnWindowObstructed(WindowHandle window)
{
    // Called without posting: it needs only the window handle and touches none of the model's
    // state.
    platform::FlashWindowEx({window, platform::FLASHW_ALL, 3, 0});
}

void VantorraQmlLogic::OnWindowUnobstructed(WindowHandle window)
{
    platform::FlashWindowEx({window, platform::FLASHW_STOP, 0, 0});
}

void VantorraQmlLogic::OnSystemAudioSharingChange(bool sharing)
{
    PostForSession([this, sharing] {
        m_sharingSystemAudio = sharing;
        emit sharingSystemAudioChanged();
    });
}

void VantorraQmlLogic::OnSystemAudioSharingFailed(bool sharing, int32_t result)
{
    (void)sharing;
    // Only these two results ask for the install prompt; any other result emits nothing.
    if (result == RESULT_SYSTEM_AUDIO_NOT_INSTALLED || result == RESULT_SYSTEM_AUDIO_UNAVAILABLE) {
        PostForSession([this] { emit requestSystemAudioInstall(); });
    }
}

void VantorraQmlLogic::OnDisplaySideVideoEnabledChange(bool enabled)
{
    PostForSession([this, enabled] {
        // A repeated value is swallowed here, so the signal means a real change.
        if (enabled != m_shareRemoteFileEnabled) {
            m_shareRemoteFileEnabled = enabled;
            emit shareRemoteFileEnabledChanged(enabled);
        }
    });
}

void VantorraQmlLogic::OnBuiltInAudioChanged(bool headphones)
{
    PostForSession([this, headphones] {
        // Tested inside the lambda because m_sharingSystemAudio is written on the GUI thread. What
        // counts is whether audio is shared when the call runs, not when it was posted.
        if (m_sharingSystemAudio) {
            emit builtInAudioChanged(headphones);
        }
    });
}

// ---------------------------------------------------------------------------
// Their GUI-thread halves

void VantorraQmlLogic::MediaAdded(const QString& mediaId, int mediaType, const QString& userId, bool isMyAppWindow)
{
    // The mere presence of the key means "item not made yet", even with an empty list.
    // slotMediaAdded takes the key out and replays what was held.
    if (mediaType == MEDIA_VIDEO) {
        // Playback events that come before the video's item wait for it.
        m_videosAwaitingItem.insert(mediaId, {});
    }
    // Goes out at once, ahead of the item, which may have to wait several turns in the queue.
    if (isMyAppWindow) {
        emit myAppWindowPublished(mediaId);
    }
    // Counted and announced as its item is made.
    m_queuedMedia.push_back({mediaId, mediaType, userId, isMyAppWindow});
    // Mirrors the queue's ids, so that FindQueued can answer for an id that is not waiting without
    // walking the queue.
    m_queuedIds.insert(mediaId);
    // However many media one batch brings, this schedules a single run. MakeQueuedItems then stops
    // when its time budget is spent and schedules itself again for the rest.
    ScheduleQueuedItems();
}

// Runs for items already made and for those still waiting in the queue. The count signal follows
// in both cases.
void VantorraQmlLogic::MediaRemoved(const QString& mediaId)
{
    // Events held for an item that never came go with it.
    m_videosAwaitingItem.remove(mediaId);
    emit sigMediaRemoved(mediaId);
    emit mediaCountChanged();
}

void VantorraQmlLogic::DeliverPlaybackEvent(const QString& mediaId, const IMediaManager::PlaybackEventStruct& event)
{
    // While the key exists, events are only collected, in order: a position and then a pause are
    // replayed as a position and then a pause. slotMediaAdded removes the key before replaying
    // through this method, otherwise each event would be appended again instead of emitted.
    const auto waiting = m_videosAwaitingItem.find(mediaId);
    if (waiting != m_videosAwaitingItem.end()) {
        waiting->append(event);
        return;
    }
    // One event can carry several changes, and only the fields whose flag is set are read. With
    // the position and mute flags set, videoPosition goes out and then videoMuteState, and nothing
    // else.
    if (event.flags & IMediaManager::PLAYBACK_TOTAL_TIME) {
        emit videoTotalTime(mediaId, event.totalTimeSeconds);
    }
    if (event.flags & IMediaManager::PLAYBACK_PLAY_STATE) {
        // A play state other than 0 or 1 emits nothing.
        if (event.playState == 0) {
            emit videoPlaying(mediaId);
        } else if (event.playState == 1) {
            emit videoPaused(mediaId);
        }
    }
    if (event.flags & IMediaManager::PLAYBACK_POSITION) {
        emit videoPosition(mediaId, event.positionSeconds);
    }
    if (event.flags & IMediaManager::PLAYBACK_LOOP) {
        emit videoLoopState(mediaId, event.loopEnabled != 0);
    }
    if (event.flags & IMediaManager::PLAYBACK_MUTE) {
        emit videoMuteState(mediaId, event.muteEnabled != 0);
    }
    if (event.flags & IMediaManager::PLAYBACK_VOLUME) {
        emit videoVolumeChanged(mediaId, event.volume);
    }
    if (event.flags & IMediaManager::PLAYBACK_ERROR) {
        emit videoError(mediaId, PlaybackErrorText(static_cast<int32_t>(event.errorCode)));
    }
}

// The set is the complete list of what may be posted, not a change to it: a code that is absent
// switches its flag off. For {0, 2}, desktop and image files are enabled, while windows, video
// files and AirPlay are disabled. Every signal goes out even if its flag kept its value.
void VantorraQmlLogic::ApplyPostTypes(const std::set<int32_t>& postTypes)
{
    const auto has = [&](int32_t code) { return postTypes.count(code) != 0; };
    m_desktopPublishingEnabled = has(0);
    emit desktopPublishingEnabledChanged();
    m_windowPublishingEnabled = has(1);
    emit windowPublishingEnabledChanged();
    m_imageFilePublishingEnabled = has(2);
    emit imageFilePublishingEnabledChanged();
    m_videoFilePublishingEnabled = has(3);
    emit videoFilePublishingEnabledChanged();
    m_airPlayPublishingEnabled = has(4);
    emit airPlayPublishingEnabledChanged();
    m_androidMirrorPublishingEnabled = has(Publisher::POST_TYPE_ANDROID_MIRRORING);
    emit androidMirrorPublishingEnabledChanged();
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
