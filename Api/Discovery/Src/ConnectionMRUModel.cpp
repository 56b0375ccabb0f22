/*
 * Keeps a small persistent history of displays and answers two questions from it: which known
 * displays can be reached now, and whether a presented certificate is the one first seen. A
 * connection is first checked against the stored pins, then written to the store with a time
 * stamp, after which a ranking pass rebuilds the in-memory list from the store. Listing merges
 * that list with what discovery and the probes report. The store opens once under its own lock and
 * is afterwards used without it; the mutex of the Thread base guards ranking, the model lock
 * guards the available displays and the filter, and a third lock guards the probes.
 */
#include "ConnectionMRUModel.h"

#include "CriticalSectionLock.h"
#include "DataStore.h"
#include "DateTime.h"
#include "DiscoveryAttributes.h"
#include "FileHelpers.h"
#include "FunctionGuard.h"
#include "Logger.h"
#include "MruConnectionTestThread.h"
#include "MutexLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// These names are what is written in the store file. Renaming one leaves the data of existing
// stores unread under the old name.
const char VERSION_VALUE[] = "VERSION";
const char DISPLAY_NAME_VALUE[] = "DISPLAY_NAME";
const char HOST_NAME_VALUE[] = "HOST_NAME";
const char IPV4_VALUE[] = "IPV4";
const char PORT_VALUE[] = "PORT";
const char LAST_CONNECTION_VALUE[] = "LAST_CONNECTION_TIMESTAMP";
const char TIMESTAMPS_KEY[] = "TIMESTAMPS";
// Added to a display's key: the hexadecimal SHA-256 of its TLS certificate
// as first seen. Readers that do not know it skip it.
const char CERTIFICATE_VALUE[] = "CERT_SHA256";
// Kept beside "ROOT", so that the ranking never takes it for a display: one
// String value per endpoint a TLS display was dialled by, holding the
// display's id. The value is named by the endpoint text in hexadecimal, so
// that whatever the user typed makes a valid name.
const char PINS_KEY[] = "PINS";
// Written with a new root, with a root found without its version, and again by ClearMRUList.
constexpr uint32_t STORE_VERSION = 1;
// Turns a difference of clock readings into hours: 5400000 ms become 1.5.
constexpr double MS_PER_HOUR = 3600000.0;

// In a set with this order, names that differ only in ASCII letter case are equivalent, so a plain
// find is a match without regard to case.
struct TagNameLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return DiscoveryAttributes::CompareNames(a, b) < 0;
    }
};

// Highest score first. The sort is stable and the comparison strict, so entries with equal scores,
// including several with an infinite one, keep the order they had.
void SortByScore(std::vector<ConnectionMRUModel::RankedEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ConnectionMRUModel::RankedEntry& a, const ConnectionMRUModel::RankedEntry& b) {
                         return a.score > b.score;
                     });
}

// The discovery count of each tag is dropped; the order of the set is kept.
std::vector<INetworkCuration::Tag> TagVector(const std::set<IDiscovery::Tag>& tags)
{
    std::vector<INetworkCuration::Tag> out;
    out.reserve(tags.size());
    for (const IDiscovery::Tag& tag : tags) {
        out.emplace_back(tag.name, tag.colorIndex);
    }
    return out;
}

// What a probe learned of a display, copied onto its ranked entry.
void CopyProbedFields(const DisplayInformation& probed, DisplayInformation* info)
{
    // The id, the name and the tags are not copied here: GetMRUList sets those itself, depending
    // on how the probed display was matched.
    info->hostName = probed.hostName;
    info->ipv4 = probed.ipv4;
    info->port = probed.port;
    info->softwareVersion = probed.softwareVersion;
    info->available = probed.available;
    info->thirdFlag = probed.thirdFlag;
    info->product = probed.product;
    info->edition = probed.edition;
    info->editionCount = probed.editionCount;
}

// Every byte becomes two digits, so "a:1" gives "613a31". The text is not normalised: "Ab" and
// "ab" are two endpoints with a value each.
std::string EndpointValueName(const std::string& endpoint)
{
    return ConnectionMRUModel::FingerprintText(std::vector<uint8_t>(endpoint.begin(), endpoint.end()));
}

// A value that may be absent: RESULT_OK with *found telling whether it is
// there; a failure only when the store cannot be read.
RESULT ReadOptional(IDataStore* store, const std::string& key, const std::string& name, std::string* text, bool* found)
{
    const RESULT r = store->GetValueString(key, name, text);
    *found = Succeeded(r);
    // Absence has to stay apart from failure: a caller takes "no pin" as permission to go on, so
    // an unreadable store must not look like one.
    if (r == RESULT_DATASTORE_KEY_NOT_FOUND || r == RESULT_DATASTORE_VALUE_NOT_FOUND) {
        return RESULT_OK;
    }
    return r;
}

}  // namespace

