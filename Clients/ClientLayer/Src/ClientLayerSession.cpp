#include "ClientLayer.h"
#include "ConnectionReceiver.h"
#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "HeapReleaser.h"
#include "Logger.h"
#include "SharedWindows.h"
#include "TearDownDeadline.h"

#include <chrono>
#include <exception>
#include <optional>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The holder of ConnectionLock does not signal its release; a waiting event
// looks again after this long.
constexpr std::chrono::milliseconds LOCK_RETRY_INTERVAL{1};

// Gives back one hold of a lock taken without a guard.
class AdoptedLock {
public:
    explicit AdoptedLock(CriticalSection& lock) : m_lock(lock) {}
    ~AdoptedLock() { m_lock.Unlock(); }
    AdoptedLock(const AdoptedLock&) = delete;
    AdoptedLock& operator=(const AdoptedLock&) = delete;

private:
    CriticalSection& m_lock;
};

template <class T>
RefHolder<T> CopyUnder(CriticalSection& lock, const RefHolder<T>& holder)
{
    CriticalSectionLock guard(lock);
    return holder;
}

}  // namespace

// Marks a tear-down as under way and clears the mark on every way out,
// waking whoever waits for it: a mark left set would refuse every later end
// of a session.
class ClientLayer::TearDownMark {
public:
    // Sets the mark unless another tear-down holds it.
    explicit TearDownMark(ClientLayer& layer) : m_layer(layer)
    {
        std::lock_guard<std::mutex> members(m_layer.m_connectionMembersLock);
        if (m_layer.m_tearingDown) {
            return;
        }
        m_layer.m_tearingDown = true;
        m_layer.m_tearDownThread = std::this_thread::get_id();
        m_layer.m_dropAfterTearDown = false;
        m_taken = true;
    }
    ~TearDownMark()
    {
        if (!m_taken) {
            return;
        }
        // Woken under the lock: a waiter that then ends the layer cannot
        // destroy the condition before this call is done with it.
        std::lock_guard<std::mutex> members(m_layer.m_connectionMembersLock);
        m_layer.m_tearingDown = false;
        m_layer.m_tearDownThread = std::thread::id();
        m_layer.m_connectionDropped.notify_all();
    }
    TearDownMark(const TearDownMark&) = delete;
    TearDownMark& operator=(const TearDownMark&) = delete;

    bool Taken() const { return m_taken; }

private:
    ClientLayer& m_layer;
    bool m_taken = false;
};

// ---------------------------------------------------------------------------
// Events of the held connection

bool ClientLayer::LockForConnection(uint64_t generation)
{
    std::unique_lock<std::mutex> lock(m_connectionMembersLock);
    while (m_generation == generation) {
        lock.unlock();
        if (ConnectionLock.TryLock()) {
            lock.lock();
            if (m_generation == generation) {
                return true;
            }
            lock.unlock();
            ConnectionLock.Unlock();
            return false;
        }
        lock.lock();
        m_connectionDropped.wait_for(lock, LOCK_RETRY_INTERVAL, [&] { return m_generation != generation; });
    }
    return false;
}

void ClientLayer::HandleConnectionLost(uint64_t generation)
{
    FUNCTION_GUARD_BEGIN
    if (!LockForConnection(generation)) {
        return;
    }
    AdoptedLock lock(ConnectionLock);
    TearDownSession(false, true);
    FUNCTION_GUARD_END
}

void ClientLayer::HandleConnectionClosedByUser(uint64_t generation, const std::string& name)
{
    FUNCTION_GUARD_BEGIN
    if (!IsCurrent(generation)) {
        return;
    }
    m_observers.ForEach([&](INotify* observer) { observer->OnDisconnectedByUser(name); });
    pixelscrape::ClearSharedWindows();
    FUNCTION_GUARD_END
}

void ClientLayer::HandleUserConnect(uint64_t generation, const IConnection::UserInfoStruct& user)
{
    FUNCTION_GUARD_BEGIN
    {
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        // Nothing held (after Disconnect), or another user: not ours.
        if (m_generation != generation || !m_held.connection || user.userId.IsNil()) {
            return;
        }
        const UUID* own = m_held.connection->GetUserId();
        if (own == nullptr || *own != user.userId) {
            return;
        }
    }
    if (!LockForConnection(generation)) {
        return;
    }
    AdoptedLock lock(ConnectionLock);
    ConnectToDisplaySucceeded(user.secondName);
    FUNCTION_GUARD_END
}

