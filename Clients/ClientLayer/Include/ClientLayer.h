#pragma once

#include "CriticalSection.h"
#include "DiscoveryManager.h"
#include "DisplayRecords.h"
#include "IConnection.h"
#include "IDataStore.h"
#include "IGeneralCuration.h"
#include "ILogStore.h"
#include "ILogger.h"
#include "ObserverSet.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The application's model of its one session with a display, reached
// through GetInstance. It owns the log set-up, the settings store with the
// user's profile, the discovery manager and the connection to a display.
// It never uses Qt.
class ClientLayer {
public:
    // The user interface's observer. A notification runs on the thread that
    // raised it, which may be the GUI thread (a disconnect the user asked
    // for) or an SDK thread: return quickly, never wait for another thread,
    // and never add or remove an observer from inside.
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
    CriticalSection ConnectionLock;
    // What the last authentication fetch returned.
    IConnection::AuthenticationInfoStruct FetchedAuthenticationInfo;

private:
    friend struct std::default_delete<ClientLayer>;

    ClientLayer();
    ~ClientLayer();

    RESULT ConfigureLogger(int32_t verbosity);
    void DestroyLogger();
    void OpenSettingsStore();
    void ReadProfile();
    // The shared steps of the setters: the profile node first when
    // `createProfile`, then the value added or replaced. The result is that
    // of asking whether the value exists.
    template <class T>
    RESULT StoreProfileValue(const char* valueName, const T& value, bool createProfile);

    RefHolder<DiscoveryManager> m_discoveryManager;
    // Under ConnectionLock.
    RefHolder<IConnection> m_connection;
    RefHolder<IGeneralCuration> m_generalCuration;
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