// With the tags "Lobby" and "East", the filter "lobby" passes, while "lobby" with "west" fails at
// the second name. Duplicate names on either side change nothing.
bool MatchesFilterTags(const std::vector<INetworkCuration::Tag>& tags, const std::vector<std::string>& filterTags)
{
    std::set<std::string, TagNameLess> names;
    for (const INetworkCuration::Tag& tag : tags) {
        names.insert(tag.name);
    }
    for (const std::string& filter : filterTags) {
        if (names.find(filter) == names.end()) {
            return false;
        }
    }
    return true;
}

// Nothing is opened yet: m_started and m_initialized are false, so pin checks are refused until
// Initialize has run.
ConnectionMRUModel::ConnectionMRUModel() : Thread(false), m_rootKey("ROOT"), m_clock(GetSystemTimeMs) {}

ConnectionMRUModel::~ConnectionMRUModel()
{
    // The order matters. The probes hold a pointer to this model and the ranking thread reads the
    // store, so both end before anything they use is let go; discovery is told to forget this
    // observer before its reference is dropped.
    StopProbes();
    Thread::Stop();
    if (m_discovery) {
        m_discovery->StopDiscovery();
        m_discovery->RemoveNotify(this);
        m_discovery.Reset();
    }
    m_store.Reset();
}

std::string ConnectionMRUModel::StorePath()
{
    return BuildDataFolderPath("Fenwrick", "Zephrane", "Client/Data", true, true) + "/zephraneMRU_V2.dat";
}

std::string ConnectionMRUModel::StoreFolder()
{
    return BuildDataFolderPath("Fenwrick", "Zephrane", "Client/Data", false, true);
}

// High digit first and in lower case: the byte 0x3F gives "3f". Pins are stored and compared as
// this text, so another letter case or order would make the stored pins mismatch.
std::string ConnectionMRUModel::FingerprintText(const std::vector<uint8_t>& fingerprint)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(fingerprint.size() * 2);
    for (uint8_t byte : fingerprint) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

void ConnectionMRUModel::SetWallClock(WallClock clock)
{
    std::lock_guard<std::mutex> lock(m_clockLock);
    // An empty function restores the system clock, since calling an empty std::function throws.
    m_clock = clock ? std::move(clock) : WallClock(GetSystemTimeMs);
}

uint64_t ConnectionMRUModel::Now()
{
    // The clock runs with the lock held, so a replacement must not call SetWallClock or Now
    // itself.
    std::lock_guard<std::mutex> lock(m_clockLock);
    return m_clock();
}

// Gives "ROOT/" followed by the id text. ThreadFunc gets the id back by cutting off the same
// prefix.
std::string ConnectionMRUModel::DisplayKey(const UUID& id) const
{
    return m_rootKey + "/" + id.ToString();
}

// ---------------------------------------------------------------------------
// Initialisation

RESULT ConnectionMRUModel::Initialize(std::string directoryServiceHost, std::string secondText,
                                      const std::function<void()>& started)
{
    FUNCTION_GUARD_BEGIN
    static_cast<void>(secondText);
    // Only a failure before discovery has started leaves room for a second call. Once it runs, a
    // store that failed to open is retried by EnsureStore, not by calling Initialize again.
    if (m_started.load()) {
        return LOG_RETURN(RESULT_ALREADY_INITIALIZED, "Already initialized.");
    }

    IDiscovery* discovery = nullptr;
    RESULT r = Discovery::CreateInstance(&discovery);
    if (Failed(r)) {
        return LOG_RETURN(r);
    }
    m_discovery.Attach(discovery);
    r = m_discovery->Initialize(directoryServiceHost, 1);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to initialize discovery");
    }
    // Registered before discovery starts, so that no early report is missed.
    m_discovery->AddNotify(this);
    r = m_discovery->StartDiscovery();
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to start discovery");
    }
    // Set only after m_discovery is in place and running: other threads take this flag as leave to
    // open the store and go on to use the discovery object.
    m_started.store(true);
    if (started) {
        started();
    }

    // This runs on the GUI thread at start: a store that another process
    // holds is not waited for here. Whatever keeps the store from opening
    // now, the file stays where it is and the next connection tries again
    // (EnsureStore); until then no certificate can be checked.
    bool opened = false;
    r = OpenStoreOnce(START_OPEN_WAIT, &opened);
    if (Failed(r)) {
        return r;
    }
    if (opened) {
        RankAndProbe();
    }
    return LOG_RETURN(RESULT_OK);
    FUNCTION_GUARD_END
}

void ConnectionMRUModel::RankAndProbe()
{
    // Called directly, not through ComputeMRUList, because StartConnectionTests takes its targets
    // from the ranked list: with the pass still waiting on another thread, the probes could find
    // the list empty.
    ThreadFunc();
    // The probes report as they answer; the list shows what has answered by
    // the time it is asked for.
    StartConnectionTests();
}

