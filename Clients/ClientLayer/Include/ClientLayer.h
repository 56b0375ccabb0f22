#pragma once

#include "AppStateChangeInterface.h"
#include "CriticalSection.h"
#include "DiscoveryManager.h"
#include "DisplayInformation.h"
#include "DisplayRecords.h"
#include "IAuthenticationCuration.h"
#include "IConnection.h"
#include "ICuration.h"
#include "IDataStore.h"
#include "IFileEnumerator.h"
#include "IGeneralCuration.h"
#include "ILogStore.h"
#include "ILogger.h"
#include "IMediaLayout.h"
#include "IMediaManager.h"
#include "INetworkCuration.h"
#include "MediaController.h"
#include "ObserverSet.h"
#include "PresenceManager.h"
#include "Publisher.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "SDKListener.h"
#include "UUID.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class TearDownDeadline;

// The application's model of its one session with a display, reached
// through GetInstance. It owns the log set-up, the settings store with the
// user's profile, the discovery manager and the connection to a display.
// It never uses Qt.
//
// The road of a session: FetchAuthenticationInfo makes a connection and
// reads what the display asks for; ConnectToDisplay authenticates on it; the
// session comes up when the display reports our own user (on the
// connection's callbacks thread) and ends when the connection is lost or
// Disconnect is called. The connection is held until the next fetch,
// CancelConnection or Disconnect drops it.
class ClientLayer : public IConnection::INotify, public AppStateChangeInterface::INotify {
public:
    // The user interface's observer. A notification runs on the thread that
    // raised it, which may be the GUI thread (a disconnect the user asked
    // for) or an SDK thread: return quickly, never wait for another thread,
    // and never add or remove an observer from inside. A session's start and
    // its end are told under ConnectionLock, as its state changes, so that
    // the end of one session is always heard before the start of the next.
    class INotify {
    public:
        virtual void OnConnectedToDisplay(std::string displayName) = 0;
        virtual void OnConnectionRequestDenied(const UUID& id) = 0;
        virtual void OnDisconnectedByUser(std::string name) = 0;
        virtual void OnDisconnectedFromDisplay() = 0;

    protected:
        virtual ~INotify() = default;
    };

    // The instance, made on the first call (which the application's main
    // makes before any other thread runs). Not counted: never released.
    static ClientLayer* GetInstance();
    // Destroys the instance, if any; a later GetInstance makes a new one.
    static void Finalize();
    // The instance if one stands, else null, for callers that must not make
    // one: while the program ends, a new layer would start its threads after
    // the libraries' exit handlers.
    static ClientLayer* ExistingInstance();

    ClientLayer(const ClientLayer&) = delete;
    ClientLayer& operator=(const ClientLayer&) = delete;

    // An observer is held once, however often it is added. Removing one
    // waits for a notification to it that runs on another thread, so the
    // caller may destroy it afterwards.
    RESULT AddNotify(INotify* notify);
    RESULT RemoveNotify(INotify* notify);

    // The publisher reports each client-played video it publishes or
    // removes; nothing is done with it. RESULT_NOT_IMPLEMENTED.
    RESULT OnClientPlayedVideoChange(const UUID& mediaId);

    // Always present.
    DiscoveryManager* GetDiscovery() { return m_discoveryManager.Get(); }

    // --- Connecting. Fetch and connect wait for the display (up to a few
    // seconds each): call them on a worker thread. They may run while
    // another thread cancels or disconnects; a call whose connection was
    // dropped meanwhile returns RESULT_NOT_CONNECTED and leaves nothing.