void ClientLayer::HandleApprovalDenied(uint64_t generation, const UUID& userId, const UUID& secondId)
{
    FUNCTION_GUARD_BEGIN
    {
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        if (m_generation != generation || !m_held.connection || userId.IsNil()) {
            return;
        }
        const UUID* own = m_held.connection->GetUserId();
        if (own == nullptr || *own != userId) {
            return;
        }
    }
    m_observers.ForEach([&](INotify* observer) { observer->OnConnectionRequestDenied(secondId); });
    FUNCTION_GUARD_END
}

void ClientLayer::OnConnectionLost()
{
    HandleConnectionLost(CurrentGeneration());
}

void ClientLayer::OnConnectionClosedByUser(const std::string& name)
{
    HandleConnectionClosedByUser(CurrentGeneration(), name);
}

void ClientLayer::OnUserConnect(const IConnection::UserInfoStruct& user)
{
    HandleUserConnect(CurrentGeneration(), user);
}

void ClientLayer::OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId)
{
    HandleApprovalDenied(CurrentGeneration(), userId, secondId);
}

// The session's components hear these through the SDK listener.
void ClientLayer::OnSessionKeyChange(bool) {}
void ClientLayer::OnUserDisconnect(const UUID&) {}
void ClientLayer::OnRemoteViewEnabledChange(bool) {}
void ClientLayer::OnAuthenticationModeChange(uint32_t) {}
void ClientLayer::OnUserTypeChange(const UUID&, const uint32_t&, const UUID&) {}
void ClientLayer::OnUserDisplayNameChange(const UUID&, const std::string&) {}
void ClientLayer::OnUserConnectApprovalRequest(const IConnection::UserInfoStruct&) {}
void ClientLayer::OnUserConnectApprovalRequestCancelled(const UUID&) {}
void ClientLayer::OnUserAudioActiveChanged(const UUID&, bool) {}

// ---------------------------------------------------------------------------
// Set-up and tear-down