RESULT ConnectionMRUModel::EnsureStore()
{
    // Needs no lock, because the flag is set after m_store and does not go back to false.
    if (m_initialized.load()) {
        return RESULT_OK;
    }
    if (!m_started.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    bool opened = false;
    const RESULT r = OpenStoreOnce(DataStore::kDefaultBusyTimeout, &opened);
    // True only for the call that did the opening. A second connection that waited for m_openLock
    // meanwhile gets RESULT_OK with false here, so ranking and probes are started once, and
    // outside that lock.
    if (opened) {
        RankAndProbe();
    }
    return r;
}

RESULT ConnectionMRUModel::OpenStoreOnce(std::chrono::milliseconds initializeWait, bool* opened)
{
    *opened = false;
    std::lock_guard<std::mutex> lock(m_openLock);
    // Looked at again under the lock: another thread may have opened the store while this one
    // waited.
    if (m_initialized.load()) {
        return RESULT_OK;
    }
    const std::string path = StorePath();
    RESULT r = OpenStore(path, initializeWait);
    if (Succeeded(r)) {
        r = ReadStoreVersion();
        if (Failed(r)) {
            std::cout << "Failed to convert datastore, result: " << r << std::endl;
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to convert datastore");
        }
    }
    if (Failed(r)) {
        // A store that opened but whose version cannot be read is dropped too, so that the next
        // attempt starts from nothing.
        m_store.Reset();
        m_storeFailure.store(r);
        LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                  "Unable to open the recent displays (0x%08x): %s. %s stays where it is; the next connection "
                  "tries again.",
                  static_cast<uint32_t>(r), StoreProblem(r).c_str(), path.c_str());
        return r;
    }
    // The exchange hands back the result of the attempt before, so the message appears only when
    // an earlier failure was logged, not at every ordinary start.
    if (Failed(m_storeFailure.exchange(RESULT_OK))) {
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Recent displays in %s opened.", path.c_str());
    }
    // Last of all: whoever sees this flag uses m_store without taking m_openLock.
    m_initialized.store(true);
    *opened = true;
    return RESULT_OK;
}

RESULT ConnectionMRUModel::StoreResult(RESULT r)
{
    // The codes that RecentDisplays::StoreUnusable knows pass unchanged; any other becomes the
    // general one, so callers have a small set to tell apart.
    return RecentDisplays::StoreUnusable(r) ? r : RESULT_DATASTORE_OPEN_FAILED;
}

std::string ConnectionMRUModel::StoreProblem(RESULT r)
{
    // StoreFolder is used rather than StorePath, so that wording an error does not make the
    // folder.
    const std::string folder = StoreFolder();
    switch (StoreResult(r)) {
    case RESULT_DATASTORE_BUSY:
        return "the recent displays in " + folder + " are in use by another program";
    case RESULT_DATASTORE_NEWER_VERSION:
        return "the recent displays in " + folder + " were saved by a newer version of the program";
    case RESULT_DATASTORE_CREATE_FAILED:
        return "recent displays cannot be stored in " + folder;
    default:
        return "the recent displays in " + folder + " cannot be opened";
    }
}

RESULT ConnectionMRUModel::OpenStore(const std::string& path, std::chrono::milliseconds initializeWait)
{
    // On success m_store is set. Everything after the repair step below relies on that, which is
    // why a failure left in r returns before the root is looked at.
    RESULT r = OpenStoreFile(path, initializeWait);
    // Only what SQLite finds damaged, or tables that are not a store's, is
    // set aside; so is a folder or another non-file where the store belongs,
    // which no store can ever be opened in. Anything that may pass (busy,
    // out of descriptors, I/O) leaves the file alone: it holds the pins.
    const bool unreadable =
        r == RESULT_DATASTORE_CORRUPT || ((r == RESULT_DATASTORE_CREATE_FAILED || r == RESULT_DATASTORE_OPEN_FAILED) &&
                                          FileExists(path) && !IsRegularFile(path));
    if (unreadable) {
        // Kept for whoever wants to look at it, and a new store made in its
        // place, as after a fresh install.
        const RESULT unreadable = r;
        const std::string aside = MoveAside(path);
        // With no name returned the file was not replaced, and r still holds the first failure,
        // which is what the caller gets.
        if (!aside.empty()) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                      "Recent displays in %s cannot be read (0x%08x): kept as %s, a new store is made.", path.c_str(),
                      static_cast<uint32_t>(unreadable), aside.c_str());
            r = OpenStoreFile(path, initializeWait);
        }
    }
    if (Failed(r)) {
        return r;
    }

    bool rootExists = false;
    r = m_store->GetKeyExists(m_rootKey, &rootExists);
    if (Failed(r)) {
        std::cout << "Unable to read datastore, result: " << r << std::endl;
        return LOG_RETURN(r, "Unable to read datastore");
    }
    if (!rootExists) {
        // The root and its version in one transaction (an import commits
        // all or nothing): a crash between two separate writes left a root
        // without a version.
        std::istringstream first(std::string("|Uint32|") + VERSION_VALUE + "|" + std::to_string(STORE_VERSION) + "!");
        // With the constants above, the imported text is "|Uint32|VERSION|1!": a single value
        // directly under the root.
        r = m_store->ImportKey(m_rootKey, first);
        // Another process may have made it a moment ago.
        if (Failed(r) && r != RESULT_DATASTORE_ADD_KEY_FAILED) {
            return LOG_RETURN(r, "Unable to add root key to datastore");
        }
    }
    bool versioned = false;
    // Asked even after an import, since the root may come from another process or from an earlier
    // run.
    r = m_store->GetValueExists(m_rootKey, VERSION_VALUE, &versioned);
    if (Failed(r)) {
        std::cout << "Unable to read datastore, result: " << r << std::endl;
        return LOG_RETURN(r, "Unable to read datastore");
    }
    if (!versioned) {
        // A root without its version, left by a first start cut off between
        // the two: read as a new store, whatever it holds kept.
        r = m_store->AddValueUint32(m_rootKey, VERSION_VALUE, STORE_VERSION);
        // Failing because another process has just added it is fine.
        if (Failed(r) && (Failed(m_store->GetValueExists(m_rootKey, VERSION_VALUE, &versioned)) || !versioned)) {
            return LOG_RETURN(r, "Unable to add VERSION value to datastore");
        }
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Recent displays in %s had no VERSION: read as a new store.", path.c_str());
    }
    return RESULT_OK;
}

