/*
 * Keeps the client's settings in members and mirrors the lasting ones into a data store file.
 * OpenSettingsStore has to run before ReadProfile, which replaces the members' starting values
 * with the stored profile values. From then on a profile setter changes its member first and the
 * store second, and a getter copies the member out, in some cases after reading the store again.
 * m_settingsLock guards the members and is held just for the copy, not during a store call, so a
 * busy file does not block other readers of the members. Applied tags and the robust-capture list
 * have no member copy and live in the store alone.
 */
#include "BuildIdentity.h"
#include "ClientLayer.h"
#include "ConnectionReceiver.h"
#include "CriticalSectionLock.h"
#include "DataStore.h"
#include "FileHelpers.h"
#include "FunctionGuard.h"
#include "Logger.h"
#include "StringUtils.h"

#include <chrono>
#include <cstdio>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Appended to the folder path as it stands, hence the leading slash.
const char SETTINGS_FILE[] = "/settings_V2.dat";
const char PROFILE_KEY[] = "Profile";
const char NAME_VALUE[] = "Name";
const char MANUAL_VDS_ADDRESS_VALUE[] = "ManualVdsAddress";
const char DOCKED_VALUE[] = "Docked";
const char IS_FIRST_RUN_VALUE[] = "IsFirstRun";
const char NOTIFICATION_LEVEL_VALUE[] = "NotificationLevel";
const char CHECK_FOR_UPDATES_VALUE[] = "CheckForUpdates";
const char AUTO_SHARE_AUDIO_VALUE[] = "AutoShareAudioWithDesktop";
// Read by GetUpgradePublicKey on request; ReadProfile does not load it and no setter here writes
// it.
const char UPGRADE_PUBLIC_KEY_VALUE[] = "UpgradePublicKey";
// Parent of one child key per tag, each child holding the two values named below.
const char APPLIED_TAGS_KEY[] = "APPLIED_TAGS";
const char COLOR_INDEX_VALUE[] = "COLOR_INDEX";
const char TAG_NAME_VALUE[] = "TAG_NAME";
const char WHITELIST_KEY[] = "Whitelist";

// The settings are read and written on the GUI thread: while another process
// holds the file, a call gives up after this long rather than freezing the
// window for the store's default wait. The value then holds for the run.
constexpr std::chrono::milliseconds SETTINGS_BUSY_TIMEOUT{2000};

// The store's typed operations on a profile value, by the member's type.
template <class T>
struct ProfileValue;
// Add is for a value that is absent and Set for one that is there, and StoreProfileValue picks
// between them. The primary template has no body, so a setting of a type without a specialisation
// fails to compile; a new type needs its own three operations here.
template <>
struct ProfileValue<bool> {
    static constexpr auto Get = &IDataStore::GetValueBool;
    static constexpr auto Add = &IDataStore::AddValueBool;
    static constexpr auto Set = &IDataStore::SetValueBool;
};
template <>
struct ProfileValue<uint32_t> {
    static constexpr auto Get = &IDataStore::GetValueUint32;
    static constexpr auto Add = &IDataStore::AddValueUint32;
    static constexpr auto Set = &IDataStore::SetValueUint32;
};
template <>
struct ProfileValue<std::string> {
    static constexpr auto Get = &IDataStore::GetValueString;
    static constexpr auto Add = &IDataStore::AddValueString;
    static constexpr auto Set = &IDataStore::SetValueString;
};

// Reads the profile value into `member` when it is stored; a failed read
// leaves the member. The result is that of asking whether it exists.
template <class T>
RESULT ReadStoredValue(IDataStore* store, std::mutex& lock, const char* name, T& member)
{
    bool exists = false;
    const RESULT r = store->GetValueExists(PROFILE_KEY, name, &exists);
    // Read into a local first: the store is then called without the lock, and a failed read cannot
    // leave a half-changed member.
    T value{};
    if (Succeeded(r) && exists && Succeeded((store->*ProfileValue<T>::Get)(PROFILE_KEY, name, &value))) {
        std::lock_guard<std::mutex> guard(lock);
        member = value;
    }
    return r;
}

