/*
 * Sets the manager up and takes it down, keeps its listeners, and sends its requests to the
 * display. A typical request runs through UserCall, which holds m_lock, checks readiness, writes
 * the user id and passes on to Call and MediaCall::Run. Decoded thumbnails come back from the
 * decode thread through DeliverThumbnail to the listeners, while m_thumbnailElements, under
 * m_thumbnailLock, records which elements are wanted. Where both locks are needed, m_lock is taken
 * first. Initialize builds decoder, thread and callback stubs in that order, and the destructor
 * stops the callbacks before it lets go of what they use.
 */
#include "MediaManagerImpl.h"

#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "IPlaybackControl.h"
#include "JpegEncoding.h"
#include "Logger.h"
#include "MediaCall.h"
#include "MediaManagerFactory.h"

#include <cstring>
#include <new>

namespace tavrelo {
namespace vantorra {
namespace client {

// Callback stubs are registered and unregistered under these ids, and IID_MEDIA_MANAGER also goes
// with each outgoing request. They must match what the display uses.
const UUID IID_MEDIA_MANAGER("24424730-7add-11e1-b0c4-0800200c9a66");
const UUID IID_VIDEO_FILE_CALLBACK("799B184F-7F9B-4ff3-929C-01E25C0E292C");

namespace {
// The gaps in this list are partly filled by the element methods in MediaManagerElements.cpp, for
// example 2, 3, 16 and 23.
constexpr uint16_t METHOD_ADD_NOTIFY = 0;
constexpr uint16_t METHOD_REMOVE_NOTIFY = 1;
constexpr uint16_t METHOD_RESET = 8;
constexpr uint16_t METHOD_SUBSCRIBE_THUMBNAILS = 9;
constexpr uint16_t METHOD_UNSUBSCRIBE_THUMBNAILS = 10;
constexpr uint16_t METHOD_APPROVAL_RESPONSE = 11;
constexpr uint16_t METHOD_GET_ATTRIBUTE = 12;
constexpr uint16_t METHOD_SET_ATTRIBUTE = 13;
constexpr uint16_t METHOD_LOCAL_VIDEO_ENABLED = 15;
constexpr uint16_t METHOD_CREATE_STACK = 17;
constexpr uint16_t METHOD_DESTROY_STACK = 18;
constexpr uint16_t METHOD_ADD_TO_STACK = 19;
constexpr uint16_t METHOD_REMOVE_FROM_STACK = 20;
constexpr uint16_t METHOD_REORDER_STACK = 21;
constexpr uint16_t METHOD_STACK_FOCUS = 22;
constexpr uint16_t METHOD_SIGNAL_OBSTRUCTED = 24;
constexpr uint16_t METHOD_SIGNAL_UNOBSTRUCTED = 25;

// Writes the count and then the ids, so the receiver knows where the list ends: three ids go out
// as the number 3 and three UUIDs, an empty list as just 0.
void WriteIdList(IDataStream* request, const std::vector<UUID>& ids)
{
    request->WriteUint32(static_cast<uint32_t>(ids.size()));
    for (const UUID& id : ids) {
        id.Serialize(request);
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Creation, initialisation and destruction

RESULT MediaManager::CreateInstance(IConnection* connection, IMediaManager** out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = nullptr;
    RefHolder<MediaManagerImpl> manager;
    manager.Attach(new (std::nothrow) MediaManagerImpl());
    if (!manager) {
        return RESULT_FAIL;
    }
    // The holder destroys a manager whose Initialize failed, so the destructor must cope with any
    // of the connection, thread and stubs not being there yet.
    if (Failed(manager->Initialize(connection))) {
        return RESULT_FAIL;
    }
    // The caller's reference; the holder gives up its own on return.
    manager->AddRef();
    *out = manager.Get();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

void MediaManager::RegisterWithConnections()
{
    SetMediaManagerFactory(&MediaManager::CreateInstance);
}

RESULT MediaManagerImpl::Initialize(IConnection* connection)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(m_lock);
    // Refuses a second run only after a complete first one, since the flag is set at the very end.
    if (m_initialized.load()) {
        return RESULT_ALREADY_INITIALIZED;
    }
    // Checked before anything is stored: without a callbacks RPC the stubs below would have
    // nowhere to register.
    IConnectionInternal* impl = IConnectionInternal::From(connection);
    if (impl == nullptr || impl->GetCallbacksRpc() == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    m_connection = impl;
    DisplayInformation display;
    // The display information is optional. If it cannot be had, the three members keep their
    // values and the set-up goes on.
    if (Succeeded(impl->GetDisplayInformation(&display))) {
        m_displayProduct = display.product;
        m_displayVersion = display.softwareVersion;
        m_displayCapabilities = display.capabilities;
    }
    // The decoder exists before the receivers: a thumbnail may follow their
    // registration at once.
    IImageEncoding* decoder = nullptr;
    if (Failed(JpegEncoding::CreateInstance(100, 0, &decoder)) || decoder == nullptr) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to create JPEG decoder.");
        return RESULT_FAIL;
    }
    // The holder owns the decoder while the thread below is given the bare pointer, so the
    // destructor resets the thread first and the decoder after it.
    m_thumbnailDecoder.Attach(decoder);
    if (Failed(m_thumbnailDecoder->Initialize())) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to initialize JPEG decoder.");
        return RESULT_FAIL;
    }
    // Both functions capture this and are called from the thread, so the thread must be shut down
    // before the manager goes away.
    m_thumbnailThread.reset(new ThumbnailDecodeThread(
        decoder,
        [this](const UUID& elementId, uint32_t width, uint32_t height, const uint8_t* pixels) {
            DeliverThumbnail(elementId, width, height, pixels);
        },
        [this](const std::vector<UUID>& elementIds) { AskForThumbnailsAgain(elementIds); }));
    m_thumbnailThread->Start();

    IRpc* callbacks = impl->GetCallbacksRpc();
    m_callbackStub.Attach(new MediaManagerCallbackStub(this, &MediaManagerImpl::HandleCallback, IID_MEDIA_MANAGER));
    if (Failed(callbacks->RegisterStub(IID_MEDIA_MANAGER, m_callbackStub.Get()))) {
        return RESULT_FAIL;
    }
    m_videoFileCallbackStub.Attach(
        new VideoFileStreamCallbackStub(this, &MediaManagerImpl::HandleVideoFileCommand, IID_VIDEO_FILE_CALLBACK));
    if (Failed(callbacks->RegisterStub(IID_VIDEO_FILE_CALLBACK, m_videoFileCallbackStub.Get()))) {
        // The destructor unregisters only when m_initialized is set, which has not happened yet,
        // so the first stub has to be taken back here.
        callbacks->UnregisterStub(IID_MEDIA_MANAGER);
        return RESULT_FAIL;
    }
    // Set last: other methods use m_connection as soon as they see this flag, and the destructor
    // takes it to mean that both stubs are registered.
    m_initialized.store(true);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

MediaManagerImpl::~MediaManagerImpl()
{
    if (m_initialized.load()) {
        IRpc* callbacks = m_connection->GetCallbacksRpc();
        // Unregistering comes first so that no new callbacks are routed to the stubs while the
        // steps below wait for those under way.
        callbacks->UnregisterStub(IID_MEDIA_MANAGER);
        callbacks->UnregisterStub(IID_VIDEO_FILE_CALLBACK);
    }
    // A callback under way on another thread finishes before these return;
    // one that waits for the decoder's room goes at once.
    if (m_thumbnailThread) {
        m_thumbnailThread->StopAccepting();
    }
    for (auto* stub : {m_callbackStub.Get(), m_videoFileCallbackStub.Get()}) {
        // A stub is null when Initialize failed before creating it.
        if (stub != nullptr) {
            stub->Detach();
        }
    }
    // No callback posts any more; a thumbnail being decoded reaches the
    // listeners before this returns, none after.
    if (m_thumbnailThread) {
        m_thumbnailThread->Shutdown();
    }
    // The capture calls DeliverSamples until it is stopped.
    StopAudioCapture();
    {
        std::lock_guard<std::mutex> lock(m_syncLock);
        m_syncStream.Reset();
    }
    Released released;
    {
        CriticalSectionLock lock(m_lock);
        ForgetAll(&released);
    }
    // Called after m_lock is dropped and before m_connection is reset, since the streams were made
    // with that connection. Served videos are released on a detached thread and can outlast this
    // destructor, so their own destructors must not depend on the manager.
    released.Clear();
    m_callbackStub.Reset();
    m_videoFileCallbackStub.Reset();
    m_connection.Reset();
    // The thread goes before the decoder it was given.
    m_thumbnailThread.reset();
    m_thumbnailDecoder.Reset();
}

RESULT MediaManagerImpl::IdentifyMediaElements()
{
    return RESULT_NOT_IMPLEMENTED;
}

// ---------------------------------------------------------------------------
// Listeners

RESULT MediaManagerImpl::AddNotify(INotify* listener)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(m_lock);
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (listener == nullptr) {
        return RESULT_INVALID_ARG;
    }
    // Only the first listener leads to a call to the display. With three listeners added, one
    // request goes out; the later two return here. A listener that Add does not take is also
    // answered with RESULT_OK.
    if (!m_listeners->Add(listener) || m_displayNotified) {
        return RESULT_OK;
    }
    // The listener stays also when the display cannot be told: a later
    // listener does not ask again.
    m_displayNotified = true;
    return CallbackRegistration(METHOD_ADD_NOTIFY);
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::RemoveNotify(INotify* listener)
{
    FUNCTION_GUARD_BEGIN
    {
        CriticalSectionLock lock(m_lock);
        if (!m_initialized.load()) {
            return RESULT_NOT_INITIALIZED;
        }
        if (listener == nullptr) {
            return RESULT_INVALID_ARG;
        }
    }
    // Without m_lock: removal waits for a delivery to this listener on the
    // callbacks thread, which may be calling the manager.
    if (!m_listeners->Remove(listener)) {
        // Nothing was removed, so the display's registration stays as it is.
        return RESULT_FAIL;
    }
    CriticalSectionLock lock(m_lock);
    // m_lock was free during the removal, so another thread may have added a listener or told the
    // display meanwhile. Both conditions are therefore tested again under the lock.
    if (!m_listeners->Empty() || !m_displayNotified) {
        return RESULT_OK;
    }
    // Cleared before the call and whatever its result, so the next AddNotify registers with the
    // display again.
    m_displayNotified = false;
    return CallbackRegistration(METHOD_REMOVE_NOTIFY);
    FUNCTION_GUARD_END
}

// Adding and removing send the same content, the user id and the id of the callbacks connection;
// the method number alone tells them apart. The caller holds m_lock and has checked m_initialized.
RESULT MediaManagerImpl::CallbackRegistration(uint16_t method)
{
    // Not behind the connected test: a lost connection fails in the call.
    const RESULT r = Call(method, [&](IDataStream* request) {
        WriteUserId(request);
        m_connection->GetCallbacksConnectionId().Serialize(request);
    });
    return Failed(r) ? r : RESULT_OK;
}

void MediaManagerImpl::OnAudioSharingStateChanged(bool sharing)
{
    m_listeners->ForEach([&](INotify* listener) { listener->OnAudioSharingStateChanged(sharing); });
}

void MediaManagerImpl::OnBuiltInAudioChanged(bool builtIn)
{
    m_listeners->ForEach([&](INotify* listener) { listener->OnBuiltInAudioChanged(builtIn); });
}

// ---------------------------------------------------------------------------
// Remote calls

RESULT MediaManagerImpl::CheckReady() const
{
    // This test must come first, because m_connection is set only during Initialize. The answer
    // holds just for the moment: the connection can drop right after it, so callers still have to
    // check the result of the call.
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_connection->IsConnected() ? RESULT_OK : RESULT_NOT_CONNECTED;
}

void MediaManagerImpl::WriteUserId(IDataStream* request) const
{
    m_connection->GetUserId()->Serialize(request);
}

// Takes no lock, checks nothing and adds nothing to the request. A method that uses it directly
// has to lock, test readiness and write the user id itself.
RESULT MediaManagerImpl::Call(uint16_t method, const Writer& write, const Reader& read)
{
    return MediaCall::Run(*m_connection, IID_MEDIA_MANAGER, method, write, read);
}

RESULT MediaManagerImpl::UserCall(uint16_t method, const Writer& write, const Reader& read)
{
    // Held for the whole exchange, so requests from several threads go out one after the other.
    // Methods that already hold m_lock may call this, which needs a re-entrant lock.
    CriticalSectionLock lock(m_lock);
    const RESULT r = CheckReady();
    if (Failed(r)) {
        return r;
    }
    return Call(
        method,
        [&](IDataStream* request) {
            WriteUserId(request);
            // An empty Writer is allowed and leaves the user id as the whole request, as in Reset
            // and GetLocalVideoEnabled. Calling it without this test would throw.
            if (write) {
                write(request);
            }
        },
        read);
}

RESULT MediaManagerImpl::Reset()
{
    // Asks the display only; the local tables stay as they are, and ResetLocal is the method that
    // empties them.
    FUNCTION_GUARD_BEGIN
    const RESULT r = UserCall(METHOD_RESET, Writer());
    return Failed(r) ? r : RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::SetMediaElementApprovalResponse(const UUID& elementId, bool approve)
{
    FUNCTION_GUARD_BEGIN
    return UserCall(METHOD_APPROVAL_RESPONSE, [&](IDataStream* request) {
        // Follows the user id that UserCall has written; the display has to read the fields in
        // this same order.
        elementId.Serialize(request);
        request->WriteBool(approve);
    });
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::GetMediaElementAttribute(const UUID& elementId, const std::string& name, std::string* value)
{
    FUNCTION_GUARD_BEGIN
    if (value == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return UserCall(
        METHOD_GET_ATTRIBUTE,
        [&](IDataStream* request) {
            elementId.Serialize(request);
            request->WriteString(name);
        },
        [&](IDataStream* reply) {
            reply->ReadString(*value);
            return RESULT_OK;
        });
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::SetMediaElementAttribute(const UUID& elementId, const std::string& name,
                                                  const std::string& value)
{
    FUNCTION_GUARD_BEGIN
    return UserCall(METHOD_SET_ATTRIBUTE, [&](IDataStream* request) {
        elementId.Serialize(request);
        request->WriteString(name);
        request->WriteString(value);
    });
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::GetLocalVideoEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    if (enabled == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // The result of ReadBool is handed back as the reader's result, so a reply without a readable
    // flag is not passed off as an answer.
    return UserCall(METHOD_LOCAL_VIDEO_ENABLED, Writer(),
                    [&](IDataStream* reply) { return reply->ReadBool(*enabled); });
    FUNCTION_GUARD_END
}

// Subscribing and unsubscribing share this layout: user id, callbacks connection id, counted
// element ids, flag. The connection id tells the display which connection the subscription is for.
RESULT MediaManagerImpl::SubscriptionCall(uint16_t method, const std::vector<UUID>& elementIds, bool flag)
{
    return UserCall(method, [&](IDataStream* request) {
        m_connection->GetCallbacksConnectionId().Serialize(request);
        WriteIdList(request, elementIds);
        request->WriteBool(flag);
    });
}

RESULT MediaManagerImpl::SubscribeThumbnails(const std::vector<UUID>& elementIds, bool flag)
{
    FUNCTION_GUARD_BEGIN
    // Before the call: the display may send a thumbnail it keeps before it
    // answers. Kept whatever the answer, since a display that timed out may
    // still have taken the subscription.
    {
        std::lock_guard<std::mutex> lock(m_thumbnailLock);
        m_thumbnailElements.insert(elementIds.begin(), elementIds.end());
    }
    // m_thumbnailLock is free again by now, so WantsThumbnail on another thread does not have to
    // wait for the display's answer.
    return SubscriptionCall(METHOD_SUBSCRIBE_THUMBNAILS, elementIds, flag);
    FUNCTION_GUARD_END
}

// The ids are dropped here before the display is asked, and also when it cannot be reached, so the
// elements count as unwanted from this point on whatever the call returns.
RESULT MediaManagerImpl::UnsubscribeThumbnails(const std::vector<UUID>& elementIds, bool flag)
{
    FUNCTION_GUARD_BEGIN
    for (const UUID& elementId : elementIds) {
        DropThumbnails(elementId);
    }
    return SubscriptionCall(METHOD_UNSUBSCRIBE_THUMBNAILS, elementIds, flag);
    FUNCTION_GUARD_END
}

// Runs on the decode thread, which was given this method in Initialize. A listener may supply its
// own buffer through MakeThumbnail; the others are given a shared copy of the pixels.
void MediaManagerImpl::DeliverThumbnail(const UUID& elementId, uint32_t width, uint32_t height,
                                        const uint8_t* pixels)
{
    // One copy of the decoded pixels, made for the first listener that
    // makes no picture of its own, serves every such listener.
    RefHolder<RefCountedBuffer> copy;
    // Four bytes for each pixel, multiplied in 64 bits because the first factor has that width:
    // 640 by 480 gives 1,228,800.
    const uint64_t bytes = uint64_t{4} * width * height;
    m_listeners->ForEach([&](INotify* listener) {
        uint32_t madeWidth = 0;
        uint32_t madeHeight = 0;
        RefHolder<RefCountedBuffer> made;
        // Attach takes over the reference the listener returns. Null means it makes no picture,
        // and the two made sizes are then not used.
        made.Attach(listener->MakeThumbnail(elementId, width, height, pixels, &madeWidth, &madeHeight));
        if (made) {
            listener->OnThumbnail(elementId, madeWidth, madeHeight, made.Get());
            return;
        }
        if (!copy) {
            copy.Attach(new (std::nothrow) RefCountedBuffer(static_cast<int32_t>(bytes)));
            // The object can exist without its memory, so both are tested. The reset lets the next
            // listener try again; the return skips this listener only.
            if (!copy || copy->GetBuffer() == nullptr) {
                copy.Reset();
                return;
            }
            std::memcpy(copy->GetBuffer(), pixels, static_cast<size_t>(bytes));
        }
        // Listeners that reach this line get the same buffer, so one that changes the pixels
        // changes them for the others.
        listener->OnThumbnail(elementId, width, height, copy.Get());
    });
}

void MediaManagerImpl::AskForThumbnailsAgain(const std::vector<UUID>& elementIds)
{
    // The check and the calls are one step under m_lock, which the
    // subscription calls take too: an unsubscription that comes meanwhile
    // goes to the display after them, never before, so it is not undone.
    CriticalSectionLock lock(m_lock);
    if (Failed(CheckReady())) {
        return;
    }
    std::vector<UUID> wanted;
    std::function<void(const std::vector<UUID>&)> hook;
    {
        std::lock_guard<std::mutex> thumbnailLock(m_thumbnailLock);
        for (const UUID& elementId : elementIds) {
            // Ids unsubscribed since the thread noted them are left out: asked for A, B and C
            // after B was dropped, wanted becomes A and C.
            if (m_thumbnailElements.count(elementId) != 0) {
                wanted.push_back(elementId);
            }
        }
        // Copied so that it can be called after m_thumbnailLock is released. A hook that calls
        // WantsThumbnail would otherwise lock the same std::mutex twice on one thread.
        hook = m_reaskHook;
    }
    if (wanted.empty()) {
        return;
    }
    if (hook) {
        // m_lock is still held here, so a hook that waits for another thread which needs the
        // manager would block.
        hook(wanted);
    }
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Thumbnails of %zu elements asked for again.", wanted.size());
    // A display sends the thumbnail of an element that is subscribed to, not
    // again for a subscription it has already.
    SubscriptionCall(METHOD_UNSUBSCRIBE_THUMBNAILS, wanted, false);
    // Both calls go to SubscriptionCall directly. UnsubscribeThumbnails would also take the ids
    // out of m_thumbnailElements and make the decode thread forget them, although they are still
    // wanted.
    SubscriptionCall(METHOD_SUBSCRIBE_THUMBNAILS, wanted, false);
}

void MediaManagerImpl::SetReaskHookForTesting(std::function<void(const std::vector<UUID>&)> hook)
{
    std::lock_guard<std::mutex> lock(m_thumbnailLock);
    m_reaskHook = std::move(hook);
}

bool MediaManagerImpl::AdvanceThumbnailClockForTesting(int64_t ms, int64_t timeoutMs)
{
    // Gives false when no thread has been created, without calling it.
    return m_thumbnailThread && m_thumbnailThread->AdvanceClockForTesting(ms, timeoutMs);
}

// The answer is true only for the moment, as an unsubscription can follow as soon as the lock is
// released.
bool MediaManagerImpl::WantsThumbnail(const UUID& elementId)
{
    std::lock_guard<std::mutex> lock(m_thumbnailLock);
    return m_thumbnailElements.count(elementId) != 0;
}

void MediaManagerImpl::DropThumbnails(const UUID& elementId)
{
    {
        std::lock_guard<std::mutex> lock(m_thumbnailLock);
        // Erased before the thread is told, so WantsThumbnail already says no while the thread is
        // still forgetting the element. The lock is not held during Forget.
        m_thumbnailElements.erase(elementId);
    }
    // UnsubscribeThumbnails comes here before any readiness check, so the thread may not exist
    // yet.
    if (m_thumbnailThread) {
        m_thumbnailThread->Forget(elementId);
    }
}

RESULT MediaManagerImpl::SignalMediaObstructed(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    return UserCall(METHOD_SIGNAL_OBSTRUCTED, [&](IDataStream* request) { elementId.Serialize(request); });
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::SignalMediaUnobstructed(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    return UserCall(METHOD_SIGNAL_UNOBSTRUCTED, [&](IDataStream* request) { elementId.Serialize(request); });
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Stacks: each traces its result, whatever it is

RESULT MediaManagerImpl::CreateMediaStack(bool placed, UUID* stackId)
{
    FUNCTION_GUARD_BEGIN
    if (stackId == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Lock and readiness check are done here because this method uses Call and not UserCall.
    CriticalSectionLock lock(m_lock);
    const RESULT ready = CheckReady();
    if (Failed(ready)) {
        return LOG_RETURN(ready, "");
    }
    const RESULT r = Call(
        METHOD_CREATE_STACK,
        [&](IDataStream* request) {
            // Written by hand, as Call does not add the user id; the request still has the order
            // UserCall would give it.
            WriteUserId(request);
            request->WriteBool(placed);
        },
        [&](IDataStream* reply) {
            // The new id goes straight into the caller's variable, without a copy in between, so
            // it changes as soon as a reply is read.
            stackId->Deserialize(reply);
            return RESULT_OK;
        });
    if (Failed(r)) {
        return r;
    }
    return LOG_RETURN(RESULT_OK, "");
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::DestroyMediaStack(const UUID& stackId, bool flag)
{
    // Only the display is asked. The element tables are not touched, so elements that were in the
    // stack stay known to this manager.
    FUNCTION_GUARD_BEGIN
    const RESULT r = UserCall(METHOD_DESTROY_STACK, [&](IDataStream* request) {
        stackId.Serialize(request);
        request->WriteBool(flag);
    });
    return LOG_RETURN(r, "");
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::AddToMediaStack(const UUID& stackId, std::vector<UUID> elementIds, UUID afterElementId)
{
    FUNCTION_GUARD_BEGIN
    const RESULT r = UserCall(METHOD_ADD_TO_STACK, [&](IDataStream* request) {
        // After the user id come the stack, the counted list and the element to place them after.
        // ReorderMediaStack sends the same layout, so a change to one most likely concerns both.
        stackId.Serialize(request);
        WriteIdList(request, elementIds);
        afterElementId.Serialize(request);
    });
    return LOG_RETURN(r, "");
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::RemoveFromMediaStack(const UUID& stackId, std::vector<UUID> elementIds)
{
    FUNCTION_GUARD_BEGIN
    const RESULT r = UserCall(METHOD_REMOVE_FROM_STACK, [&](IDataStream* request) {
        // Same start as for adding, but the request ends with the list, since a removal has no
        // position.
        stackId.Serialize(request);
        WriteIdList(request, elementIds);
    });
    return LOG_RETURN(r, "");
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::ReorderMediaStack(const UUID& stackId, std::vector<UUID> elementIds,
                                           const UUID& afterElementId)
{
    FUNCTION_GUARD_BEGIN
    const RESULT r = UserCall(METHOD_REORDER_STACK, [&](IDataStream* request) {
        stackId.Serialize(request);
        WriteIdList(request, elementIds);
        // Stays behind the list: the count in front of the ids is what tells the display where
        // this last id begins.
        afterElementId.Serialize(request);
    });
    return LOG_RETURN(r, "");
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::SetMediaStackFocusElement(const UUID& stackId, const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    const RESULT r = UserCall(METHOD_STACK_FOCUS, [&](IDataStream* request) {
        // Two ids of the same type follow each other and nothing in the request marks them, so
        // their order alone says which is the stack and which the element.
        stackId.Serialize(request);
        elementId.Serialize(request);
    });
    return LOG_RETURN(r, "");
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