RESULT ConnectionMRUModel::OpenStoreFile(const std::string& path, std::chrono::milliseconds initializeWait)
{
    // Any earlier store is let go first, so a failure below leaves m_store empty.
    m_store.Reset();
    IDataStore* store = nullptr;
    RESULT r = DataStore::CreateInstance(path, DataStore::kDefaultBusyTimeout, initializeWait, &store);
    if (Failed(r)) {
        std::cout << "Unable to create datastore, result: " << r << std::endl;
        return LOG_RETURN(r, "Unable to create datastore");
    }
    RefHolder<IDataStore> opened;
    // The holder takes over the reference from CreateInstance, so the early return below releases
    // the store. This also means that it is no longer held when OpenStore moves its file aside.
    opened.Attach(store);
    r = opened->Initialize();
    if (Failed(r)) {
        std::cout << "Unable to initialize datastore, result: " << r << std::endl;
        return LOG_RETURN(r, "Unable to initialize datastore");
    }
    // Handed over only once Initialize has succeeded; m_store does not hold a half-opened store.
    m_store = opened;
    return RESULT_OK;
}

std::string ConnectionMRUModel::MoveAside(const std::string& path)
{
    // The file with its journal: a journal left beside the new store would
    // be rolled back into it.
    static const char* const companions[] = {"-journal", "-wal", "-shm"};
    // The names tried are ".unreadable", then ".unreadable-2" up to ".unreadable-100". The rename
    // refuses to replace, so files set aside earlier are kept and a taken name just leads to the
    // next number.
    for (int n = 1; n <= 100; ++n) {
        const std::string aside = path + ".unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n));
        const int error = RenameWithoutReplacing(path, aside);
        if (error == EEXIST) {
            continue;
        }
        if (error != 0) {
            // A file that is no longer there is not worth a log line; the empty result still tells
            // the caller that nothing was set aside.
            if (error != ENOENT) {
                LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to move %s aside: %s", path.c_str(), std::strerror(error));
            }
            return std::string();
        }
        for (const char* companion : companions) {
            const int moved = RenameWithoutReplacing(path + companion, aside + companion);
            // A companion that does not exist is the ordinary case and no failure.
            if (moved != 0 && moved != ENOENT) {
                LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to move %s%s aside: %s", path.c_str(), companion,
                          std::strerror(moved));
                return std::string();
            }
        }
        return aside;
    }
    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to move %s aside: every name for it is taken", path.c_str());
    return std::string();
}