// 0 none, 2 all; anything else is the default, 1.
uint32_t NormalizedNotificationLevel(uint32_t level)
{
    return (level == 0 || level == 2) ? level : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The store and the profile at start

void ClientLayer::OpenSettingsStore()
{
    const std::string path = BuildDataFolderPath("Fenwrick", "Zephrane", "Client", true, true) + SETTINGS_FILE;
    IDataStore* store = nullptr;
    // On this failure m_settingsStore stays empty, which most getters and the setters that write
    // to the store report as RESULT_NOT_AVAILABLE. The members still work.
    if (Failed(DataStore::CreateInstance(path, SETTINGS_BUSY_TIMEOUT, &store))) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to access data store at %s.", path.c_str());
        return;
    }
    m_settingsStore.Attach(store);
    // A store that did not open stays: its operations then fail, and the
    // defaults hold for the run.
    if (Failed(m_settingsStore->Initialize())) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to initialize data store at %s.", path.c_str());
    }
}

// Needs OpenSettingsStore to have run. Without a store, or with no profile key in it yet, the
// members keep the values they had.
void ClientLayer::ReadProfile()
{
    IDataStore* store = m_settingsStore.Get();
    bool exists = false;
    if (store == nullptr || Failed(store->GetKeyExists(PROFILE_KEY, &exists)) || !exists) {
        return;
    }
    // The results are dropped on purpose of independence: a value that is missing or unreadable
    // leaves its own member alone and the next ones are still read. The audio sharing setting is
    // not among them, as its getter reads the store at each call.
    ReadStoredValue(store, m_settingsLock, NAME_VALUE, m_displayName);
    ReadStoredValue(store, m_settingsLock, MANUAL_VDS_ADDRESS_VALUE, m_manualVdsAddress);
    ReadStoredValue(store, m_settingsLock, DOCKED_VALUE, m_docked);
    ReadStoredValue(store, m_settingsLock, IS_FIRST_RUN_VALUE, m_isFirstRun);
    ReadStoredValue(store, m_settingsLock, NOTIFICATION_LEVEL_VALUE, m_notificationLevel);
    ReadStoredValue(store, m_settingsLock, CHECK_FOR_UPDATES_VALUE, m_checkForUpdates);
}

// Writes one profile value, with T choosing the store's typed operations. For example, SetDocked
// on a new store finds no profile key and adds it, finds no "Docked" value and uses AddValueBool;
// the next SetDocked finds the value and uses SetValueBool. The result is that of the existence
// check, not of the write itself.
template <class T>
RESULT ClientLayer::StoreProfileValue(const char* valueName, const T& value, bool createProfile)
{
    IDataStore* store = m_settingsStore.Get();
    if (store == nullptr) {
        return RESULT_NOT_AVAILABLE;
    }
    // Without createProfile a missing profile key is not made here.
    if (createProfile) {
        bool profileExists = false;
        const RESULT r = store->GetKeyExists(PROFILE_KEY, &profileExists);
        if (Failed(r)) {
            return r;
        }
        if (!profileExists) {
            store->AddKey(std::string(), PROFILE_KEY);
        }
    }
    bool exists = false;
    const RESULT r = store->GetValueExists(PROFILE_KEY, valueName, &exists);
    if (Failed(r)) {
        return r;
    }
    (store->*(exists ? ProfileValue<T>::Set : ProfileValue<T>::Add))(PROFILE_KEY, valueName, value);
    return r;
}

// ---------------------------------------------------------------------------
// Getters

namespace {

// Fills `out` whatever `result` says: with no store the caller gets both the member's value and
// RESULT_NOT_AVAILABLE. SetUpSession relies on the difference, taking over a display's directory
// address only when the result is RESULT_OK and the address is empty.
template <class T>
RESULT CopyOut(std::mutex& lock, const T& member, T* out, RESULT result)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    std::lock_guard<std::mutex> guard(lock);
    *out = member;
    return result;
}

}  // namespace

RESULT ClientLayer::GetDisplayName(std::string* name)
{
    return CopyOut(m_settingsLock, m_displayName, name, m_settingsStore ? RESULT_OK : RESULT_NOT_AVAILABLE);
}

