/*
 * Carries a display session's notifications from the threads that raise them to registered
 * observers on one listener thread. A notification is written into a request stream and queued by
 * PostNotification; HandleCall later reads the same values back in the same order and calls the
 * observers. Observers are to be added before StartListening, which registers the listener with
 * the media manager and the layout; StopListening undoes that. Thumbnails wait in a map of their
 * own, one for each element, with a limit on their total bytes. When too many notifications are
 * queued, the connection is closed as lost.
 */
#include "SDKListener.h"

#include "ComponentStreams.h"
#include "FunctionGuard.h"
#include "IConnectionInternal.h"
#include "LogRecord.h"

#include <type_traits>

namespace tavrelo {
namespace vantorra {
namespace client {

// Used when the display sends an empty filter text. Groups are separated by ";;", and the first
// group repeats the extensions of the other two, so a new video extension has to go into two
// groups here and into DEFAULT_VIDEO_FILTER.
const char SDKListener::DEFAULT_ALL_FILES_FILTER[] =
    "All Supported (*.jpg *.jpeg *.png *.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov *.mp4 *.ts *.webm "
    "*.mkv *.mpg);; Images (*.jpg *.jpeg *.png);; Videos (*.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov "
    "*.mp4 *.ts *.webm *.mkv *.mpg)";
const char SDKListener::DEFAULT_IMAGE_FILTER[] = "Images (*.jpg *.jpeg *.png)";
const char SDKListener::DEFAULT_VIDEO_FILTER[] =
    "Videos (*.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov *.mp4 *.ts *.webm *.mkv *.mpg)";

namespace {

// The listener's own calls (0 to 5, 35, 36) and the SDK's notifications.
enum Opcode : uint16_t {
    // HandleCall deals with these first six and the two listening calls before it decides whether
    // to drop an item, so they take effect even while a stop is pending.
    OP_ADD_CONNECTION_NOTIFY = 0,
    OP_REMOVE_CONNECTION_NOTIFY = 1,
    OP_ADD_LAYOUT_NOTIFY = 2,
    OP_REMOVE_LAYOUT_NOTIFY = 3,
    OP_ADD_MEDIA_NOTIFY = 4,
    OP_REMOVE_MEDIA_NOTIFY = 5,
    OP_CONNECTION_LOST = 6,
    OP_CONNECTION_CLOSED_BY_USER = 7,
    OP_SESSION_KEY_CHANGE = 8,
    OP_USER_CONNECT = 9,
    OP_USER_DISCONNECT = 10,
    OP_USER_TYPE_CHANGE = 11,
    OP_USER_APPROVAL_REQUEST = 12,
    OP_USER_APPROVAL_DENIED = 13,
    OP_USER_APPROVAL_CANCELLED = 14,
    OP_AUTHENTICATION_MODE_CHANGE = 15,
    OP_MEDIA_LAYOUT_CHANGE = 16,
    OP_ASPECT_RATIO_CHANGE = 17,
    OP_ENABLE_FULL_SCREEN_PREVIEW = 18,
    OP_DISABLE_FULL_SCREEN_PREVIEW = 19,
    OP_ELEMENT_CREATED = 20,
    OP_ELEMENT_DESTROYED = 21,
    OP_STACK_CREATED = 22,
    OP_STACK_DESTROYED = 23,
    OP_ADD_TO_STACK = 24,
    OP_REORDER_STACK = 25,
    OP_REMOVE_FROM_STACK = 26,
    OP_STACK_FOCUS_ELEMENT = 27,
    OP_ELEMENT_APPROVAL_REQUEST = 28,
    OP_ELEMENT_APPROVAL_CANCELLED = 29,
    OP_ELEMENT_APPROVAL_RESULT = 30,
    OP_ELEMENT_MOVED = 32,
    OP_THUMBNAIL = 33,
    OP_PLAYBACK_EVENT = 34,
    OP_START_LISTENING = 35,
    OP_STOP_LISTENING = 36,
    OP_SUPPORTED_POST_TYPES = 37,
    OP_REMOTE_VIEW_ENABLED = 38,
    OP_USER_DISPLAY_NAME = 39,
    OP_USER_AUDIO_ACTIVE = 40,
    OP_AUDIO_SHARING_STATE = 41,
    OP_BUILT_IN_AUDIO = 42,
    OP_SERVED_VIDEO_CUT_SHORT = 43,
};

// The streams never leave the process: writer and reader are both here. A
// value that cannot be read keeps its default.

void WriteRect(IDataStream* stream, const IMediaLayout::RectStruct& rect)
{
    // ReadRect takes the four floats back in this order. Nothing here marks which edge a float is,
    // so the two functions must change together.
    stream->WriteFloat(rect.left);
    stream->WriteFloat(rect.top);
    stream->WriteFloat(rect.right);
    stream->WriteFloat(rect.bottom);
}

bool ReadRect(IDataStream* stream, IMediaLayout::RectStruct& rect)
{
    return Succeeded(stream->ReadFloat(rect.left)) && Succeeded(stream->ReadFloat(rect.top)) &&
           Succeeded(stream->ReadFloat(rect.right)) && Succeeded(stream->ReadFloat(rect.bottom));
}

// Pointers travel as their own bytes.
template <class T>
T* ReadObject(IDataStream* stream)
{
    // T must be the interface type whose pointer was written. The listener passes interface
    // pointers as const void*, so reading one back as another type would not adjust the address
    // for the other base.
    return ComponentThread::ReadPointer<T>(stream);
}

template <class Set, class Call>
void Deliver(const Set& observers, Call&& call)
{
    // Runs on the calling thread, which for this class is the listener's own. One slow observer
    // holds up the observers after it and the rest of the queue.
    for (auto* observer : observers) {
        call(observer);
    }
}

// Returns a reference to one of its arguments, so both have to live as long as the result is used.
const std::string& OrDefault(const std::string& text, const std::string& fallback)
{
    return text.empty() ? fallback : text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

RESULT SDKListener::CreateInstance(SDKListener** out, IConnection* connection)
{
    // The constructor registers with the connection and starts the thread, so notifications can
    // already be arriving when the caller gets the pointer. *out is written only on success.
    FUNCTION_GUARD_BEGIN
    if (out == nullptr || connection == nullptr) {
        return RESULT_INVALID_ARG;
    }
    *out = new SDKListener(connection);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

SDKListener::SDKListener(IConnection* connection)
{
    // Only the connection is listened to from the start. Users who connect before StartListening
    // are kept in m_knownUsers and replayed by it.
    m_connection = connection;
    // Notifications that arrive before the thread runs wait in the queue.
    m_connection->AddNotify(static_cast<IConnection::INotify*>(this));
    StartComponentThread();
}

SDKListener::~SDKListener()
{
    // What is still queued is dropped, not delivered by the pass under way.
    m_stopsAhead.fetch_add(1);
    // The raised count is not lowered again for this, so HandleCall drops the notifications it
    // still reaches. The thread is stopped before Detach because Detach otherwise runs only on
    // that thread and takes no lock for the registration flags.
    StopComponentThread();
    // Whatever the listening flag says: a lost connection or a failed
    // registration leaves the listener in the sets of the objects it holds,
    // and they must never call it once it is gone.
    Detach();
    m_connection->RemoveNotify(static_cast<IConnection::INotify*>(this));
}

// Undoes whatever registrations stand and lets go of both objects. It can be called at any time on
// the listener's thread, or from the destructor once that thread has ended: with both flags false
// it only resets the pointers.
void SDKListener::Detach()
{
    if (m_layoutRegistered) {
        m_mediaLayout->RemoveNotify(static_cast<IMediaLayout::INotify*>(this));
        m_layoutRegistered = false;
    }
    if (m_managerRegistered) {
        // The removal waits for a thumbnail being handed over, which may be
        // held back for room that only this thread could make.
        {
            // The lock must be free again before RemoveNotify: a thread held back in OnThumbnail
            // needs it to wake, see m_detaching and return, and the removal waits for that thread.
            std::lock_guard<std::mutex> lock(m_thumbnailLock);
            m_detaching = true;
        }
        m_thumbnailRoom.notify_all();
        m_mediaManager->RemoveNotify(static_cast<IMediaManager::INotify*>(this));
        m_managerRegistered = false;
        // Lowered only after the removal, so that thumbnails are accepted again after the next
        // StartListening.
        std::lock_guard<std::mutex> lock(m_thumbnailLock);
        m_detaching = false;
    }
    // Released last, since the removals above go through these pointers.
    m_mediaLayout.Reset();
    m_mediaManager.Reset();
}

// ---------------------------------------------------------------------------
// Public calls

RESULT SDKListener::AddObserver(uint16_t opcode, const void* notify)
{
    FUNCTION_GUARD_BEGIN
    if (notify == nullptr) {
        return RESULT_INVALID_ARG;
    }
    // The sets of observers are filled before listening starts. The addition is only queued, but a
    // StartListening from the same thread is queued behind it, so its replay of known users
    // reaches this observer.
    if (m_listening.load()) {
        return RESULT_ALREADY_INITIALIZED;
    }
    ComponentCall call(*this, opcode);
    call.WritePointer(notify);
    call.Post();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT SDKListener::RemoveObserver(uint16_t opcode, const void* notify)
{
    FUNCTION_GUARD_BEGIN
    if (notify == nullptr) {
        return RESULT_INVALID_ARG;
    }
    // Sent rather than posted, and allowed while listening: once it returns with success, the
    // listener's thread has taken the pointer out of its set and the caller may destroy the
    // observer.
    ComponentCall call(*this, opcode);
    call.WritePointer(notify);
    return call.Send();
    FUNCTION_GUARD_END
}

RESULT SDKListener::AddNotify(IConnection::INotify* notify)
{
    // Each overload pairs an opcode with its interface type. HandleCall reads the pointer back as
    // the type that belongs to the opcode, so the two have to agree.
    return AddObserver(OP_ADD_CONNECTION_NOTIFY, notify);
}

RESULT SDKListener::AddNotify(IMediaLayout::INotify* notify)
{
    return AddObserver(OP_ADD_LAYOUT_NOTIFY, notify);
}

RESULT SDKListener::AddNotify(IMediaManager::INotify* notify)
{
    return AddObserver(OP_ADD_MEDIA_NOTIFY, notify);
}

RESULT SDKListener::RemoveNotify(IConnection::INotify* notify)
{
    return RemoveObserver(OP_REMOVE_CONNECTION_NOTIFY, notify);
}

RESULT SDKListener::RemoveNotify(IMediaLayout::INotify* notify)
{
    return RemoveObserver(OP_REMOVE_LAYOUT_NOTIFY, notify);
}

RESULT SDKListener::RemoveNotify(IMediaManager::INotify* notify)
{
    return RemoveObserver(OP_REMOVE_MEDIA_NOTIFY, notify);
}

RESULT SDKListener::StartListening(IMediaManager* mediaManager, IMediaLayout* mediaLayout)
{
    FUNCTION_GUARD_BEGIN
    if (mediaManager == nullptr || mediaLayout == nullptr) {
        return RESULT_INVALID_ARG;
    }
    if (m_listening.load()) {
        return RESULT_ALREADY_INITIALIZED;
    }
    ComponentCall call(*this, OP_START_LISTENING);
    call.WriteObject(mediaManager);
    call.WriteObject(mediaLayout);
    RESULT r = call.Send();
    if (Failed(r)) {
        return r;
    }
    // A display that refuses a registration still serves the session: the
    // session goes on without those notifications.
    RESULT registrations = RESULT_FAIL;
    // The start value makes a reply that cannot be read count as a failed registration. After a
    // failure m_listening stays false, so StopListening answers RESULT_NOT_INITIALIZED;
    // registrations that did succeed are then undone by the next StartListening or the destructor.
    call.Reply()->ReadInt32(registrations);
    if (Failed(registrations)) {
        LOG_RETURN(registrations, "Unable to register for the session's notifications.");
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT SDKListener::StopListening()
{
    FUNCTION_GUARD_BEGIN
    if (!m_listening.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    // From now on the notifications ahead of the stop are dropped as they
    // come up, so the stop runs next.
    m_stopsAhead.fetch_add(1);
    // The count is raised once for each stop and lowered when that stop is handled. Two stops
    // posted close together make it 2, and dropping ends only when both have run and it is 0
    // again.
    ComponentCall(*this, OP_STOP_LISTENING).Post();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Notifications: posted as they come, from whatever thread delivers them

template <class Write>
bool SDKListener::PostNotification(uint16_t opcode, Write&& write)
{
    // Returns false when nothing was queued, which OnThumbnail uses to take its entry back. The
    // caller's write function runs here, before the post, so the references it captures need to
    // last only for this call.
    FUNCTION_GUARD_BEGIN
    ComponentCall call(*this, opcode);
    if (call.Request() == nullptr || call.Reply() == nullptr) {
        return false;
    }
    write(call);
    // The loss always gets through: it is what ends the session.
    if (Failed(call.Post(opcode == OP_CONNECTION_LOST ? 0 : kMaxQueuedNotifications))) {
        OnQueueFull();
        return false;
    }
    return true;
    FUNCTION_GUARD_END
}

void SDKListener::OnQueueFull()
{
    // exchange lets the first overflow through and sends later ones back, so the log line and the
    // closing are not repeated for each notification that finds the queue full.
    if (m_overflowed.exchange(true)) {
        return;
    }
    // Blocking the display's thread would stall the connection instead,
    // and a notification left out would leave the model wrong for good.
    LOG_WRITE(LOG_LEVEL_SEVERE, 0,
              "The display is more than %u notifications ahead of the session: it is dropped.",
              kMaxQueuedNotifications);
    // The closing call is on the internal interface, which this connection may not offer; then
    // only the flag is set.
    IConnectionInternal* connection = IConnectionInternal::From(m_connection.Get());
    if (connection != nullptr) {
        connection->CloseAsLost();
    }
}

void SDKListener::OnConnectionLost()
{
    // At once, so that a StopListening from now on is refused.
    m_listening.store(false);
    PostNotification(OP_CONNECTION_LOST, [](ComponentCall&) {});
}

void SDKListener::OnConnectionClosedByUser(const std::string& text)
{
    PostNotification(OP_CONNECTION_CLOSED_BY_USER, [&](ComponentCall& c) { c.Request()->WriteString(text); });
}

void SDKListener::OnSessionKeyChange(bool changed)
{
    PostNotification(OP_SESSION_KEY_CHANGE, [&](ComponentCall& c) { c.Request()->WriteBool(changed); });
}

void SDKListener::OnUserConnect(const IConnection::UserInfoStruct& user)
{
    // WriteUser and ReadUser have to agree on the fields; connects and approval requests share the
    // pair.
    PostNotification(OP_USER_CONNECT, [&](ComponentCall& c) { WriteUser(c.Request(), user); });
}

void SDKListener::OnUserDisconnect(const UUID& userId)
{
    PostNotification(OP_USER_DISCONNECT, [&](ComponentCall& c) { userId.Serialize(c.Request()); });
}

void SDKListener::OnRemoteViewEnabledChange(bool enabled)
{
    PostNotification(OP_REMOTE_VIEW_ENABLED, [&](ComponentCall& c) { c.Request()->WriteBool(enabled); });
}

void SDKListener::OnAuthenticationModeChange(uint32_t mode)
{
    PostNotification(OP_AUTHENTICATION_MODE_CHANGE, [&](ComponentCall& c) { c.Request()->WriteUint32(mode); });
}

void SDKListener::OnUserTypeChange(const UUID& userId, const uint32_t& newType, const UUID& secondId)
{
    PostNotification(OP_USER_TYPE_CHANGE, [&](ComponentCall& c) {
        // HandleCall reads an id, the type and an id. The two ids have the same form, so a changed
        // order here would exchange them without any read failing.
        userId.Serialize(c.Request());
        c.Request()->WriteUint32(newType);
        secondId.Serialize(c.Request());
    });
}

void SDKListener::OnUserDisplayNameChange(const UUID& userId, const std::string& name)
{
    PostNotification(OP_USER_DISPLAY_NAME, [&](ComponentCall& c) {
        userId.Serialize(c.Request());
        c.Request()->WriteString(name);
    });
}

void SDKListener::OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& user)
{
    PostNotification(OP_USER_APPROVAL_REQUEST, [&](ComponentCall& c) { WriteUser(c.Request(), user); });
}

void SDKListener::OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId)
{
    PostNotification(OP_USER_APPROVAL_DENIED, [&](ComponentCall& c) {
        userId.Serialize(c.Request());
        secondId.Serialize(c.Request());
    });
}

void SDKListener::OnUserConnectApprovalRequestCancelled(const UUID& userId)
{
    PostNotification(OP_USER_APPROVAL_CANCELLED, [&](ComponentCall& c) { userId.Serialize(c.Request()); });
}

void SDKListener::OnUserAudioActiveChanged(const UUID& userId, bool active)
{
    PostNotification(OP_USER_AUDIO_ACTIVE, [&](ComponentCall& c) {
        userId.Serialize(c.Request());
        c.Request()->WriteBool(active);
    });
}

void SDKListener::OnMediaLayoutChange(int32_t layoutMode,
                                      const std::vector<IMediaLayout::MediaElementLayoutStruct>& layout)
{
    PostNotification(OP_MEDIA_LAYOUT_CHANGE, [&](ComponentCall& c) {
        IDataStream* s = c.Request();
        // The count comes first so that the reader knows where the records end, and the mode
        // follows them. For two records the stream holds 2, then twice an id, the area, eight
        // floats and the list index, and last the mode.
        s->WriteUint32(static_cast<uint32_t>(layout.size()));
        for (const IMediaLayout::MediaElementLayoutStruct& record : layout) {
            record.elementId.Serialize(s);
            s->WriteInt32(record.area);
            WriteRect(s, record.offScreen);
            WriteRect(s, record.onScreen);
            s->WriteFloat(record.listIndex);
        }
        s->WriteInt32(layoutMode);
    });
}

void SDKListener::OnDisplayAspectRatioChange(float aspectRatio)
{
    PostNotification(OP_ASPECT_RATIO_CHANGE, [&](ComponentCall& c) { c.Request()->WriteFloat(aspectRatio); });
}

void SDKListener::OnEnableFullScreenPreview(const UUID& elementId)
{
    PostNotification(OP_ENABLE_FULL_SCREEN_PREVIEW, [&](ComponentCall& c) { elementId.Serialize(c.Request()); });
}

void SDKListener::OnDisableFullScreenPreview()
{
    PostNotification(OP_DISABLE_FULL_SCREEN_PREVIEW, [](ComponentCall&) {});
}

void SDKListener::OnMediaElementCreated(const UUID& elementId, const UUID& userId, const UUID& mediaType, bool placed)
{
    PostNotification(OP_ELEMENT_CREATED, [&](ComponentCall& c) {
        elementId.Serialize(c.Request());
        userId.Serialize(c.Request());
        mediaType.Serialize(c.Request());
        c.Request()->WriteBool(placed);
    });
}

void SDKListener::OnMediaElementDestroyed(const UUID& elementId, const UUID& userId)
{
    PostNotification(OP_ELEMENT_DESTROYED, [&](ComponentCall& c) {
        elementId.Serialize(c.Request());
        userId.Serialize(c.Request());
    });
}

void SDKListener::OnMediaStackCreated(const UUID& stackId, const UUID& userId, bool placed)
{
    PostNotification(OP_STACK_CREATED, [&](ComponentCall& c) {
        // Same shape as in OnMediaStackDestroyed, id, id and bool, because HandleCall reads both
        // opcodes in one case.
        stackId.Serialize(c.Request());
        userId.Serialize(c.Request());
        c.Request()->WriteBool(placed);
    });
}

void SDKListener::OnMediaStackDestroyed(const UUID& stackId, const UUID& userId, bool flag)
{
    PostNotification(OP_STACK_DESTROYED, [&](ComponentCall& c) {
        stackId.Serialize(c.Request());
        userId.Serialize(c.Request());
        c.Request()->WriteBool(flag);
    });
}

void SDKListener::OnAddToMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds,
                                    const UUID& afterElementId)
{
    PostNotification(OP_ADD_TO_STACK, [&](ComponentCall& c) {
        // OnReorderMediaStack writes the same four parts in the same order; one case in HandleCall
        // reads both.
        stackId.Serialize(c.Request());
        userId.Serialize(c.Request());
        WriteIds(c.Request(), elementIds);
        afterElementId.Serialize(c.Request());
    });
}

void SDKListener::OnReorderMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds,
                                      const UUID& afterElementId)
{
    PostNotification(OP_REORDER_STACK, [&](ComponentCall& c) {
        stackId.Serialize(c.Request());
        userId.Serialize(c.Request());
        WriteIds(c.Request(), elementIds);
        afterElementId.Serialize(c.Request());
    });
}

void SDKListener::OnRemoveFromMediaStack(const UUID& stackId, const UUID& userId, const std::vector<UUID>& elementIds)
{
    PostNotification(OP_REMOVE_FROM_STACK, [&](ComponentCall& c) {
        stackId.Serialize(c.Request());
        userId.Serialize(c.Request());
        WriteIds(c.Request(), elementIds);
    });
}

void SDKListener::OnSetMediaStackFocusElement(const UUID& stackId, const UUID& userId, const UUID& elementId)
{
    PostNotification(OP_STACK_FOCUS_ELEMENT, [&](ComponentCall& c) {
        stackId.Serialize(c.Request());
        userId.Serialize(c.Request());
        elementId.Serialize(c.Request());
    });
}

void SDKListener::OnMediaElementApprovalRequest(const UUID& elementId,
                                                const IMediaManager::ApprovalRequestStruct& request)
{
    PostNotification(OP_ELEMENT_APPROVAL_REQUEST, [&](ComponentCall& c) {
        elementId.Serialize(c.Request());
        c.Request()->WriteString(request.displayName);
        // The three numbers go by position; HandleCall fills first, second and third in this
        // order.
        c.Request()->WriteUint32(request.first);
        c.Request()->WriteUint32(request.second);
        c.Request()->WriteUint32(request.third);
    });
}

void SDKListener::OnMediaElementApprovalRequestCancelled(const UUID& elementId)
{
    PostNotification(OP_ELEMENT_APPROVAL_CANCELLED, [&](ComponentCall& c) { elementId.Serialize(c.Request()); });
}

void SDKListener::OnMediaElementApprovalRequestResult(const UUID& elementId, bool approved, const std::string& text)
{
    PostNotification(OP_ELEMENT_APPROVAL_RESULT, [&](ComponentCall& c) {
        elementId.Serialize(c.Request());
        c.Request()->WriteBool(approved);
        c.Request()->WriteString(text);
    });
}

void SDKListener::OnMediaElementMoved(const UUID& first, const UUID& second)
{
    PostNotification(OP_ELEMENT_MOVED, [&](ComponentCall& c) {
        first.Serialize(c.Request());
        second.Serialize(c.Request());
    });
}

void SDKListener::SetThumbnailMaker(IMediaManager::INotify* maker)
{
    // Returns only when no MakeThumbnail call is inside the old maker, so the caller may then
    // destroy it. A maker must not call this from its own MakeThumbnail: it would wait for itself.
    std::unique_lock<std::mutex> lock(m_makerLock);
    m_makerIdle.wait(lock, [this] { return m_makersRunning == 0; });
    m_maker = maker;
}

RefCountedBuffer* SDKListener::MakeThumbnail(const UUID& elementId, uint32_t width, uint32_t height,
                                             const uint8_t* pixels, uint32_t* madeWidth, uint32_t* madeHeight)
{
    // Runs the maker on the caller's thread, not through the queue, since the result is returned
    // directly. Without a maker it returns null and leaves madeWidth and madeHeight alone.
    IMediaManager::INotify* maker = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_makerLock);
        maker = m_maker;
        if (maker == nullptr) {
            return nullptr;
        }
        // Counted under the same lock that read m_maker. Otherwise SetThumbnailMaker could see 0
        // between the two steps and let the maker go while it is about to be called. The call
        // itself is made without the lock, so several threads can make thumbnails at once.
        ++m_makersRunning;
    }
    RefCountedBuffer* made = maker->MakeThumbnail(elementId, width, height, pixels, madeWidth, madeHeight);
    {
        std::lock_guard<std::mutex> lock(m_makerLock);
        --m_makersRunning;
    }
    m_makerIdle.notify_all();
    return made;
}

void SDKListener::OnThumbnail(const UUID& elementId, uint32_t width, uint32_t height, RefCountedBuffer* pixels)
{
    // Keeps one waiting thumbnail for each element and queues one item for it. A newer one
    // replaces the pixels in place, so observers get the latest and a fast source does not fill
    // the queue. When other elements' thumbnails use up the room, the calling thread waits here.
    FUNCTION_GUARD_BEGIN
    const uint64_t bytes = pixels != nullptr && pixels->GetCapacity() > 0 ? uint64_t(pixels->GetCapacity()) : 0;
    // Let go of once no lock is held.
    RefHolder<RefCountedBuffer> replaced;
    {
        std::unique_lock<std::mutex> lock(m_thumbnailLock);
        for (;;) {
            // Checked on each pass, so that a thread woken by Detach leaves at once. Its thumbnail
            // is given up.
            if (m_detaching) {
                return;
            }
            // Looked up anew on each pass: the wait releases the lock, and the entry may have been
            // taken or added meanwhile.
            auto waiting = m_waitingThumbnails.find(elementId);
            // The element's own waiting bytes do not count, because they are about to be replaced.
            // With a limit of 100, 90 bytes waiting and 30 of them this element's, others is 60
            // and a new thumbnail of 40 just fits. When others is 0 any size is accepted; one
            // larger than the limit would otherwise wait for ever.
            const uint64_t others =
                m_waitingThumbnailBytes - (waiting != m_waitingThumbnails.end() ? waiting->second.bytes : 0);
            // The listener's own thread could never make room.
            if (others == 0 || others + bytes <= kMaxQueuedThumbnailBytes || OnComponentThread()) {
                const bool queued = waiting != m_waitingThumbnails.end();
                WaitingThumbnail& entry = queued ? waiting->second : m_waitingThumbnails[elementId];
                replaced = std::move(entry.pixels);
                entry.width = width;
                entry.height = height;
                entry.bytes = bytes;
                entry.pixels = pixels;
                // Old bytes out, new bytes in: the total stays the sum over the entries in the
                // map.
                m_waitingThumbnailBytes = others + bytes;
                if (queued) {
                    // Its item is queued already and delivers the newest.
                    return;
                }
                break;
            }
            // Releases the lock while it sleeps; TakeThumbnail and Detach wake it.
            m_thumbnailRoom.wait(lock);
        }
    }
    // Posted without the lock. If the item was not queued, nothing would fetch the entry: it would
    // keep its bytes and make later thumbnails of this element believe that an item is under way.
    // So it is taken out again.
    if (!PostNotification(OP_THUMBNAIL, [&](ComponentCall& c) { elementId.Serialize(c.Request()); })) {
        TakeThumbnail(elementId);
    }
    FUNCTION_GUARD_END
}

SDKListener::WaitingThumbnail SDKListener::TakeThumbnail(const UUID& elementId)
{
    WaitingThumbnail taken;
    {
        std::lock_guard<std::mutex> lock(m_thumbnailLock);
        auto waiting = m_waitingThumbnails.find(elementId);
        // Returned as it was built when the element has no entry; HandleCall tells the two cases
        // apart by present.
        if (waiting == m_waitingThumbnails.end()) {
            return taken;
        }
        taken = std::move(waiting->second);
        taken.present = true;
        m_waitingThumbnails.erase(waiting);
        m_waitingThumbnailBytes -= taken.bytes;
    }
    // All waiters are woken because they may test different sizes and elements; one woken alone
    // might still not fit.
    m_thumbnailRoom.notify_all();
    return taken;
}

void SDKListener::OnPlaybackEvent(const UUID& elementId, const IMediaManager::PlaybackEventStruct* event)
{
    static_assert(std::is_trivially_copyable<IMediaManager::PlaybackEventStruct>::value,
                  "a playback event travels as its bytes");
    // A null event is sent as a default-built record, so observers get a pointer to a real one in
    // either case.
    const IMediaManager::PlaybackEventStruct record = event != nullptr ? *event : IMediaManager::PlaybackEventStruct();
    PostNotification(OP_PLAYBACK_EVENT, [&](ComponentCall& c) {
        elementId.Serialize(c.Request());
        c.Request()->WriteBytes(&record, sizeof record);
    });
}

void SDKListener::OnSupportedPostTypesChange(const std::set<int32_t>& postTypes, const std::string& allFilesFilter,
                                             const std::string& imageFilter, const std::string& videoFilter)
{
    PostNotification(OP_SUPPORTED_POST_TYPES, [&](ComponentCall& c) {
        // The count precedes the types; the three texts follow in the order all files, images,
        // videos. An empty text is passed on as it is and replaced by the default when it is
        // delivered.
        c.Request()->WriteUint32(static_cast<uint32_t>(postTypes.size()));
        for (int32_t type : postTypes) {
            c.Request()->WriteInt32(type);
        }
        c.Request()->WriteString(allFilesFilter);
        c.Request()->WriteString(imageFilter);
        c.Request()->WriteString(videoFilter);
    });
}

// Not passed on: nothing is queued and no observer is called.
void SDKListener::OnMediaObstructed(const UUID& elementId)
{
    (void)elementId;
}

void SDKListener::OnAudioSharingStateChanged(bool sharing)
{
    PostNotification(OP_AUDIO_SHARING_STATE, [&](ComponentCall& c) { c.Request()->WriteBool(sharing); });
}

void SDKListener::OnBuiltInAudioChanged(bool builtIn)
{
    PostNotification(OP_BUILT_IN_AUDIO, [&](ComponentCall& c) { c.Request()->WriteBool(builtIn); });
}

void SDKListener::OnServedVideoCutShort(const UUID& elementId)
{
    PostNotification(OP_SERVED_VIDEO_CUT_SHORT, [&](ComponentCall& c) { elementId.Serialize(c.Request()); });
}

// ---------------------------------------------------------------------------
// The listener's thread

RESULT SDKListener::HandleStartListening(IDataStream* request)
{
    auto* manager = ReadObject<IMediaManager>(request);
    auto* layout = ReadObject<IMediaLayout>(request);
    // Observers that registered late learn of the users who came before.
    // Delivered here, ahead of anything queued behind this call, so that a
    // later disconnection is never overtaken by its user's replay.
    for (const IConnection::UserInfoStruct& user : m_knownUsers) {
        // Observers that were registered when a user connected can hear of that user a second time
        // here, so OnUserConnect has to cope with a repeat.
        Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnUserConnect(user); });
    }