RESULT ConnectionMRUModel::ReadStoreVersion()
{
    // The value read is not looked at: a store of any version is used as
    // it is.
    uint32_t version = 0;
    // What counts is that the value can be read as a Uint32; a failure makes OpenStoreOnce give
    // the store up.
    RESULT r = m_store->GetValueUint32(m_rootKey, VERSION_VALUE, &version);
    if (Succeeded(r)) {
        return LOG_RETURN(r);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Connections

RESULT ConnectionMRUModel::CacheConnection(const DisplayInformation& display, const std::string& endpoint,
                                           const std::vector<uint8_t>& certificateFingerprint)
{
    // Opens the store if needed, writes the display with its pin and time stamp, notes it as
    // available and asks for a new ranking. Any reason the store has for not opening reaches the
    // caller as RESULT_NOT_INITIALIZED.
    FUNCTION_GUARD_BEGIN
    if (Failed(EnsureStore())) {
        return RESULT_NOT_INITIALIZED;
    }
    const std::string idText = display.id.ToString();
    const std::string key = DisplayKey(display.id);
    const uint64_t now = Now();

    // Store failures are not reported: the value keeps what it had. The
    // writes hold the ranking mutex, so that a pass never sees the display's
    // key before its time stamp (a score of 0) and deletes the display just
    // connected to as the lowest ranked.
    MutexLock ranking(m_threadMutex);
    // Stays false when the query itself fails; the display is then treated as new.
    bool exists = false;
    m_store->GetKeyExists(key, &exists);
    if (exists) {
        m_store->SetValueString(key, DISPLAY_NAME_VALUE, display.name);
        m_store->SetValueString(key, HOST_NAME_VALUE, display.hostName);
        m_store->SetValueUint32(key, IPV4_VALUE, display.ipv4);
        m_store->SetValueUint16(key, PORT_VALUE, display.port);
        m_store->SetValueUint64(key, LAST_CONNECTION_VALUE, now);
    } else {
        m_store->AddKey(m_rootKey, idText);
        m_store->AddValueString(key, DISPLAY_NAME_VALUE, display.name);
        m_store->AddValueString(key, HOST_NAME_VALUE, display.hostName);
        m_store->AddValueUint32(key, IPV4_VALUE, display.ipv4);
        m_store->AddValueUint16(key, PORT_VALUE, display.port);
        m_store->AddValueUint64(key, LAST_CONNECTION_VALUE, now);
    }
    if (!certificateFingerprint.empty()) {
        // Trust on first use: the first certificate seen stays the pin, and
        // the endpoint is pinned to the display that holds it.
        const std::string presented = FingerprintText(certificateFingerprint);
        bool pinned = false;
        // Both conditions are needed: if the store cannot say whether a pin exists, none is added.
        if (Succeeded(m_store->GetValueExists(key, CERTIFICATE_VALUE, &pinned)) && !pinned) {
            m_store->AddValueString(key, CERTIFICATE_VALUE, presented);
        }
        std::string kept;
        // The endpoint is tied to the display only if the pin now in the store equals the
        // certificate presented. Otherwise a connection with another certificate could change
        // which display the endpoint stands for.
        if (!endpoint.empty() && Succeeded(m_store->GetValueString(key, CERTIFICATE_VALUE, &kept)) &&
            kept == presented) {
            const std::string name = EndpointValueName(endpoint);
            m_store->AddKey(std::string(), PINS_KEY);
            // Setting comes first, so an endpoint that now reaches another display is moved to it;
            // adding is for an endpoint dialled for the first time.
            if (Failed(m_store->SetValueString(PINS_KEY, name, idText))) {
                m_store->AddValueString(PINS_KEY, name, idText);
            }
        }
    }

    const std::string timestamps = key + "/" + TIMESTAMPS_KEY;
    m_store->AddKey(key, TIMESTAMPS_KEY);
    m_store->AddValueUint64(timestamps, std::to_string(now), Now());
    std::vector<std::string> names;
    // Each call adds one stamp at most, so removing one keeps the limit. The names are
    // milliseconds in decimal, and while they have equally many digits the smallest text is the
    // oldest: "1700000000000" goes before "1700000360000".
    if (Succeeded(m_store->GetValueNames(timestamps, &names)) && names.size() > MAX_TIMESTAMPS) {
        m_store->DeleteValue(timestamps, *std::min_element(names.begin(), names.end()));
    }
    // Released before discovery is asked and before the ranking is requested, because the pass on
    // the other thread needs this mutex.
    ranking.Unlock();

    DiscoveredDisplay discovered;
    // A display that discovery does not know was just connected to, so it counts as reachable;
    // without this entry GetMRUList would leave it out until a probe answered.
    if (!m_discovery || Failed(m_discovery->GetDiscoveredById(display.id, &discovered))) {
        AddAvailableDisplay(display);
    }
    return ComputeMRUList();
    FUNCTION_GUARD_END
}

RESULT ConnectionMRUModel::CheckCertificatePin(const std::string& endpoint, const UUID& displayId,
                                               const std::vector<uint8_t>& certificateFingerprint)
{
    FUNCTION_GUARD_BEGIN
    if (!m_started.load()) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Recent displays not initialized: the certificate of %s cannot be checked.",
                  endpoint.c_str());
        return RESULT_FAIL;
    }
    // A connection runs off the GUI thread: it may wait for the store.
    const RESULT opened = EnsureStore();
    if (Failed(opened)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "The certificate of %s cannot be checked: %s.", endpoint.c_str(),
                  StoreProblem(opened).c_str());
        return StoreResult(opened);
    }
    // Two checks that complement each other: by id for a known display reached at a new address,
    // by endpoint for a known address that answers with a different id. A display without an id
    // has only the second.
    if (!displayId.IsNil()) {
        RESULT r = CheckPinOf(displayId, displayId.ToString(), certificateFingerprint);
        if (Failed(r)) {
            return r;
        }
    }
    if (endpoint.empty()) {
        return RESULT_OK;
    }
    std::string owner;
    bool found = false;
    // The value holds the id of the display last tied to this endpoint, not a certificate, so the
    // pin itself is kept in one place and looked up through that id.
    const RESULT r = ReadOptional(m_store.Get(), PINS_KEY, EndpointValueName(endpoint), &owner, &found);
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Recent displays unreadable (0x%08x): the certificate of %s cannot be checked.",
                  static_cast<uint32_t>(r), endpoint.c_str());
        return StoreResult(r);
    }
    // An endpoint whose display has been forgotten pins nothing.
    return found ? CheckPinOf(UUID(owner), endpoint, certificateFingerprint) : RESULT_OK;
    FUNCTION_GUARD_END
}

