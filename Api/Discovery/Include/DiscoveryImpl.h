#pragma once

#include "CriticalSection.h"
#include "Event.h"
#include "IDirectoryService.h"
#include "IDiscovery.h"
#include "IDiscoveryListener.h"
#include "IRefCountImpl.h"
#include "Mutex.h"
#include "ObserverSet.h"
#include "RefHolder.h"
#include "Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The discovery object: two tables of present displays (by name for those
// without an id, by id for the others), fed by the datagram listener and
// the directory service, expired by the sweep thread.
class DiscoveryImpl : public IDiscovery,
                      public IDiscoveryListener::IDiscoveryListenerNotify,
                      public Thread,
                      public IRefCountImpl {
public:
    struct DiscoveryInfo : DiscoveredDisplay {
        // Monotonic milliseconds of the last record taken in, so that setting
        // the wall clock does not age the entries.
        uint64_t lastSeenMs = 0;
        uint64_t timeToLiveMs = 0;
        int32_t source = 0;  // 0 datagram listener, 1 directory service
        uint16_t upperFlags = 0;
    };

    class DirectoryServiceNotify;

    // Milliseconds of a clock that never goes back.
    using Clock = std::function<uint64_t()>;

    static constexpr uint64_t DATAGRAM_TIME_TO_LIVE_MS = 10000;
    static constexpr uint64_t DIRECTORY_TIME_TO_LIVE_MS = 120000;

    // What others can make the tables hold. Past MAX_DISPLAYS a new display
    // takes the place of the one seen longest ago, unless that one was seen
    // within RECENT_MS: then the newcomer is dropped, so a flood of new ids
    // never pushes out the displays that keep announcing themselves.
    static constexpr size_t MAX_DISPLAYS = 2048;
    static constexpr uint64_t RECENT_MS = 5000;
    static constexpr size_t MAX_NAME_BYTES = 1023;

    DiscoveryImpl();

    // IDiscovery
    RESULT Initialize(std::string vdsHostName, uint16_t requiredFlags) override;
    RESULT SetVdsHostName(std::string host) override;
    RESULT AddNotify(INotify* notify) override;
    RESULT RemoveNotify(INotify* notify) override;
    RESULT StartDiscovery() override;
    RESULT StopDiscovery() override;
    RESULT GetDiscoveredCount(int* count) override;
    RESULT GetDiscovered(std::vector<DiscoveredDisplay>* out, int applyTagFilter) override;
    RESULT GetDiscoveredByName(std::string name, DiscoveredDisplay* out) override;
    RESULT GetDiscoveredById(UUID id, DiscoveredDisplay* out) override;
    RESULT GetDiscoveredTags(std::vector<Tag>* out, int applyTagFilter, int countMatchingOnly) override;
    RESULT SetFilterTags(const std::vector<std::string>& tagNames) override;
    RESULT ClearFilterTags() override;

    // IDiscoveryListener::IDiscoveryListenerNotify
    RESULT OnDiscovery(const DiscoveryAnnouncement* record) override;

    // The one entry point of both sources.
    RESULT OnDiscoveryInternal(const DiscoveryAnnouncement* record, int32_t source);
    bool DisplayMatchesFilterTags(const DiscoveredDisplay& display);

    // One expiry pass: every entry older than its time to live is reported
    // lost and erased. The sweep thread runs it about once a second while
    // the tables hold entries.
    void ExpireEntries();

    // Replaces the clock (tests drive time with it); call before Initialize.
    void SetClock(Clock clock);
    // The directory service's call port (the service's own by default).
    void SetDirectoryServicePort(uint16_t port);
    uint16_t GetDirectoryServicePort() const { return m_directoryPort.load(); }
    // A fresh directory-service proxy every this many seconds (16).
    void SetDirectoryServiceRefreshPasses(uint32_t passes);
    uint32_t GetDirectoryServiceRefreshPasses() const { return m_refreshPasses.load(); }
    std::string GetVdsHostName();

    // The sweep pass.
    bool ThreadFunc() override;

    static uint32_t ClassfulNetwork(uint32_t ipv4);

protected:
    ~DiscoveryImpl() override;

private:
    // An entry's place in the age index: seen at, and its table and key.
    struct AgeKey {
        uint64_t lastSeenMs;
        bool byName;
        UUID id;
        std::string name;
        bool operator<(const AgeKey& other) const;
    };
    static AgeKey AgeKeyOf(const DiscoveryInfo& info, bool byName);

    // Every change of the tables goes through these, which keep the age
    // index and the count in step (under the discovery lock).
    bool MakeRoom();
    void Insert(DiscoveryInfo info, bool byName);
    void Refresh(DiscoveryInfo& info, const DiscoveryAnnouncement& record, int32_t source, bool byName);
    void Erase(const AgeKey& key);

    uint64_t Now();
    void UpdateDiscoveryInfo(DiscoveryInfo& info, const DiscoveryAnnouncement& record, int32_t source);
    void NotifySystemFound(const DiscoveryInfo& info);
    void NotifySystemLost(const DiscoveryInfo& info);
    void NotifySystemChanged(const DiscoveryInfo& info);
    void NotifyTagsChanged(const std::set<Tag>& oldTags, const std::set<Tag>& newTags);
    static bool TagSetsDiffer(const std::set<Tag>& a, const std::set<Tag>& b);
    void StopSweep();

    std::atomic<bool> m_initialized{false};
    RefHolder<IDiscoveryListener> m_listener;
    bool m_listening = false;  // registered with the listener
    std::map<std::string, DiscoveryInfo> m_byName;
    std::map<UUID, DiscoveryInfo> m_byId;
    std::set<AgeKey> m_ages;
    std::atomic<int> m_count{0};  // both tables: read without the lock
    Mutex m_lock;                 // the discovery lock
    uint16_t m_requiredFlags = 0;
    ObserverSet<INotify> m_observers;
    std::string m_vdsHostName;
    RefHolder<DirectoryServiceNotify> m_directoryNotify;
    std::map<Tag, int32_t> m_tagCounts;
    std::set<std::string> m_filterTags;
    Clock m_clock;
    std::atomic<uint16_t> m_directoryPort{DIRECTORY_SERVICE_PORT};
    std::atomic<uint32_t> m_refreshPasses{16};
    Event m_sweepStop{true, false};
};

// The thread that asks the directory service for its display list: a fresh
// proxy at once and then every 16 seconds.
class DiscoveryImpl::DirectoryServiceNotify : public Thread, public IDirectoryService::INotify, public IRefCountImpl {
public:
    explicit DirectoryServiceNotify(DiscoveryImpl* discovery);

    bool ThreadFunc() override;
    void OnDisplayEnumeration(std::vector<IDirectoryService::DisplayRecord> records, bool final) override;

    // Stops the thread (the pause is cut short) and lets go of the proxy.
    void Shutdown();

    static constexpr uint32_t RECREATE_PASSES = 16;

protected:
    ~DirectoryServiceNotify() override;

private:
    CriticalSection m_lock;
    RefHolder<IDirectoryService> m_proxy;
    DiscoveryImpl* m_discovery;
    Event m_stopEvent{true, false};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