    // A registration can still stand from a session that was lost or from a start that failed
    // halfway. It is removed here, before the pointers to its objects are overwritten.
    Detach();
    m_mediaManager = manager;
    // Set before the result is known, so that Detach also removes the listener after a failed
    // registration. The layout's flag follows the same rule.
    m_managerRegistered = true;
    RESULT r = m_mediaManager->AddNotify(static_cast<IMediaManager::INotify*>(this));
    if (Failed(r)) {
        return r;
    }
    m_mediaLayout = layout;
    m_layoutRegistered = true;
    r = m_mediaLayout->AddNotify(static_cast<IMediaLayout::INotify*>(this));
    // The manager stays registered here, so its notifications go on reaching the listener although
    // m_listening is false.
    if (Failed(r)) {
        return r;
    }
    // Set only when both registrations stand. From here AddObserver and another StartListening are
    // refused and StopListening is accepted.
    m_listening.store(true);
    return RESULT_OK;
}

RESULT SDKListener::HandleCall(uint16_t opcode, IDataStream* request, IDataStream* reply)
{
    // An item passes through stages: the listener's own calls, then its own records (waiting
    // thumbnail, known users), then the drop test, then the notifications delivered in any state,
    // and last those that need Attached. A new notification belongs in the switch that fits; an
    // opcode found in none of them ends quietly with RESULT_OK.
    switch (opcode) {
    case OP_ADD_CONNECTION_NOTIFY:
        m_connectionObservers.insert(ReadObject<IConnection::INotify>(request));
        return RESULT_OK;
    case OP_REMOVE_CONNECTION_NOTIFY:
        m_connectionObservers.erase(ReadObject<IConnection::INotify>(request));
        return RESULT_OK;
    case OP_ADD_LAYOUT_NOTIFY:
        m_layoutObservers.insert(ReadObject<IMediaLayout::INotify>(request));
        return RESULT_OK;
    case OP_REMOVE_LAYOUT_NOTIFY:
        m_layoutObservers.erase(ReadObject<IMediaLayout::INotify>(request));
        return RESULT_OK;
    case OP_ADD_MEDIA_NOTIFY:
        m_mediaObservers.insert(ReadObject<IMediaManager::INotify>(request));
        return RESULT_OK;
    case OP_REMOVE_MEDIA_NOTIFY:
        m_mediaObservers.erase(ReadObject<IMediaManager::INotify>(request));
        return RESULT_OK;
    case OP_START_LISTENING: {
        const RESULT r = HandleStartListening(request);
        // StartListening reads this value to tell a failed registration from a call that could not
        // be made.
        reply->WriteInt32(r);
        return r;
    }
    case OP_STOP_LISTENING:
        // Also after a lost connection cleared the flag meanwhile: nothing
        // may keep the listener registered once it lets the objects go.
        Detach();
        m_listening.store(false);
        // Matches the increment in StopListening, and comes only after the items queued ahead of
        // the stop have been worked off.
        m_stopsAhead.fetch_sub(1);
        return RESULT_OK;
    default:
        break;
    }

    // Queued for a session that is ending (a stop waits behind it) or that
    // lost notifications: only the listener's own records follow it.
    const bool dropped = m_stopsAhead.load() != 0 || m_overflowed.load();
    // Taken out whether delivered or not, which makes room for the next.
    UUID thumbnailElement;
    // Declared at this level so that its buffer lives until the call ends, beyond the switch that
    // delivers it.
    WaitingThumbnail thumbnail;
    if (opcode == OP_THUMBNAIL) {
        // The queue item holds just the id; the pixels come from the map, so this is the newest
        // thumbnail for the element and not necessarily the one that caused the item.
        thumbnailElement = ReadId(request);
        thumbnail = TakeThumbnail(thumbnailElement);
    }

    // Known users are kept whether attached or not.
    if (opcode == OP_USER_CONNECT) {
        IConnection::UserInfoStruct user;
        ReadUser(request, user);
        // Recorded even while dropping, so the next StartListening can replay the user.
        m_knownUsers.push_back(user);
        if (!dropped) {
            Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnUserConnect(user); });
        }
        return RESULT_OK;
    }
    if (opcode == OP_USER_DISCONNECT) {
        const UUID userId = ReadId(request);
        // Only the first entry with this id is removed. An unknown id removes nothing but can
        // still be passed on.
        for (auto it = m_knownUsers.begin(); it != m_knownUsers.end(); ++it) {
            if (it->userId == userId) {
                m_knownUsers.erase(it);
                break;
            }
        }
        if (Attached() && !dropped) {
            Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnUserDisconnect(userId); });
        }
        return RESULT_OK;
    }
    // Nothing below changes the listener's own state, so a dropped notification can end here.
    if (dropped) {
        return RESULT_OK;
    }

    // Delivered whether attached or not.
    switch (opcode) {
    case OP_SESSION_KEY_CHANGE: {
        bool changed = false;
        request->ReadBool(changed);
        Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnSessionKeyChange(changed); });
        return RESULT_OK;
    }
    case OP_MEDIA_LAYOUT_CHANGE: {
        uint32_t count = 0;
        request->ReadUint32(count);
        std::vector<IMediaLayout::MediaElementLayoutStruct> layout;
        // A failed read ends the loop, so the observers get the records that were read whole and a
        // wrong count cannot run on.
        for (uint32_t i = 0; i < count; ++i) {
            IMediaLayout::MediaElementLayoutStruct record;
            if (Failed(ReadUuid(request, record.elementId)) || Failed(request->ReadInt32(record.area)) ||
                !ReadRect(request, record.offScreen) || !ReadRect(request, record.onScreen) ||
                Failed(request->ReadFloat(record.listIndex))) {
                break;
            }
            layout.push_back(record);
        }
        int32_t mode = 0;
        request->ReadInt32(mode);
        Deliver(m_layoutObservers, [&](IMediaLayout::INotify* o) { o->OnMediaLayoutChange(mode, layout); });
        return RESULT_OK;
    }
    case OP_ASPECT_RATIO_CHANGE: {
        float ratio = 1.0f;
        request->ReadFloat(ratio);
        Deliver(m_layoutObservers, [&](IMediaLayout::INotify* o) { o->OnDisplayAspectRatioChange(ratio); });
        return RESULT_OK;
    }
    case OP_ENABLE_FULL_SCREEN_PREVIEW: {
        const UUID elementId = ReadId(request);
        Deliver(m_layoutObservers, [&](IMediaLayout::INotify* o) { o->OnEnableFullScreenPreview(elementId); });
        return RESULT_OK;
    }
    case OP_DISABLE_FULL_SCREEN_PREVIEW:
        Deliver(m_layoutObservers, [&](IMediaLayout::INotify* o) { o->OnDisableFullScreenPreview(); });
        return RESULT_OK;
    case OP_AUDIO_SHARING_STATE: {
        bool sharing = false;
        request->ReadBool(sharing);
        Deliver(m_mediaObservers, [&](IMediaManager::INotify* o) { o->OnAudioSharingStateChanged(sharing); });
        return RESULT_OK;
    }
    case OP_BUILT_IN_AUDIO: {
        bool builtIn = false;
        request->ReadBool(builtIn);
        Deliver(m_mediaObservers, [&](IMediaManager::INotify* o) { o->OnBuiltInAudioChanged(builtIn); });
        return RESULT_OK;
    }
    case OP_SERVED_VIDEO_CUT_SHORT: {
        const UUID elementId = ReadId(request);
        Deliver(m_mediaObservers, [&](IMediaManager::INotify* o) { o->OnServedVideoCutShort(elementId); });
        return RESULT_OK;
    }
    default:
        break;
    }

    // The rest only while attached; a thumbnail's buffer is let go in any
    // case once the item is done.
    if (!Attached()) {
        return RESULT_OK;
    }
    switch (opcode) {
    case OP_CONNECTION_LOST:
        Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnConnectionLost(); });
        break;
    case OP_CONNECTION_CLOSED_BY_USER: {
        std::string text;
        request->ReadString(text);
        Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnConnectionClosedByUser(text); });
        break;
    }
    case OP_USER_TYPE_CHANGE: {
        const UUID userId = ReadId(request);
        uint32_t type = 0;
        request->ReadUint32(type);
        const UUID secondId = ReadId(request);
        Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnUserTypeChange(userId, type, secondId); });
        break;
    }
    case OP_USER_APPROVAL_REQUEST: {
        IConnection::UserInfoStruct user;
        ReadUser(request, user);
        Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnUserConnectApprovalRequest(user); });
        break;
    }
    case OP_USER_APPROVAL_DENIED: {
        const UUID userId = ReadId(request);
        const UUID secondId = ReadId(request);
        Deliver(m_connectionObservers,
                [&](IConnection::INotify* o) { o->OnUserConnectApprovalRequestDenied(userId, secondId); });
        break;
    }
    case OP_USER_APPROVAL_CANCELLED: {
        const UUID userId = ReadId(request);
        Deliver(m_connectionObservers,
                [&](IConnection::INotify* o) { o->OnUserConnectApprovalRequestCancelled(userId); });
        break;
    }
    case OP_AUTHENTICATION_MODE_CHANGE: {
        uint32_t mode = 0;
        request->ReadUint32(mode);
        Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnAuthenticationModeChange(mode); });
        break;
    }
    case OP_REMOTE_VIEW_ENABLED: {
        bool enabled = false;
        request->ReadBool(enabled);
        Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnRemoteViewEnabledChange(enabled); });
        break;
    }
    case OP_USER_DISPLAY_NAME: {
        const UUID userId = ReadId(request);
        std::string name;
        request->ReadString(name);
        Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnUserDisplayNameChange(userId, name); });
        break;
    }
    case OP_USER_AUDIO_ACTIVE: {
        const UUID userId = ReadId(request);
        bool active = false;
        request->ReadBool(active);
        Deliver(m_connectionObservers, [&](IConnection::INotify* o) { o->OnUserAudioActiveChanged(userId, active); });
        break;
    }
    case OP_ELEMENT_CREATED: {
        const UUID elementId = ReadId(request);
        const UUID userId = ReadId(request);
        const UUID mediaType = ReadId(request);
        bool placed = false;
        request->ReadBool(placed);
        Deliver(m_mediaObservers,
                [&](IMediaManager::INotify* o) { o->OnMediaElementCreated(elementId, userId, mediaType, placed); });
        break;
    }
    case OP_ELEMENT_DESTROYED: {
        const UUID elementId = ReadId(request);
        const UUID userId = ReadId(request);
        Deliver(m_mediaObservers, [&](IMediaManager::INotify* o) { o->OnMediaElementDestroyed(elementId, userId); });
        break;
    }
    case OP_STACK_CREATED:
    case OP_STACK_DESTROYED: {
        const UUID stackId = ReadId(request);
        const UUID userId = ReadId(request);
        // Both opcodes carry the same three values; for a created stack this one is the placed
        // argument of OnMediaStackCreated.
        bool flag = false;
        request->ReadBool(flag);
        Deliver(m_mediaObservers, [&](IMediaManager::INotify* o) {
            if (opcode == OP_STACK_CREATED) {
                o->OnMediaStackCreated(stackId, userId, flag);
            } else {
                o->OnMediaStackDestroyed(stackId, userId, flag);
            }
        });
        break;
    }
    case OP_ADD_TO_STACK:
    case OP_REORDER_STACK: {
        const UUID stackId = ReadId(request);
        const UUID userId = ReadId(request);
        const std::vector<UUID> elementIds = ReadIds(request);
        const UUID afterId = ReadId(request);
        // The opcode is tested again inside the function, once for each observer, so the reading
        // above serves both calls.
        Deliver(m_mediaObservers, [&](IMediaManager::INotify* o) {
            if (opcode == OP_ADD_TO_STACK) {
                o->OnAddToMediaStack(stackId, userId, elementIds, afterId);
            } else {
                o->OnReorderMediaStack(stackId, userId, elementIds, afterId);
            }
        });
        break;
    }
    case OP_REMOVE_FROM_STACK: {
        const UUID stackId = ReadId(request);
        const UUID userId = ReadId(request);
        const std::vector<UUID> elementIds = ReadIds(request);
        Deliver(m_mediaObservers,
                [&](IMediaManager::INotify* o) { o->OnRemoveFromMediaStack(stackId, userId, elementIds); });
        break;
    }
    case OP_STACK_FOCUS_ELEMENT: {
        const UUID stackId = ReadId(request);
        const UUID userId = ReadId(request);
        const UUID elementId = ReadId(request);
        Deliver(m_mediaObservers,
                [&](IMediaManager::INotify* o) { o->OnSetMediaStackFocusElement(stackId, userId, elementId); });
        break;
    }
    case OP_ELEMENT_APPROVAL_REQUEST: {
        const UUID elementId = ReadId(request);
        IMediaManager::ApprovalRequestStruct approval;
        request->ReadString(approval.displayName);
        request->ReadUint32(approval.first);
        request->ReadUint32(approval.second);
        request->ReadUint32(approval.third);
        Deliver(m_mediaObservers,
                [&](IMediaManager::INotify* o) { o->OnMediaElementApprovalRequest(elementId, approval); });
        break;
    }
    case OP_ELEMENT_APPROVAL_CANCELLED: {
        const UUID elementId = ReadId(request);
        Deliver(m_mediaObservers,
                [&](IMediaManager::INotify* o) { o->OnMediaElementApprovalRequestCancelled(elementId); });
        break;
    }
    case OP_ELEMENT_APPROVAL_RESULT: {
        const UUID elementId = ReadId(request);
        bool approved = false;
        request->ReadBool(approved);
        std::string text;
        request->ReadString(text);
        Deliver(m_mediaObservers,
                [&](IMediaManager::INotify* o) { o->OnMediaElementApprovalRequestResult(elementId, approved, text); });
        break;
    }
    case OP_ELEMENT_MOVED: {
        const UUID first = ReadId(request);
        const UUID second = ReadId(request);
        Deliver(m_mediaObservers, [&](IMediaManager::INotify* o) { o->OnMediaElementMoved(first, second); });
        break;
    }
    case OP_THUMBNAIL: {
        if (!thumbnail.present) {
            break;
        }
        // The observers get a borrowed pointer: thumbnail keeps the buffer until this call ends,
        // so one that needs it longer has to take a reference.
        Deliver(m_mediaObservers, [&](IMediaManager::INotify* o) {
            o->OnThumbnail(thumbnailElement, thumbnail.width, thumbnail.height, thumbnail.pixels.Get());
        });
        break;
    }
    case OP_PLAYBACK_EVENT: {
        const UUID elementId = ReadId(request);
        IMediaManager::PlaybackEventStruct event;
        uint32_t got = 0;
        IMediaManager::PlaybackEventStruct read;
        // The bytes are read into a second record and copied only when all of them came. After a
        // short read the observers get the default-built event, never a half-filled one.
        if (Succeeded(request->ReadBytes(&read, sizeof read, got)) && got == sizeof read) {
            event = read;
        }
        Deliver(m_mediaObservers, [&](IMediaManager::INotify* o) { o->OnPlaybackEvent(elementId, &event); });
        break;
    }
    case OP_SUPPORTED_POST_TYPES: {
        uint32_t count = 0;
        request->ReadUint32(count);
        std::set<int32_t> postTypes;
        int32_t type = 0;
        // Stops at the count or at the first failed read, whichever comes first; a type sent twice
        // is kept once.
        for (uint32_t i = 0; i < count && Succeeded(request->ReadInt32(type)); ++i) {
            postTypes.insert(type);
        }
        std::string all;
        std::string images;
        std::string videos;
        request->ReadString(all);
        request->ReadString(images);
        request->ReadString(videos);
        // Each text falls back on its own: an empty all-files text with a given image text gives
        // the default for the first and the display's text for the second. OrDefault takes
        // std::string references, so the arrays are turned into strings once and kept.
        static const std::string defaultAll(DEFAULT_ALL_FILES_FILTER);
        static const std::string defaultImages(DEFAULT_IMAGE_FILTER);
        static const std::string defaultVideos(DEFAULT_VIDEO_FILTER);
        Deliver(m_mediaObservers, [&](IMediaManager::INotify* o) {
            o->OnSupportedPostTypesChange(postTypes, OrDefault(all, defaultAll), OrDefault(images, defaultImages),
                                          OrDefault(videos, defaultVideos));
        });
        break;
    }
    default:
        break;
    }
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