// A mismatch and a missing certificate give RESULT_DISPLAY_IDENTITY_CHANGED, an unreadable pin
// gives the code from StoreResult, so a caller can tell a changed display from a store problem.
RESULT ConnectionMRUModel::CheckPinOf(const UUID& displayId, const std::string& what,
                                      const std::vector<uint8_t>& presented)
{
    std::string pinned;
    bool found = false;
    const RESULT r = ReadOptional(m_store.Get(), DisplayKey(displayId), CERTIFICATE_VALUE, &pinned, &found);
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Recent displays unreadable (0x%08x): the certificate of %s cannot be checked.",
                  static_cast<uint32_t>(r), what.c_str());
        return StoreResult(r);
    }
    // First contact, or a display so far seen without a certificate: there is nothing to compare
    // with. CacheConnection stores the pin later.
    if (!found) {
        return RESULT_OK;
    }
    // Once pinned, a display may not fall back to a connection without TLS.
    if (presented.empty()) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Display %s is known to use TLS but greeted without it.", what.c_str());
        return RESULT_DISPLAY_IDENTITY_CHANGED;
    }
    const std::string presentedText = FingerprintText(presented);
    if (pinned == presentedText) {
        return RESULT_OK;
    }
    LOG_WRITE(LOG_LEVEL_SEVERE, 0,
              "Certificate of display %s does not match the one first seen: pinned SHA-256 %s, presented SHA-256 %s",
              what.c_str(), pinned.c_str(), presentedText.c_str());
    return RESULT_DISPLAY_IDENTITY_CHANGED;
}

// Only asks for a pass and returns at once. Until the model's thread has done it, GetMRUList works
// on the previous ranking.
RESULT ConnectionMRUModel::ComputeMRUList()
{
    if (IsRunning()) {
        Wake();
    } else {
        ThreadStart(-1);
    }
    return RESULT_OK;
}

RESULT ConnectionMRUModel::ClearMRUList()
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        // The store is not opened for this: clearing does not make the caller wait for another
        // process.
        return RESULT_NOT_INITIALIZED;
    }
    // Held to the end, so that no ranking pass or cached connection meets the store while its root
    // is missing.
    MutexLock ranking(m_threadMutex);
    RESULT r = m_store->DeleteKey(m_rootKey);
    if (Failed(r)) {
        std::cout << "Failed to delete root key: << " << m_rootKey << ", error: " << r << std::endl;
        return RESULT_FAIL;
    }
    m_rankedList.clear();
    // The pins of the forgotten displays go with them.
    m_store->DeleteKey(PINS_KEY);
    // Has to be made again here: OpenStore makes a root only while opening, which does not happen
    // a second time, and CacheConnection adds its displays beneath it.
    r = m_store->AddKey(std::string(), m_rootKey);
    if (Failed(r)) {
        std::cout << "Failed to add a new root key: << " << m_rootKey << ", error: " << r << std::endl;
        return RESULT_FAIL;
    }
    r = m_store->AddValueUint32(m_rootKey, VERSION_VALUE, STORE_VERSION);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to add VERSION value to datastore");
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Ranking