    // Drops the held connection (ending a session that is up), connects to
    // the display (by address, or by its name as host name when the address
    // is 0) and reads its authentication requirements into `info`, which may
    // be FetchedAuthenticationInfo itself.
    RESULT FetchAuthenticationInfo(const CommonDisplayInfo_t& display, IConnection::AuthenticationInfoStruct* info);
    // The same for a display known by its address only (its name is then
    // the dotted address).
    RESULT FetchAuthenticationInfo(uint32_t ipv4Address, uint16_t port, IConnection::AuthenticationInfoStruct* info);
    // Authenticates with the role and secret that the display's mode calls
    // for; the display fetched last is reused when all of id, name, address
    // and port are equal, any other is fetched first. RESULT_FAIL, with
    // nothing sent, when the role does not fit the mode. RESULT_OK means the
    // display accepted us; the session comes up when it reports our user.
    RESULT ConnectToDisplay(const CommonDisplayInfo_t& display, const AuthArguments_t& args);
    // Always fetches first; the screen key goes as typed.
    RESULT ConnectToDisplay(uint32_t ipv4Address, uint16_t port, const AuthArguments_t& args);
    // Drops a connection whose session is not up. RESULT_FAIL when there is
    // none or the session is up.
    RESULT CancelConnection();
    // Ends at once the opening of the connection that a fetch under way is
    // making, so that the fetch fails instead of waiting out its time-out;
    // changes nothing else (CancelConnection drops the connection). Never
    // waits for the display.
    void AbortConnecting();
    // Ends the session (the observers hear OnDisconnectedFromDisplay even
    // when none was up) and drops the connection. Waits for the display to
    // take note, for a couple of seconds at most and without ConnectionLock:
    // call it off the GUI thread, and not while holding ConnectionLock, which
    // the wait would then hold too. An end already under way on another
    // thread is waited for as long. RESULT_OK once no session is up and no
    // connection is held; RESULT_TIMEOUT, with both as they were, when
    // another thread's end of the session was still under way after the
    // wait. Called from an observer of this thread's own end of the session,
    // it has that end drop the connection too and returns RESULT_OK.
    RESULT Disconnect();
    // How long a session's end waits at most for a display that answers
    // none of it.
    static std::chrono::milliseconds DisconnectDeadline();
    bool IsConnected();
    // The session's set-up, once the display reported our own user, whose
    // second text this is. A failure is logged and ends everything as
    // Disconnect does.
    RESULT ConnectToDisplaySucceeded(const std::string& ownUserText);

    // The user-visible text for a failed connect's result, translated when
    // a catalogue is loaded.
    static std::string GetConnectionErrorMsgFromResult(RESULT result);

    // The display of the last fetch or session; a default record after the
    // session ended. RESULT_OK (RESULT_INVALID_POINTER for null).
    RESULT GetConnectedDisplayInfo(DisplayInformation* info);

    // The session's components; null while no session is up. No reference
    // is added: use them only while holding ConnectionLock with
    // IsConnected true.
    MediaController* GetMediaController() { return m_mediaController.Get(); }
    PresenceManager* GetPresenceManager() { return m_presenceManager.Get(); }
    Publisher* GetPublisher() { return m_publisher.Get(); }

    // --- Display-side settings, for the session's display. Without a
    // session (or, for the capability tests, without a connection) they
    // return RESULT_NOT_CONNECTED and write the output as noted.

    // Unchanged without a session.
    RESULT GetDisplayAuthenticationMode(uint32_t* mode);
    RESULT GetDisplayRuntimeAuthenticationMode(uint32_t* mode);
    RESULT SetDisplayRuntimeAuthenticationMode(uint32_t mode);
    RESULT GetRuntimeRemoteViewEnabled(bool* enabled);
    RESULT SetRuntimeRemoteViewEnabled(bool enabled);
    // From the display's capabilities, no remote call; false without one.
    RESULT GetDisplayDesktopAudioEnabled(bool* enabled);
    RESULT GetDisplaySendsLayoutNotifications(bool* sends);
    // 0, and RESULT_OK, for a display without a remote-view mode.
    RESULT GetRemoteViewMode(uint32_t* mode);

