#pragma once

#include "CriticalSection.h"
#include "DisplayInformation.h"
#include "DisplayRecords.h"
#include "IDiscovery.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class RecentDisplaysThread;

// The client layer's one access point to display discovery: the SDK
// discovery object, the process-wide recent-displays model for the current
// directory-service address, and the lists the connecting screen shows.
// Called on the GUI thread, the connecting screen's timer and the
// remote-control handler's thread; it has no thread of its own.
class DiscoveryManager : public virtual IRefCountImpl {
public:
    // Always RESULT_OK; the holder gets the new manager.
    static RESULT CreateInstance(RefHolder<DiscoveryManager>* out);

    // Once (later calls: RESULT_ALREADY_INITIALIZED). Makes and initialises the discovery object (flag mask 1) and a
    // recent-displays model, both for `vdsAddress` (empty: the default
    // hosts). Until it has made the discovery object, the operations that
    // need it fail with RESULT_NOT_INITIALIZED or answer empty.
    RESULT Initialize(const std::string& vdsAddress);
    // A changed address re-creates the recent-displays model (which probes
    // the remembered displays again) and then goes to the discovery object's
    // next directory-service proxy; the same address changes nothing. The
    // change is made on a thread of the manager's own and this returns at
    // once: the old model's store may wait seconds for another program.
    RESULT SetManualVdsAddress(const std::string& vdsAddress);

    RESULT StartDiscoveryListening();
    // Also releases the recent-displays model once discovery has stopped,
    // on the manager's thread as an address change.
    void StopDiscoveryListening();
    // For tests: until the address changes and releases handed to the
    // manager's thread are made.
    bool WaitForRecentDisplays(std::chrono::milliseconds timeout);
    // The observer goes straight to the discovery object and is called on
    // its threads.
    RESULT AddDiscoveryNotification(IDiscovery::INotify* notify);
    RESULT RemoveDiscoveryNotification(IDiscovery::INotify* notify);

    // Every display the discovery object holds, filtered or not.
    int32_t GetDiscoveredCount();
    // Appends the discovered displays that pass the tag filter and announce
    // bit 8; true when that list differs from the one handed out last.
    bool GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* list);
    // Replaces the list with the recent displays in reach (at most four);
    // true when it differs from the one handed out last.
    bool GetMRUDisplays(std::vector<DisplayInformation>* list);
    // Every tag of the id-keyed displays, each counted over the displays
    // that pass the filter. Always true.
    bool GetDiscoveredTags(std::vector<IDiscovery::Tag>* tags);
    // The filter of both lists; the result is the recent-displays model's.
    RESULT SetFilterTags(const std::vector<std::string>& tags);
    // Looks the id up in the recent displays, then in the discovered ones,
    // as last handed out; false (info untouched) when neither holds it.
    bool GetDisplayInfo(const UUID& displayId, CommonDisplayInfo_t* info);

protected:
    // Makes the change of the recent displays under way and the one waiting
    // first.
    ~DiscoveryManager() override;

private:
    DiscoveryManager();

    // One change of the recent displays, made by m_recentDisplays: a new
    // model for the address, or none.
    void ChangeRecentDisplays(const std::optional<std::string>& address);

    // Made by the one Initialize, before any other thread uses the manager.
    RefHolder<IDiscovery> m_discovery;
    std::vector<DisplayInformation> m_mruCache;
    std::vector<DiscoveredDisplay> m_discoveredCache;
    // Held across an address change, so that concurrent changes apply in
    // order and the model matches the address kept.
    std::mutex m_addressLock;
    std::string m_vdsAddress;
    // Guards both caches.
    CriticalSection m_cacheLock;
    // Last: it uses the members above until it has ended.
    std::unique_ptr<RecentDisplaysThread> m_recentDisplays;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