bool ConnectionMRUModel::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    MutexLock ranking(m_threadMutex);
    if (!m_initialized.load()) {
        return false;
    }
    // Rebuilt from the store on each pass, so whatever GetMRUList had copied onto the entries from
    // discovery or probes is gone and gets merged again at the next listing.
    m_rankedList.clear();
    std::vector<std::string> keys;
    m_store->GetKeys(m_rootKey, &keys);
    const size_t prefix = m_rootKey.size() + 1;
    for (const std::string& key : keys) {
        const uint64_t now = Now();
        const std::string timestamps = key + "/" + TIMESTAMPS_KEY;
        std::vector<std::string> names;
        m_store->GetValueNames(timestamps, &names);
        double score = 0.0;
        for (const std::string& name : names) {
            uint64_t stamp = 0;
            if (Failed(m_store->GetValueUint64(timestamps, name, &stamp))) {
                // Not a time stamp: nothing to rank it by.
                m_store->DeleteValue(timestamps, name);
                continue;
            }
            // A stamp from the future (the clock went back) is as recent as
            // can be, not a reason to forget the display.
            const double hours = now > stamp ? static_cast<double>(now - stamp) / MS_PER_HOUR : 0.0;
            // A stamp of exactly 504 hours still counts; older ones are deleted from the store,
            // which is how a display fades.
            if (hours > MAX_AGE_HOURS) {
                m_store->DeleteValue(timestamps, name);
                continue;
            }
            // Each stamp adds the inverse of its age: connections 2 and 4 hours ago give 0.5 +
            // 0.25 = 0.75, one from 30 minutes ago gives 2. An age of zero would divide by zero,
            // so it scores infinity and ranks first.
            score += hours > 0.0 ? 1.0 / hours : std::numeric_limits<double>::infinity();
        }

        RankedEntry entry;
        entry.score = score;
        // The length is compared first because substr throws when its start lies past the end.
        entry.display.id = UUID(key.size() > prefix ? key.substr(prefix) : std::string());
        std::string text;
        // Each value is read on its own: one that is missing leaves the default in the entry, and
        // the display stays in the ranking.
        if (Succeeded(m_store->GetValueString(key, DISPLAY_NAME_VALUE, &text))) {
            entry.display.name = text;
        }
        if (Succeeded(m_store->GetValueString(key, HOST_NAME_VALUE, &text))) {
            entry.display.hostName = text;
        }
        uint32_t ipv4 = 0;
        if (Succeeded(m_store->GetValueUint32(key, IPV4_VALUE, &ipv4))) {
            entry.display.ipv4 = ipv4;
        }
        uint16_t port = 0;
        if (Succeeded(m_store->GetValueUint16(key, PORT_VALUE, &port))) {
            entry.display.port = port;
        }
        m_rankedList.push_back(std::move(entry));
    }

    // Sorted only when something must go: with 18 displays, those at positions 16 and 17 after the
    // sort, the two lowest, lose their keys. In other cases the list stays in the order of the
    // keys and GetMRUList sorts it.
    if (m_rankedList.size() > MAX_DISPLAYS) {
        SortByScore(m_rankedList);
        for (size_t i = MAX_DISPLAYS; i < m_rankedList.size(); ++i) {
            m_store->DeleteKey(DisplayKey(m_rankedList[i].display.id));
        }
    }
    return false;
    FUNCTION_GUARD_END
}

std::vector<ConnectionMRUModel::RankedEntry> ConnectionMRUModel::GetRankedList()
{
    MutexLock ranking(m_threadMutex);
    return m_rankedList;
}

// ---------------------------------------------------------------------------
// The list