RESULT ClientLayer::ConnectToDisplaySucceeded(const std::string& ownUserText)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(ConnectionLock);
    if (m_connected) {
        // The display reported our user again: the session is up already.
        return RESULT_ALREADY_INITIALIZED;
    }
    const RESULT r = SetUpSession(ownUserText);
    if (Failed(r)) {
        // Ended as Disconnect ends it: whoever waits for the session hears
        // that it ended, and a loss of the connection (often the cause)
        // reports nothing more.
        LOG_RETURN(r, "Unable to set up the session.");
        if (!TearDownSession(true, true)) {
            HeldConnection held = TakeHeldConnection();
            ReleaseHeldConnection(held);
        }
    }
    return r;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::SetUpSession(const std::string& ownUserText)
{
    RefHolder<IConnection> connection;
    RefHolder<SDKListener> listener;
    {
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        connection = m_held.connection;
        listener = m_held.sdkListener;
    }
    if (!connection || !listener) {
        return RESULT_FAIL;
    }
    DisplayInformation display;
    RESULT r = connection->GetDisplayInformation(&display);
    if (Failed(r)) {
        return r;
    }

    IMediaLayout* layout = nullptr;
    r = connection->GetMediaLayout(&layout);
    m_mediaLayout.Attach(layout);
    if (Failed(r)) {
        return r;
    }
    IMediaManager* manager = nullptr;
    r = connection->GetMediaManager(&manager);
    m_mediaManager.Attach(manager);
    if (Failed(r)) {
        return r;
    }

    // Without the curator the display-side settings are not available; the
    // session goes on.
    ICuration* curator = nullptr;
    connection->GetCurator(&curator);
    m_curator.Attach(curator);
    if (m_curator) {
        IAuthenticationCuration* authentication = nullptr;
        m_curator->GetAuthenticationCuration(&authentication);
        m_authenticationCuration.Attach(authentication);
        IGeneralCuration* general = nullptr;
        m_curator->GetGeneralCuration(&general);
        m_generalCuration.Attach(general);
        INetworkCuration* network = nullptr;
        m_curator->GetNetworkCuration(&network);
        m_networkCuration.Attach(network);
    }

    IFileEnumerator* enumerator = nullptr;
    r = FileEnumerator::CreateInstance(&enumerator, connection.Get());
    m_fileEnumerator.Attach(enumerator);
    if (Failed(r)) {
        return r;
    }
    r = m_fileEnumerator->Initialize();
    if (Failed(r)) {
        return r;
    }

    // The components register with the SDK listener, which refuses them
    // once it listens.
    r = MediaController::CreateInstance(listener.Get(), m_mediaLayout.Get(), m_mediaManager.Get(), &m_mediaController);
    if (Succeeded(r)) {
        r = m_mediaController->Initialize();
    }
    if (Failed(r)) {
        return r;
    }
    r = Publisher::CreateInstance(listener.Get(), m_mediaManager.Get(), m_fileEnumerator.Get(), m_settingsStore.Get(),
                                  &m_publisher);
    if (Succeeded(r)) {
        r = m_publisher->Initialize(display.softwareVersion);
    }
    if (Failed(r)) {
        return r;
    }
    r = PresenceManager::CreateInstance(listener.Get(), connection.Get(), m_mediaManager.Get(), ownUserText,
                                        display.name, &m_presenceManager);
    if (Succeeded(r)) {
        r = m_presenceManager->Initialize();
    }
    if (Failed(r)) {
        return r;
    }

    m_connected = true;

    // The first display we meet tells us its directory service.
    std::string storedVdsAddress;
    if (GetManualVdsAddress(&storedVdsAddress) == RESULT_OK && storedVdsAddress.empty() && m_networkCuration) {
        std::string host;
        if (m_networkCuration->GetVdsHostName(&host) == RESULT_OK) {
            SetManualVdsAddress(host);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        m_displayIpAddress = DottedAddress(display.ipv4);
    }
    {
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        m_connectedDisplayInfo = display;
    }
    m_observers.ForEach([&](INotify* observer) { observer->OnConnectedToDisplay(display.name); });
    return listener->StartListening(m_mediaManager.Get(), m_mediaLayout.Get());
}

ClientLayer::SessionObjects ClientLayer::TakeSessionObjects()
{
    CriticalSectionLock lock(ConnectionLock);
    SessionObjects objects;
    objects.mediaController = std::move(m_mediaController);
    objects.presenceManager = std::move(m_presenceManager);
    objects.mediaManager = std::move(m_mediaManager);
    objects.publisher = std::move(m_publisher);
    objects.mediaLayout = std::move(m_mediaLayout);
    objects.fileEnumerator = std::move(m_fileEnumerator);
    objects.authenticationCuration = std::move(m_authenticationCuration);
    objects.curator = std::move(m_curator);
    objects.generalCuration = std::move(m_generalCuration);
    objects.networkCuration = std::move(m_networkCuration);
    return objects;
}

void ClientLayer::SessionObjects::Release()
{
    mediaController.Reset();
    presenceManager.Reset();
    mediaManager.Reset();
    publisher.Reset();
    mediaLayout.Reset();
    fileEnumerator.Reset();
    authenticationCuration.Reset();
    curator.Reset();
    generalCuration.Reset();
    networkCuration.Reset();
}

bool ClientLayer::TearDownSession(bool drop, bool notifyWithoutSession, uint64_t* newGeneration)
{
    // First, so that it goes last, once all is let go.
    std::optional<TearDownMark> mark;
    SessionObjects objects;
    HeldConnection held;
    RefHolder<SDKListener> listener;
    std::exception_ptr observerFailure;
    {
        CriticalSectionLock lock(ConnectionLock);
        mark.emplace(*this);
        if (!mark->Taken()) {
            return false;
        }
        {
            std::lock_guard<std::mutex> members(m_connectionMembersLock);
            listener = m_held.sdkListener;
        }
        const bool wasConnected = m_connected;
        if (listener) {
            listener->StopListening();
        }
        // The session ends now, not once an upload under way has finished.
        if (m_publisher) {
            m_publisher->EndUploads();
        }
        // Out of reach from here on: the user interface finds no session
        // under ConnectionLock, so nothing uses the objects while they go.
        objects = TakeSessionObjects();
        m_connected = false;
        {
            std::lock_guard<std::mutex> members(m_connectionMembersLock);
            m_lastFetchedDisplay = CommonDisplayInfo_t();
            FetchedAuthenticationInfo = IConnection::AuthenticationInfoStruct();
            m_connectedDisplayInfo = DisplayInformation();
        }
        if (drop) {
            held = TakeHeldConnection(newGeneration);
        }
        // Told here, under the lock that the session's start is told under:
        // the next session cannot start before its observers have heard
        // that this one ended, however long the display takes over the rest.
        // An observer's exception waits until everything is let go.
        if (wasConnected || notifyWithoutSession) {
            try {
                m_observers.ForEach([](INotify* observer) { observer->OnDisconnectedFromDisplay(); });
            } catch (...) {
                observerFailure = std::current_exception();
            }
        }
        bool dropAsked = false;
        {
            std::lock_guard<std::mutex> members(m_connectionMembersLock);
            dropAsked = m_dropAfterTearDown;
        }
        if (!drop && dropAsked) {
            held = TakeHeldConnection();
        }
        // The window picker marks no window as shared any more, before the
        // next session can share one.
        pixelscrape::ClearSharedWindows();
    }

    // The objects leave the display's lists as they go, the listener stops
    // and the connection unregisters: a display that answers none of it
    // holds this thread up to the deadline, and ConnectionLock not at all.
    {
        TearDownDeadline deadline(held.connection.Get());
        objects.Release();
        listener.Reset();
        ReleaseHeldConnection(held, deadline);
    }
    // A busy session's pictures, freed on the threads that made and kept
    // them, would otherwise stay with the process. Handed back on a thread
    // of its own, never the caller's (which may be the user interface's),
    // once the user interface has let go of its copies too.
    platform::HeapReleaser::ForProcess().Request();
    if (observerFailure) {
        std::rethrow_exception(observerFailure);
    }
    return true;
}

bool ClientLayer::WaitForTearDown()
{
    std::unique_lock<std::mutex> lock(m_connectionMembersLock);
    if (m_tearDownThread == std::this_thread::get_id()) {
        return true;
    }
    return m_connectionDropped.wait_for(lock, TearDownDeadline::kBudget + std::chrono::seconds(1),
                                        [this] { return !m_tearingDown; });
}

// ---------------------------------------------------------------------------
// Getters

bool ClientLayer::IsConnected()
{
    CriticalSectionLock lock(ConnectionLock);
    return m_connected;
}

RESULT ClientLayer::GetConnectedDisplayInfo(DisplayInformation* info)
{
    if (info == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_connectionMembersLock);
    *info = m_connectedDisplayInfo;
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Display-side settings

RESULT ClientLayer::GetDisplayAuthenticationMode(uint32_t* mode)
{
    FUNCTION_GUARD_BEGIN
    const RefHolder<IAuthenticationCuration> curation = CopyUnder(ConnectionLock, m_authenticationCuration);
    return curation ? curation->GetAuthenticationMode(mode) : RESULT_NOT_CONNECTED;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::GetDisplayRuntimeAuthenticationMode(uint32_t* mode)
{
    FUNCTION_GUARD_BEGIN
    const RefHolder<IAuthenticationCuration> curation = CopyUnder(ConnectionLock, m_authenticationCuration);
    return curation ? curation->GetRuntimeAuthenticationMode(mode) : RESULT_NOT_CONNECTED;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::SetDisplayRuntimeAuthenticationMode(uint32_t mode)
{
    FUNCTION_GUARD_BEGIN
    const RefHolder<IAuthenticationCuration> curation = CopyUnder(ConnectionLock, m_authenticationCuration);
    return curation ? curation->SetRuntimeAuthenticationMode(mode) : RESULT_NOT_CONNECTED;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::GetRuntimeRemoteViewEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    const RefHolder<INetworkCuration> curation = CopyUnder(ConnectionLock, m_networkCuration);
    return curation ? curation->GetRuntimeRemoteViewEnabled(enabled) : RESULT_NOT_CONNECTED;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::SetRuntimeRemoteViewEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    const RefHolder<INetworkCuration> curation = CopyUnder(ConnectionLock, m_networkCuration);
    return curation ? curation->SetRuntimeRemoteViewEnabled(enabled) : RESULT_NOT_CONNECTED;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::HeldDisplayCapability(uint64_t capability, bool* set)
{
    if (set == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *set = false;
    RefHolder<IConnection> connection;
    {
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        connection = m_held.connection;
    }
    if (!connection) {
        return RESULT_NOT_CONNECTED;
    }
    DisplayInformation display;
    const RESULT r = connection->GetDisplayInformation(&display);
    if (Succeeded(r)) {
        *set = (display.capabilities & capability) != 0;
    }
    return r;
}

RESULT ClientLayer::GetDisplayDesktopAudioEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return HeldDisplayCapability(DISPLAY_CAPABILITY_SYSTEM_AUDIO, enabled);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::GetDisplaySendsLayoutNotifications(bool* sends)
{
    FUNCTION_GUARD_BEGIN
    return HeldDisplayCapability(DISPLAY_CAPABILITY_LAYOUT_NOTIFICATIONS, sends);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::GetRemoteViewMode(uint32_t* mode)
{
    FUNCTION_GUARD_BEGIN
    if (mode == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *mode = 0;
    bool hasMode = false;
    const RESULT r = HeldDisplayCapability(DISPLAY_CAPABILITY_REMOTE_VIEW_MODE, &hasMode);
    if (r == RESULT_NOT_CONNECTED) {
        return r;
    }
    // Also when the display's information could not be had.
    if (!hasMode) {
        return RESULT_OK;
    }
    const RefHolder<INetworkCuration> curation = CopyUnder(ConnectionLock, m_networkCuration);
    return curation ? curation->GetRemoteViewMode(mode) : RESULT_NOT_CONNECTED;
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