    // --- IConnection::INotify: the events of the held connection. The
    // connection itself reaches us through a receiver of its own, so that
    // events of a connection dropped meanwhile are told apart and ignored.
    void OnConnectionLost() override;
    void OnConnectionClosedByUser(const std::string& name) override;
    void OnSessionKeyChange(bool changed) override;
    void OnUserConnect(const IConnection::UserInfoStruct& user) override;
    void OnUserDisconnect(const UUID& userId) override;
    void OnRemoteViewEnabledChange(bool enabled) override;
    void OnAuthenticationModeChange(uint32_t mode) override;
    void OnUserTypeChange(const UUID& userId, const uint32_t& newType, const UUID& secondId) override;
    void OnUserDisplayNameChange(const UUID& userId, const std::string& name) override;
    void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& user) override;
    void OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId) override;
    void OnUserConnectApprovalRequestCancelled(const UUID& userId) override;
    void OnUserAudioActiveChanged(const UUID& userId, bool active) override;

    // --- AppStateChangeInterface::INotify
    void OnApplicationDidEnterBackground() override {}
    void OnApplicationWillEnterForeground() override {}
    // Disconnects when a connection is held.
    void OnBackgroundTaskBeingTerminated(int32_t value) override;

    // Profile and settings. The getters write their output in every case
    // (null outputs give RESULT_INVALID_POINTER). Without a settings store
    // the values hold for the run: getters and setters give
    // RESULT_NOT_AVAILABLE, except where said.
    RESULT GetDisplayName(std::string* name);
    RESULT GetManualVdsAddress(std::string* address);
    RESULT GetDocked(bool* docked);
    RESULT GetCheckForUpdates(bool* check);
    RESULT GetVersion(std::string* version);
    // Always RESULT_OK.
    RESULT GetAllowClientUpdates(bool* allow);
    // The PEM public key that a client upgrade's signature must verify
    // against ("UpgradePublicKey" in the profile, read at every call); empty,
    // and no upgrade can run, until one is set there.
    RESULT GetUpgradePublicKey(std::string* key);
    // The address of the display of the last session that came up, as
    // dotted text; empty before. Always RESULT_OK.
    RESULT GetDisplayIpAddress(std::string* address);
    // These read the store again first and return the result of asking for
    // the value (RESULT_DATASTORE_KEY_NOT_FOUND until the profile exists);
    // RESULT_OK without a store.
    RESULT GetIsFirstRun(bool* firstRun);
    RESULT GetAutoShareAudioWithDesktop(bool* share);
    // 0 none, 1 all but the two least important kinds, 2 all; any other
    // stored number reads as 1.
    RESULT GetNotificationLevel(uint32_t* level);

    // Each setter changes the value for the run at once, whatever the store
    // does. These create the profile when it is missing:
    RESULT SetDocked(bool docked);
    RESULT SetCheckForUpdates(bool check);
    // Also tells the display of a held connection.
    RESULT SetDisplayName(const std::string& name);
    // Also hands the address to the discovery manager first; when that
    // fails, nothing is stored and its result is returned.
    RESULT SetManualVdsAddress(const std::string& address);
    // These store nothing until the profile exists
    // (RESULT_DATASTORE_KEY_NOT_FOUND):
    RESULT SetIsFirstRun(bool firstRun);
    RESULT SetAutoShareAudioWithDesktop(bool share);
    RESULT SetNotificationLevel(uint32_t level);
    // Never stored: the options file decides it at every start.
    RESULT SetAllowClientUpdates(bool allow);

    // Appends the stored tags.
    RESULT GetAppliedTags(std::vector<AppliedTag_t>* tags);
    // Adds the tags not stored yet (names match without regard to case);
    // stored ones stay as they are.
    RESULT SetAppliedTags(const std::vector<AppliedTag_t>& tags);
    RESULT ClearAppliedTags();

    // Whether any window's process is on the robust-capture list.
    RESULT ScrapingWhiteListHasItems(bool* hasItems);
    RESULT ClearRobustScrapingWhiteList();
    // The SDK's list of recently used displays.
    RESULT ClearMRUList();
    // 2 unless the display of the session answers. Always RESULT_OK.
    RESULT GetMediaAlignmentOnExitMode(uint32_t* mode);
    // The build date as "m/d/yyyy".
    RESULT GetReleaseDate(std::string* date);

    // The session lock: held around the session's set-up and tear-down and
    // by the user interface around its calls into the session. Re-entrant.
    // Taken before the client layer's other locks; code on the session's
    // component threads never takes it.
    CriticalSection ConnectionLock;
    // What the last authentication fetch returned.
    IConnection::AuthenticationInfoStruct FetchedAuthenticationInfo;

