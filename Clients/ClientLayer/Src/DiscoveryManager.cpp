/*
 * Finds displays for the client in two ways, by network discovery and from the list of recently
 * used displays, and keeps both in step with one VDS address. Initialize makes the discovery
 * object that listening and notifications need; without it they return RESULT_NOT_INITIALIZED.
 * Later address changes, and the closing of the recent list, are posted to m_recentDisplays, which
 * calls back into ChangeRecentDisplays. The two list getters also fill caches under m_cacheLock,
 * and GetDisplayInfo answers from those caches alone.
 */
#include "DiscoveryManager.h"

#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "IConnection.h"
#include "IRecentDisplays.h"
#include "Logger.h"
#include "RecentDisplaysThread.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Displays announced with an id are accepted with this bit of their flags
// (bit 10 of the announced word).
constexpr uint16_t REQUIRED_DISCOVERY_FLAGS = 1;

// Replaces the cache when the list differs from it.
template <class Record>
bool UpdateCache(const std::vector<Record>& list, std::vector<Record>& cache)
{
    // Order counts in this comparison: the same displays in another order are a change.
    if (list == cache) {
        return false;
    }
    cache = list;
    return true;
}

}  // namespace

RESULT DiscoveryManager::CreateInstance(RefHolder<DiscoveryManager>* out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    out->Attach(new DiscoveryManager());
    return RESULT_OK;
    FUNCTION_GUARD_END
}

DiscoveryManager::DiscoveryManager()
    : m_recentDisplays(std::make_unique<RecentDisplaysThread>(
          [this](const RecentDisplaysThread::Change& change) { ChangeRecentDisplays(change); }))
{
}

DiscoveryManager::~DiscoveryManager()
{
    // Goes first, while the other members still exist, because its callback runs on this object
    // and uses m_discovery.
    m_recentDisplays.reset();
}

RESULT DiscoveryManager::Initialize(const std::string& vdsAddress)
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_addressLock);
    // Other threads read the discovery object without a lock: it is made
    // once, before they start.
    if (m_discovery) {
        return RESULT_ALREADY_INITIALIZED;
    }
    IDiscovery* discovery = nullptr;
    RESULT r = Discovery::CreateInstance(&discovery);
    if (Failed(r)) {
        return r;
    }
    m_discovery.Attach(discovery);
    r = m_discovery->Initialize(vdsAddress, REQUIRED_DISCOVERY_FLAGS);
    if (Failed(r)) {
        return r;
    }
    // The model gets the address too, so that a stored address reaches the
    // recent displays' own discovery from the start.
    r = Connection::InitializeMostRecentlyUsedList(vdsAddress, std::string());
    if (Succeeded(r)) {
        // Stored only once the recent list has taken the address. After a failure the old value
        // stays, so SetManualVdsAddress does not mistake the same address for one already in
        // force.
        m_vdsAddress = vdsAddress;
    }
    return r;
    FUNCTION_GUARD_END
}

RESULT DiscoveryManager::SetManualVdsAddress(const std::string& vdsAddress)
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_addressLock);
    if (vdsAddress == m_vdsAddress) {
        return RESULT_OK;
    }
    m_vdsAddress = vdsAddress;
    // Posted with m_addressLock still held, so that two callers post in the order in which they
    // stored their addresses. RESULT_OK means the change was handed over, not that it has been
    // applied; a failure there is only logged.
    m_recentDisplays->Post(vdsAddress);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

void DiscoveryManager::ChangeRecentDisplays(const std::optional<std::string>& change)
{
    FUNCTION_GUARD_BEGIN
    if (!change) {
        // No value at all means close the list, as StopDiscoveryListening asks. An empty string is
        // still a value and is handled as an address below.
        Connection::FinalizeMostRecentlyUsedList();
        return;
    }
    // Recent displays whose store is in use or cannot be opened now take the
    // address all the same and open the store at the next connection; the
    // address is not lost for it.
    RESULT r = Connection::InitializeMostRecentlyUsedList(*change, std::string());
    if (Succeeded(r) || RecentDisplays::StoreUnusable(r)) {
        // This result replaces the list's own, so an unusable store is not logged as a failure
        // once discovery has taken the address.
        r = m_discovery ? m_discovery->SetVdsHostName(*change) : RESULT_NOT_INITIALIZED;
    }
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to set manual VDS address.");
    }
    FUNCTION_GUARD_END
}

bool DiscoveryManager::WaitForRecentDisplays(std::chrono::milliseconds timeout)
{
    return m_recentDisplays->WaitUntilDone(timeout);
}

