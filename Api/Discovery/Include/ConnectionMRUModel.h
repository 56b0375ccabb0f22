#pragma once

#include "CriticalSection.h"
#include "DisplayInformation.h"
#include "IDataStore.h"
#include "IDiscovery.h"
#include "IRecentDisplays.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// True when every filter name is among the tags, without regard to case;
// an empty filter passes every display.
bool MatchesFilterTags(const std::vector<INetworkCuration::Tag>& tags, const std::vector<std::string>& filterTags);

// The recently used displays: every display the user authenticated with,
// kept in a store file of its own and ranked by a score that grows with each
// connection and fades with its age; callers get the best four that can be
// reached now. It also keeps the certificates of TLS displays as first seen,
// pinned to the display's id and to each endpoint the user dialled it by.
class ConnectionMRUModel : public Thread, public IDiscovery::INotify, public IRecentDisplays, public IRefCountImpl {
public:
    // Probes still running; it outlives the model, since a probe may hold
    // the model's last reference.
    struct ProbeCounter {
        std::mutex lock;
        std::condition_variable done;
        int active = 0;
        void Finished();
    };

    struct RankedEntry {
        double score = 0.0;
        DisplayInformation display;
    };

    // Milliseconds since 1970 (tests replace it).
    using WallClock = std::function<uint64_t()>;

    static constexpr size_t MAX_TIMESTAMPS = 30;
    static constexpr size_t MAX_DISPLAYS = 16;
    static constexpr size_t MAX_LISTED = 4;
    static constexpr double MAX_AGE_HOURS = 504.0;
    static constexpr uint32_t PROBE_TIMEOUT_MS = 2000;

    ConnectionMRUModel();

    // The second text is taken and ignored.
    RESULT Initialize(std::string directoryServiceHost, std::string secondText);
    // IRecentDisplays. A non-empty fingerprint (SHA-256 of a TLS display's
    // certificate) is kept with the display the first time and indexed by
    // the endpoint; later connections are checked against it. The check
    // fails closed: an uninitialised model or a store that cannot be read
    // refuses, with RESULT_DATASTORE_CREATE_FAILED when Initialize could
    // make no store.
    RESULT CheckCertificatePin(const std::string& endpoint, const UUID& displayId,
                               const std::vector<uint8_t>& certificateFingerprint) override;
    RESULT CacheConnection(const DisplayInformation& display, const std::string& endpoint,
                           const std::vector<uint8_t>& certificateFingerprint) override;
    RESULT ClearMRUList() override;
    RESULT GetMRUList(std::vector<DisplayInformation>* list) override;
    RESULT SetMruFilterTags(const std::vector<std::string>& tags) override;

    RESULT ComputeMRUList();
    RESULT Convert();

    // One ranking pass.
    bool ThreadFunc() override;

    // Probes.
    int StartConnectionTests();
    void AddAvailableDisplay(const DisplayInformation& display);

    // IDiscovery::INotify
    void OnSystemFound(const UUID& displayId) override;
    void OnSystemLost(const UUID& displayId) override;
    void OnSystemChanged(const UUID& displayId) override;
    void OnTagsChanged(std::vector<IDiscovery::Tag> added, std::vector<IDiscovery::Tag> removed) override;

    // The store file: <data folder>/Client/Data/zephraneMRU_V2.dat.
    static std::string StorePath();
    // The folder of the store file, as the user is told it (not made here).
    static std::string StoreFolder();
    static std::string FingerprintText(const std::vector<uint8_t>& fingerprint);

    // For tests: the clock of the time stamps, the ranked list with its
    // scores, the discovery object, and a wait for the running probes.
    void SetWallClock(WallClock clock);
    std::vector<RankedEntry> GetRankedList();
    IDiscovery* GetDiscovery() const { return m_discovery.Get(); }
    bool WaitForProbes(uint32_t timeoutMs);
    bool IsInitialized() const { return m_initialized.load(); }

protected:
    ~ConnectionMRUModel() override;

private:
    uint64_t Now();
    std::string DisplayKey(const UUID& id) const;
    // Opens the store at StorePath() into m_store with its root and version,
    // in place of a file that cannot be read as a store.
    RESULT OpenStore();
    RESULT OpenStoreFile(const std::string& path);
    // Renames the file (or folder) at `path`, with its journal, to a free
    // name beside it; that name, or empty when nothing was moved.
    static std::string MoveAside(const std::string& path);
    // RESULT_FAIL, logged, when `what` (a display id or an endpoint) is
    // pinned to another certificate than the one presented, or to one while
    // none was presented, or the pin cannot be read.
    RESULT CheckPinOf(const UUID& displayId, const std::string& what, const std::vector<uint8_t>& presented);

    std::atomic<bool> m_initialized{false};
    // Initialize could make no store: every pin check says so.
    std::atomic<bool> m_storeUnavailable{false};
    RefHolder<IDataStore> m_store;
    RefHolder<IDiscovery> m_discovery;
    const std::string m_rootKey;
    std::vector<RankedEntry> m_rankedList;  // under the ranking mutex
    std::map<UUID, DisplayInformation> m_availableById;
    std::map<UUID, DisplayInformation> m_availableWithoutId;
    std::vector<std::string> m_filterTags;
    CriticalSection m_modelLock;

    std::mutex m_clockLock;
    WallClock m_clock;

    std::shared_ptr<ProbeCounter> m_probes;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