RESULT ConnectionMRUModel::GetMRUList(std::vector<DisplayInformation>* list)
{
    FUNCTION_GUARD_BEGIN
    if (list == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    list->clear();
    std::map<std::string, DiscoveredDisplay> byName;
    std::map<UUID, DiscoveredDisplay> byId;
    if (m_discovery) {
        std::vector<DiscoveredDisplay> discovered;
        // Asked before the model lock is taken. Observers run with the discovery lock held and
        // OnSystemLost takes the model lock, so calling discovery from under the model lock would
        // risk a deadlock.
        m_discovery->GetDiscovered(&discovered, 0);
        for (DiscoveredDisplay& d : discovered) {
            if (d.id.IsNil()) {
                byName[d.name] = d;
            } else {
                byId[d.id] = d;
            }
        }
    }

    // Both locks are needed, the ranking mutex first: the entries are changed in place while the
    // available displays and the filter are read.
    MutexLock ranking(m_threadMutex);
    CriticalSectionLock lock(m_modelLock);
    // Sorting before the loop lets it stop at the fourth reachable display. An unreachable one is
    // skipped without using a place: if the second of five cannot be reached, the other four are
    // listed.
    SortByScore(m_rankedList);
    std::vector<RankedEntry> placed;
    for (RankedEntry& entry : m_rankedList) {
        if (placed.size() >= MAX_LISTED) {
            break;
        }
        DisplayInformation& info = entry.display;
        auto discovered = byId.find(info.id);
        // Sources are tried in a fixed order. Live discovery data wins over a probe's answer for
        // the same id, since a probe tells only how the display was when it answered.
        if (discovered != byId.end()) {
            info.name = discovered->second.name;
            info.ipv4 = discovered->second.ipv4;
            info.port = discovered->second.port;
            info.tags = TagVector(discovered->second.tags);
            info.thirdFlag = discovered->second.flagBit14;
        } else if (m_availableById.count(info.id) != 0) {
            const DisplayInformation& a = m_availableById[info.id];
            CopyProbedFields(a, &info);
            info.name = a.name;
            info.tags = a.tags;
        } else if (byName.count(info.name) != 0) {
            const DiscoveredDisplay& d = byName[info.name];
            info.id = d.id;
            info.ipv4 = d.ipv4;
            info.port = d.port;
            info.thirdFlag = d.flagBit14;
        } else if (m_availableWithoutId.count(info.id) != 0) {
            const DisplayInformation& a = m_availableWithoutId[info.id];
            CopyProbedFields(a, &info);
            info.id = a.id;
        } else {
            continue;
        }
        placed.push_back(entry);
    }
    SortByScore(placed);
    for (const RankedEntry& entry : placed) {
        // The filter works on the displays already chosen; a place it empties is not filled by a
        // lower-ranked one.
        if (MatchesFilterTags(entry.display.tags, m_filterTags)) {
            list->push_back(entry.display);
        }
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT ConnectionMRUModel::SetMruFilterTags(const std::vector<std::string>& tags)
{
    CriticalSectionLock lock(m_modelLock);
    // Replaces the earlier filter as a whole and shows at the next GetMRUList; no new ranking is
    // needed.
    m_filterTags = tags;
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Probes and the available displays

int ConnectionMRUModel::StartConnectionTests()
{
    {
        // Answers of an earlier round are forgotten, so only displays that answer again, or are
        // connected to, count as available.
        CriticalSectionLock lock(m_modelLock);
        m_availableById.clear();
        m_availableWithoutId.clear();
    }
    std::vector<std::pair<uint32_t, uint16_t>> targets;
    {
        // The addresses are copied out so that the ranking mutex is free again before any thread
        // is started.
        MutexLock ranking(m_threadMutex);
        for (const RankedEntry& entry : m_rankedList) {
            targets.emplace_back(entry.display.ipv4, entry.display.port);
        }
    }
    std::lock_guard<std::mutex> lock(m_probeLock);
    // Checked under the same lock that StopProbes sets it under, so a probe is either in
    // m_probeThreads in time to be stopped or not started at all.
    if (m_probesStopped) {
        return 0;
    }
    for (const auto& target : targets) {
        auto probe = std::make_unique<MruConnectionTestThread>(target.first, target.second, this);
        ++m_activeProbes;
        probe->ThreadStart(-1);
        // A probe counts itself out through ProbeFinished, which has to wait for the lock held
        // here. One whose thread did not start will not do so, and is taken off the count now.
        if (!probe->IsRunning()) {
            --m_activeProbes;
        }
        m_probeThreads.push_back(std::move(probe));
    }
    // Counts the displays to be probed, including any whose thread did not start.
    return static_cast<int>(targets.size());
}

void ConnectionMRUModel::StopProbes()
{
    std::vector<std::unique_ptr<MruConnectionTestThread>> probes;
    {
        std::lock_guard<std::mutex> lock(m_probeLock);
        m_probesStopped = true;
        // The threads are moved out so that they can be joined without the lock: a probe that is
        // ending calls ProbeFinished, which takes it, and joining under the lock would deadlock.
        probes.swap(m_probeThreads);
    }
    // All at once, then each waited for: the attempts end together.
    for (const auto& probe : probes) {
        probe->Abort();
    }
    probes.clear();
    // All joined, and none starts again. One stopped before its first pass
    // never counted itself out.
    std::lock_guard<std::mutex> lock(m_probeLock);
    // Lets a WaitForProbes still under way return true at the notification below instead of
    // running into its time-out.
    m_activeProbes = 0;
    m_probeDone.notify_all();
}

void ConnectionMRUModel::ProbeFinished()
{
    std::lock_guard<std::mutex> lock(m_probeLock);
    --m_activeProbes;
    m_probeDone.notify_all();
}

bool ConnectionMRUModel::WaitForProbes(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_probeLock);
    // True at once when no probe is active, false if some still are when the time is up.
    return m_probeDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_activeProbes == 0; });
}

void ConnectionMRUModel::AddAvailableDisplay(const DisplayInformation& display)
{
    CriticalSectionLock lock(m_modelLock);
    if (!display.id.IsNil()) {
        // A newer answer or connection for the same id replaces the older one.
        m_availableById[display.id] = display;
    } else {
        m_availableWithoutId[UUID(display.name)] = display;
    }
}

// Nothing to do: GetMRUList asks discovery for the present displays on each call. The same holds
// for changes of a display or its tags.
void ConnectionMRUModel::OnSystemFound(const UUID& displayId)
{
    (void)displayId;
}

// Runs with the discovery lock held, so it does no more than erase. Without this, an old probe
// answer would keep a display listed after discovery has reported it gone.
void ConnectionMRUModel::OnSystemLost(const UUID& displayId)
{
    CriticalSectionLock lock(m_modelLock);
    m_availableById.erase(displayId);
}

void ConnectionMRUModel::OnSystemChanged(const UUID& displayId)
{
    (void)displayId;
}

void ConnectionMRUModel::OnTagsChanged(std::vector<IDiscovery::Tag> added, std::vector<IDiscovery::Tag> removed)
{
    (void)added;
    (void)removed;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