private:
    friend struct std::default_delete<ClientLayer>;
    class ConnectionReceiver;
    class TearDownMark;

    // What a fetch holds for one display: the connection, our receiver of
    // its events and the SDK listener.
    struct HeldConnection {
        RefHolder<IConnection> connection;
        RefHolder<ConnectionReceiver> receiver;
        RefHolder<SDKListener> sdkListener;
    };

    ClientLayer();
    ~ClientLayer() override;

    // a.b.c.d, most significant byte first.
    static std::string DottedAddress(uint32_t ipv4Address);
    // A display known by its address only, named by it.
    static CommonDisplayInfo_t AddressOnlyDisplay(uint32_t ipv4Address, uint16_t port);
    // Ends a session that is up, then takes the held connection out and
    // forgets the fetched display. Returns the new connection generation.
    uint64_t DropConnection();
    // Takes the held connection out of the members and forgets the fetched
    // display; what was fetched for it is stale from now on.
    HeldConnection TakeHeldConnection(uint64_t* newGeneration = nullptr);
    // Lets go of a connection taken out, outside the member lock: ends its
    // opening when a fetch is still at it; leaving its receiver waits for
    // an event under way, which gives up once it sees its connection
    // dropped (ConnectionLock may be held). A display that does not answer
    // its goodbye holds it up to a tear-down's deadline, the one given or
    // one of its own.
    void ReleaseHeldConnection(HeldConnection& held);
    void ReleaseHeldConnection(HeldConnection& held, TearDownDeadline& deadline);
    // The fetch's steps after the drop; `connection`, when given, receives
    // the fetched connection for a connect that follows.
    RESULT Fetch(uint64_t generation, const CommonDisplayInfo_t& display, bool byAddress,
                 IConnection::AuthenticationInfoStruct* info, RefHolder<IConnection>* connection);
    RESULT Authenticate(IConnection* connection, uint64_t generation, uint32_t mode, const AuthArguments_t& args,
                        bool upperCaseScreenKey);
    bool IsCurrent(uint64_t generation);
    uint64_t CurrentGeneration();
    // Takes ConnectionLock for an event of the connection of `generation`;
    // false, without the lock, once that connection has been dropped: its
    // dropper may hold ConnectionLock while it waits for the event to end.
    bool LockForConnection(uint64_t generation);

    void HandleConnectionLost(uint64_t generation);
    void HandleConnectionClosedByUser(uint64_t generation, const std::string& name);
    void HandleUserConnect(uint64_t generation, const IConnection::UserInfoStruct& user);
    void HandleApprovalDenied(uint64_t generation, const UUID& userId, const UUID& secondId);
    // The session's objects, taken out of the members to be let go.
    struct SessionObjects {
        RefHolder<MediaController> mediaController;
        RefHolder<PresenceManager> presenceManager;
        RefHolder<IMediaManager> mediaManager;
        RefHolder<Publisher> publisher;
        RefHolder<IMediaLayout> mediaLayout;
        RefHolder<IFileEnumerator> fileEnumerator;
        RefHolder<IAuthenticationCuration> authenticationCuration;
        RefHolder<ICuration> curator;
        RefHolder<IGeneralCuration> generalCuration;
        RefHolder<INetworkCuration> networkCuration;
        // In the order above.
        void Release();
    };

    // Ends the session, if one is up, and tells the observers; with `drop`
    // (or when an observer disconnects meanwhile) also takes the held
    // connection out (its new generation in `newGeneration`) and lets it go.
    // The observers hear of it under ConnectionLock, as the state changes;
    // what waits for the display (the objects' and the connection's
    // unregistrations) runs after ConnectionLock is given back, unless the
    // caller holds it, and within one deadline. False, with nothing done,
    // while another tear-down runs. Without a session up, the observers hear
    // of it only when `notifyWithoutSession`.
    bool TearDownSession(bool drop, bool notifyWithoutSession, uint64_t* newGeneration = nullptr);
    // The session set-up's steps; a failure is returned at once.
    RESULT SetUpSession(const std::string& ownUserText);
    // Under ConnectionLock: takes the session's objects out of the members.
    SessionObjects TakeSessionObjects();
    // Waits (a tear-down's deadline and a second at most) until no tear-down
    // runs on another thread; false when one still does.
    bool WaitForTearDown();
    // Whether the held connection's display has the capability bit; false
    // when it cannot be told.
    RESULT HeldDisplayCapability(uint64_t capability, bool* set);

    RESULT ConfigureLogger(int32_t verbosity);
    void DestroyLogger();
    void OpenSettingsStore();
    void ReadProfile();
    // The shared steps of the setters: the profile node first when
    // `createProfile`, then the value added or replaced. The result is that
    // of asking whether the value exists.
    template <class T>
    RESULT StoreProfileValue(const char* valueName, const T& value, bool createProfile);

    // The held connection, the display it was fetched for and what it
    // reported, under m_connectionMembersLock. A drop takes ConnectionLock
    // as well, so that it never interleaves with a session's set-up or
    // tear-down.
    std::mutex m_connectionMembersLock;
    HeldConnection m_held;
    CommonDisplayInfo_t m_lastFetchedDisplay;
    DisplayInformation m_connectedDisplayInfo;
    // Counts the connections dropped: a fetch, a connect or an event of a
    // connection dropped meanwhile sees another value and lets go.
    uint64_t m_generation = 0;
    // Woken when a connection is dropped.
    std::condition_variable m_connectionDropped;

    RefHolder<DiscoveryManager> m_discoveryManager;

    // The session's objects, under ConnectionLock.
    RefHolder<Publisher> m_publisher;
    RefHolder<MediaController> m_mediaController;
    RefHolder<PresenceManager> m_presenceManager;
    RefHolder<IMediaLayout> m_mediaLayout;
    RefHolder<IMediaManager> m_mediaManager;
    RefHolder<IFileEnumerator> m_fileEnumerator;
    RefHolder<ICuration> m_curator;
    RefHolder<IAuthenticationCuration> m_authenticationCuration;
    RefHolder<IGeneralCuration> m_generalCuration;
    RefHolder<INetworkCuration> m_networkCuration;
    bool m_connected = false;
    // Set while a tear-down runs, so that one asked for meanwhile (from an
    // observer, or from another thread while this one waits for the
    // display) returns at once. Under m_connectionMembersLock; cleared on
    // every way out of the tear-down, which wakes m_connectionDropped's
    // waiters.
    bool m_tearingDown = false;
    // The thread that runs it: an observer of its tear-down that disconnects
    // must not wait for it.
    std::thread::id m_tearDownThread;
    // Set by such an observer: the tear-down drops the connection as well.
    bool m_dropAfterTearDown = false;

    // Set once by the constructor; the store locks its own operations.
    RefHolder<IDataStore> m_settingsStore;
    RefHolder<ILogger> m_logger;
    RefHolder<ILogStore> m_logStore;
    ObserverSet<INotify> m_observers;

    // The profile, used by the GUI thread and the session's set-up.
    std::mutex m_settingsLock;
    std::string m_displayName = "Default";
    std::string m_manualVdsAddress;
    std::string m_displayIpAddress;
    bool m_docked = false;
    bool m_isFirstRun = true;
    uint32_t m_notificationLevel = 1;
    bool m_checkForUpdates = true;
    bool m_allowClientUpdates = false;
    bool m_autoShareAudio = true;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