RESULT DiscoveryManager::StartDiscoveryListening()
{
    FUNCTION_GUARD_BEGIN
    if (!m_discovery) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_discovery->StartDiscovery();
    FUNCTION_GUARD_END
}

void DiscoveryManager::StopDiscoveryListening()
{
    FUNCTION_GUARD_BEGIN
    if (m_discovery && Succeeded(m_discovery->StopDiscovery())) {
        // An empty change, which makes ChangeRecentDisplays finalize the recent list. When
        // discovery could not be stopped, the list is left open.
        m_recentDisplays->Post(RecentDisplaysThread::Change());
    }
    FUNCTION_GUARD_END
}

RESULT DiscoveryManager::AddDiscoveryNotification(IDiscovery::INotify* notify)
{
    FUNCTION_GUARD_BEGIN
    if (!m_discovery) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_discovery->AddNotify(notify);
    FUNCTION_GUARD_END
}

RESULT DiscoveryManager::RemoveDiscoveryNotification(IDiscovery::INotify* notify)
{
    FUNCTION_GUARD_BEGIN
    if (!m_discovery) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_discovery->RemoveNotify(notify);
    FUNCTION_GUARD_END
}

int32_t DiscoveryManager::GetDiscoveredCount()
{
    int count = 0;
    if (m_discovery) {
        m_discovery->GetDiscoveredCount(&count);
    }
    return count;
}

// True means the list differs from the one cached by the last call, not that the call succeeded:
// an unchanged list is still filled in, with false returned. Pass an empty list, since displays
// are appended and the whole of it becomes the cache.
bool DiscoveryManager::GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* list)
{
    FUNCTION_GUARD_BEGIN
    if (list == nullptr) {
        return false;
    }
    // Held from the fetch to the cache update, so that a slower caller cannot replace a newer
    // cache with an older list.
    CriticalSectionLock lock(m_cacheLock);
    std::vector<DiscoveredDisplay> discovered;
    if (m_discovery) {
        m_discovery->GetDiscovered(&discovered, 1);
    }
    // Bit 8 of the announced flags marks a display that may be listed.
    for (const DiscoveredDisplay& display : discovered) {
        if (display.available) {
            list->push_back(display);
        }
    }
    return UpdateCache(*list, m_discoveredCache);
    FUNCTION_GUARD_END
}

bool DiscoveryManager::GetMRUDisplays(std::vector<DisplayInformation>* list)
{
    FUNCTION_GUARD_BEGIN
    if (list == nullptr) {
        return false;
    }
    CriticalSectionLock lock(m_cacheLock);
    Connection::GetMostRecentlyUsedList(list);
    // As with discovered displays, true reports a change since the last call. GetDisplayInfo sees
    // a recent display only after this has cached it.
    return UpdateCache(*list, m_mruCache);
    FUNCTION_GUARD_END
}

bool DiscoveryManager::GetDiscoveredTags(std::vector<IDiscovery::Tag>* tags)
{
    FUNCTION_GUARD_BEGIN
    if (m_discovery && tags != nullptr) {
        m_discovery->GetDiscoveredTags(tags, 0, 1);
    }
    return true;
    FUNCTION_GUARD_END
}

RESULT DiscoveryManager::SetFilterTags(const std::vector<std::string>& tags)
{
    if (m_discovery) {
        // Cleared first so that no earlier tag stays in force beside the new ones.
        m_discovery->ClearFilterTags();
        m_discovery->SetFilterTags(tags);
    }
    // The recent list is filtered even without a discovery object, and its result is the only one
    // the caller sees.
    return Connection::SetMruFilterTags(tags);
}

bool DiscoveryManager::GetDisplayInfo(const UUID& displayId, CommonDisplayInfo_t* info)
{
    FUNCTION_GUARD_BEGIN
    if (info == nullptr) {
        return false;
    }
    auto fill = [&](const std::string& name, uint32_t ipv4, uint16_t port) {
        info->id = displayId;
        info->name = name;
        info->ipv4Address = ipv4;
        info->port = port;
        return true;
    };
    CriticalSectionLock lock(m_cacheLock);
    // Recent displays are searched first and win: an id cached here with port 7000 and as
    // discovered with port 8000 gives 7000. When neither cache has the id, info stays untouched.
    for (const DisplayInformation& display : m_mruCache) {
        if (display.id == displayId) {
            return fill(display.name, display.ipv4, display.port);
        }
    }
    for (const DiscoveredDisplay& display : m_discoveredCache) {
        if (display.available && display.id == displayId) {
            return fill(display.name, display.ipv4, display.port);
        }
    }
    return false;
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