RESULT ClientLayer::GetManualVdsAddress(std::string* address)
{
    return CopyOut(m_settingsLock, m_manualVdsAddress, address, m_settingsStore ? RESULT_OK : RESULT_NOT_AVAILABLE);
}

RESULT ClientLayer::GetDocked(bool* docked)
{
    return CopyOut(m_settingsLock, m_docked, docked, m_settingsStore ? RESULT_OK : RESULT_NOT_AVAILABLE);
}

RESULT ClientLayer::GetCheckForUpdates(bool* check)
{
    return CopyOut(m_settingsLock, m_checkForUpdates, check, m_settingsStore ? RESULT_OK : RESULT_NOT_AVAILABLE);
}

RESULT ClientLayer::GetVersion(std::string* version)
{
    if (version == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *version = CLIENT_VERSION;
    return m_settingsStore ? RESULT_OK : RESULT_NOT_AVAILABLE;
}

// Always RESULT_OK for a valid pointer, with or without a store, since this setting is held in
// memory only.
RESULT ClientLayer::GetAllowClientUpdates(bool* allow)
{
    return CopyOut(m_settingsLock, m_allowClientUpdates, allow, RESULT_OK);
}

RESULT ClientLayer::GetUpgradePublicKey(std::string* key)
{
    if (key == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Cleared first, so a key that is not stored leaves an empty string together with the
    // successful result of the existence check.
    key->clear();
    if (!m_settingsStore) {
        return RESULT_NOT_AVAILABLE;
    }
    // ReadStoredValue wants a lock for its target, but here the target is the caller's own string,
    // which m_settingsLock does not guard. A local mutex satisfies it without holding up anyone.
    std::mutex unshared;
    return ReadStoredValue(m_settingsStore.Get(), unshared, UPGRADE_PUBLIC_KEY_VALUE, *key);
}

// Filled by SetUpSession from the display's IPv4 address. TearDownSession does not clear it, so a
// value here does not mean that a session is up.
RESULT ClientLayer::GetDisplayIpAddress(std::string* address)
{
    return CopyOut(m_settingsLock, m_displayIpAddress, address, RESULT_OK);
}

RESULT ClientLayer::GetIsFirstRun(bool* firstRun)
{
    if (firstRun == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Asks the store again at each call, so a stored value replaces the member's. ReadStoredValue
    // takes and releases m_settingsLock before CopyOut takes it; the mutex is not recursive, so
    // neither may be called with it held.
    const RESULT r = m_settingsStore
                         ? ReadStoredValue(m_settingsStore.Get(), m_settingsLock, IS_FIRST_RUN_VALUE, m_isFirstRun)
                         : RESULT_OK;
    return CopyOut(m_settingsLock, m_isFirstRun, firstRun, r);
}

RESULT ClientLayer::GetAutoShareAudioWithDesktop(bool* share)
{
    if (share == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // As with the first-run flag, the stored value wins when there is one; without a store the
    // member is the answer and the result is RESULT_OK.
    const RESULT r = m_settingsStore ? ReadStoredValue(m_settingsStore.Get(), m_settingsLock, AUTO_SHARE_AUDIO_VALUE,
                                                       m_autoShareAudio)
                                     : RESULT_OK;
    return CopyOut(m_settingsLock, m_autoShareAudio, share, r);
}

RESULT ClientLayer::GetNotificationLevel(uint32_t* level)
{
    if (level == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    const RESULT r = m_settingsStore ? ReadStoredValue(m_settingsStore.Get(), m_settingsLock, NOTIFICATION_LEVEL_VALUE,
                                                       m_notificationLevel)
                                     : RESULT_OK;
    // Normalized on the way out as well, because the store may hold a number that did not come
    // through the setter: a stored 7 stays 7 in the member but is answered as 1.
    std::lock_guard<std::mutex> guard(m_settingsLock);
    *level = NormalizedNotificationLevel(m_notificationLevel);
    return r;
}

RESULT ClientLayer::GetReleaseDate(std::string* date)
{
    if (date == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    // Turns year-month-day into month/day/year without leading zeros: 2021-03-07 becomes 3/7/2021.
    // Fields that do not parse stay 0.
    std::sscanf(CLIENT_BUILD_DATE, "%d-%d-%d", &year, &month, &day);
    *date = FormatString("%d/%d/%d", month, day, year);
    return m_settingsStore ? RESULT_OK : RESULT_NOT_AVAILABLE;
}

// ---------------------------------------------------------------------------
// Setters

namespace {

// The setters call this before they touch the store, so the new value is in the member even when
// the store is absent or refuses the write. Both arguments must have the same type T.
template <class T>
void SetMember(std::mutex& lock, T& member, const T& value)
{
    std::lock_guard<std::mutex> guard(lock);
    member = value;
}

}  // namespace

RESULT ClientLayer::SetDocked(bool docked)
{
    FUNCTION_GUARD_BEGIN
    SetMember(m_settingsLock, m_docked, docked);
    return StoreProfileValue(DOCKED_VALUE, docked, true);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::SetCheckForUpdates(bool check)
{
    FUNCTION_GUARD_BEGIN
    SetMember(m_settingsLock, m_checkForUpdates, check);
    return StoreProfileValue(CHECK_FOR_UPDATES_VALUE, check, true);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::SetDisplayName(const std::string& name)
{
    FUNCTION_GUARD_BEGIN
    SetMember(m_settingsLock, m_displayName, name);
    const RESULT r = StoreProfileValue(NAME_VALUE, name, true);
    // The display hears of the new name whatever became of the stored one.
    RefHolder<IConnection> connection;
    {
        // Only the holder is copied under the lock; the call to the display runs after it is
        // released, so a slow display does not block the connection's events, which need this lock
        // too.
        std::lock_guard<std::mutex> lock(m_connectionMembersLock);
        connection = m_held.connection;
    }
    if (connection) {
        connection->UpdateUserDisplayName(name);
    }
    return r;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::SetManualVdsAddress(const std::string& address)
{
    FUNCTION_GUARD_BEGIN
    SetMember(m_settingsLock, m_manualVdsAddress, address);
    // Discovery takes the address before the store does: one that it refuses is not stored and so
    // does not come back at the next start.
    const RESULT r = m_discoveryManager->SetManualVdsAddress(address);
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to set manual VDS address.");
        return r;
    }
    return StoreProfileValue(MANUAL_VDS_ADDRESS_VALUE, address, true);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::SetIsFirstRun(bool firstRun)
{
    FUNCTION_GUARD_BEGIN
    SetMember(m_settingsLock, m_isFirstRun, firstRun);
    return StoreProfileValue(IS_FIRST_RUN_VALUE, firstRun, false);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::SetAutoShareAudioWithDesktop(bool share)
{
    FUNCTION_GUARD_BEGIN
    SetMember(m_settingsLock, m_autoShareAudio, share);
    return StoreProfileValue(AUTO_SHARE_AUDIO_VALUE, share, false);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::SetNotificationLevel(uint32_t level)
{
    FUNCTION_GUARD_BEGIN
    const uint32_t normalized = NormalizedNotificationLevel(level);
    // The member and the store get the same normalized number: a level of 5 is kept and written as
    // 1.
    SetMember(m_settingsLock, m_notificationLevel, normalized);
    return StoreProfileValue(NOTIFICATION_LEVEL_VALUE, normalized, false);
    FUNCTION_GUARD_END
}

// Lasts for the run only, as nothing is written to the store.
RESULT ClientLayer::SetAllowClientUpdates(bool allow)
{
    SetMember(m_settingsLock, m_allowClientUpdates, allow);
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Applied tags, the robust-capture list, other settings

RESULT ClientLayer::GetAppliedTags(std::vector<AppliedTag_t>* tags)
{
    FUNCTION_GUARD_BEGIN
    if (tags == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    IDataStore* store = m_settingsStore.Get();
    if (store == nullptr) {
        return RESULT_NOT_AVAILABLE;
    }
    std::vector<std::string> paths;
    store->GetKeys(APPLIED_TAGS_KEY, &paths);
    // The found tags are appended, so entries already in the caller's vector stay. Each path from
    // GetKeys serves directly as the key for reading the child's values.
    for (const std::string& path : paths) {
        AppliedTag_t tag;
        store->GetValueInt16(path, COLOR_INDEX_VALUE, &tag.colorIndex);
        store->GetValueString(path, TAG_NAME_VALUE, &tag.tagName);
        tags->push_back(tag);
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::SetAppliedTags(const std::vector<AppliedTag_t>& tags)
{
    FUNCTION_GUARD_BEGIN
    IDataStore* store = m_settingsStore.Get();
    if (store == nullptr) {
        return RESULT_NOT_AVAILABLE;
    }
    bool exists = false;
    RESULT r = store->GetKeyExists(APPLIED_TAGS_KEY, &exists);
    if (Succeeded(r) && !exists) {
        r = store->AddKey(std::string(), APPLIED_TAGS_KEY);
        if (Failed(r)) {
            return r;
        }
    }
    // One child per tag, named by the tag: the store's upper-casing makes
    // names that differ only in case one tag, the first one kept.
    for (const AppliedTag_t& tag : tags) {
        // A tag named Lobby goes to APPLIED_TAGS/Lobby.
        const std::string path = std::string(APPLIED_TAGS_KEY) + "/" + tag.tagName;
        bool tagExists = false;
        r = store->GetKeyExists(path, &tagExists);
        // Adds only what is absent: a tag already stored keeps its old colour, and tags left out
        // of the list are not removed. To replace the whole set, call ClearAppliedTags first.
        if (Succeeded(r) && !tagExists) {
            store->AddKey(APPLIED_TAGS_KEY, tag.tagName);
            store->AddValueInt16(path, COLOR_INDEX_VALUE, tag.colorIndex);
            // The name is stored as a value too, because the key's upper-casing loses its
            // spelling; GetAppliedTags takes the name from here.
            store->AddValueString(path, TAG_NAME_VALUE, tag.tagName);
        }
    }
    return r;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::ClearAppliedTags()
{
    FUNCTION_GUARD_BEGIN
    IDataStore* store = m_settingsStore.Get();
    if (store == nullptr) {
        return RESULT_NOT_AVAILABLE;
    }
    bool exists = false;
    const RESULT r = store->GetKeyExists(APPLIED_TAGS_KEY, &exists);
    // Nothing to clear counts as success. SetAppliedTags makes the parent key again when it is
    // next needed.
    if (Succeeded(r) && exists) {
        return store->DeleteKey(APPLIED_TAGS_KEY);
    }
    return r;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::ScrapingWhiteListHasItems(bool* hasItems)
{
    FUNCTION_GUARD_BEGIN
    if (hasItems == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *hasItems = false;
    IDataStore* store = m_settingsStore.Get();
    bool exists = false;
    // No store, a failed check and an absent list all answer false with RESULT_OK; only a null
    // pointer is an error to the caller.
    if (store != nullptr && Succeeded(store->GetKeyExists(WHITELIST_KEY, &exists)) && exists) {
        // The entries are the value names under the key, so counting the names is enough and no
        // value is read.
        std::vector<std::string> names;
        store->GetValueNames(WHITELIST_KEY, &names);
        *hasItems = !names.empty();
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT ClientLayer::ClearRobustScrapingWhiteList()
{
    FUNCTION_GUARD_BEGIN
    if (!m_settingsStore) {
        return RESULT_NOT_AVAILABLE;
    }
    // Asks for the deletion without checking first, so for an absent list the result is whatever
    // DeleteKey gives.
    return m_settingsStore->DeleteKey(WHITELIST_KEY);
    FUNCTION_GUARD_END
}

RESULT ClientLayer::ClearMRUList()
{
    return Connection::ClearMostRecentlyUsedList();
}

RESULT ClientLayer::GetMediaAlignmentOnExitMode(uint32_t* mode)
{
    FUNCTION_GUARD_BEGIN
    if (mode == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *mode = 2;
    RefHolder<IGeneralCuration> general;
    {
        // TakeSessionObjects empties this holder under the same lock when a session ends. The copy
        // lets the display be asked after the lock is released, so a slow answer does not hold up
        // a tear-down.
        CriticalSectionLock lock(ConnectionLock);
        general = m_generalCuration;
    }
    // Left at 2 when the display does not answer.
    if (general) {
        general->GetMediaAlignmentOnExitMode(mode);
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
