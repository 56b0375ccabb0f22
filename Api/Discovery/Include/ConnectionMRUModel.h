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
#include <chrono>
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

class MruConnectionTestThread;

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
    // How long the first opening of the store, at start on the GUI thread,
    // waits for another process that holds the file: not at all.
    static constexpr std::chrono::milliseconds START_OPEN_WAIT{0};

    ConnectionMRUModel();

    // The second text is taken and ignored. A store that cannot be used now
    // fails Initialize with the store's result, but the model runs on: the
    // next connection (CheckCertificatePin, CacheConnection) opens it.
    // `started`, if given, is called once the model can answer those (its
    // discovery has started), before the store opens and the probes start.
    RESULT Initialize(std::string directoryServiceHost, std::string secondText,
                      const std::function<void()>& started = nullptr);
    // IRecentDisplays. A non-empty fingerprint (SHA-256 of a TLS display's
    // certificate) is kept with the display the first time and indexed by
    // the endpoint; later connections are checked against it. The check
    // fails closed: an uninitialised model refuses with RESULT_FAIL; a store
    // that cannot be used, tried again first, with StoreResult of why.
    RESULT CheckCertificatePin(const std::string& endpoint, const UUID& displayId,
                               const std::vector<uint8_t>& certificateFingerprint) override;
    RESULT CacheConnection(const DisplayInformation& display, const std::string& endpoint,
                           const std::vector<uint8_t>& certificateFingerprint) override;
    RESULT ClearMRUList() override;
    RESULT GetMRUList(std::vector<DisplayInformation>* list) override;
    RESULT SetMruFilterTags(const std::vector<std::string>& tags) override;

    RESULT ComputeMRUList();

    // One ranking pass.
    bool ThreadFunc() override;

    // Probes. They run on threads the model owns; StopProbes ends them at
    // once (their connections close without waiting for the displays) and
    // waits for their threads, and no probe starts after it. The model's
    // tear-down stops them first, so a probe never outlives its model.
    int StartConnectionTests();
    void StopProbes();
    // IRecentDisplays: the probes end with the model's place.
    void Retire() override { StopProbes(); }
    void AddAvailableDisplay(const DisplayInformation& display);
    // Called by each probe as its attempt ends.
    void ProbeFinished();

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
    // Why the store cannot be used, as a pin check reports it:
    // RESULT_DATASTORE_BUSY (another program holds it),
    // RESULT_DATASTORE_NEWER_VERSION, RESULT_DATASTORE_CREATE_FAILED (cannot
    // be stored in its folder) or, for anything else,
    // RESULT_DATASTORE_OPEN_FAILED.
    static RESULT StoreResult(RESULT r);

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
    // The store open (the one attempt made now when it is not); fails with
    // the store's result, else RESULT_NOT_INITIALIZED before Initialize. An
    // attempt waits up to the store's busy time-out for another process that
    // holds the file: it is made only where a connection is being set up
    // (CheckCertificatePin, CacheConnection), which blocks on the network
    // anyway.
    RESULT EnsureStore();
    // One attempt under m_openLock; *opened when this call opened it.
    RESULT OpenStoreOnce(std::chrono::milliseconds initializeWait, bool* opened);
    // The first ranking pass and the probes, once the store is open.
    void RankAndProbe();
    // Opens the store at `path` into m_store with its root and version, in
    // place of a file that SQLite finds damaged or that is not a store.
    RESULT OpenStore(const std::string& path, std::chrono::milliseconds initializeWait);
    RESULT OpenStoreFile(const std::string& path, std::chrono::milliseconds initializeWait);
    RESULT ReadStoreVersion();
    // What StoreResult(r) means, as the log tells it.
    static std::string StoreProblem(RESULT r);
    // Renames the file (or folder) at `path`, with its journal, to a free
    // name beside it; that name, or empty when nothing was moved.
    static std::string MoveAside(const std::string& path);
    // RESULT_FAIL, logged, when `what` (a display id or an endpoint) is
    // pinned to another certificate than the one presented, or to one while
    // none was presented, or the pin cannot be read.
    RESULT CheckPinOf(const UUID& displayId, const std::string& what, const std::vector<uint8_t>& presented);

    // Initialize has started the discovery object: the store may be opened.
    std::atomic<bool> m_started{false};
    // The store is open; m_store is set before and never changes after.
    std::atomic<bool> m_initialized{false};
    // Why the last attempt to open the store failed, RESULT_OK after one
    // that did not.
    std::atomic<RESULT> m_storeFailure{RESULT_OK};
    // Serialises the attempts to open the store.
    std::mutex m_openLock;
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

    // The probes' threads, ended or not, until StopProbes.
    std::mutex m_probeLock;
    std::condition_variable m_probeDone;
    std::vector<std::unique_ptr<MruConnectionTestThread>> m_probeThreads;
    int m_activeProbes = 0;
    bool m_probesStopped = false;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
