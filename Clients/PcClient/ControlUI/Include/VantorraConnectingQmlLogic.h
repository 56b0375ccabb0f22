#pragma once

#include "ClientLayer.h"
#include "DisplayInfoQStruct.h"
#include "IConnectingClientLayer.h"
#include "IConnection.h"
#include "IDiscovery.h"
#include "IRefCountImpl.h"
#include "IUpgradeDownload.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "TagInfoQStruct.h"
#include "TagListModel.h"
#include "TextModel.h"
#include "ThreadChecker.h"
#include "UUID.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QHashFunctions>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The logic behind the connecting screen (the context property
// "connectingLogic"), one per process: the list of displays to pick from (the
// recently used ones, then the displays around the user, searchable), the
// discovery tags, and the connect, authenticate and upgrade flow.
//
// Everything QML sees lives on the GUI thread: the display list, its items
// and every signal. Discovery and client-layer events arrive on other threads
// and only post a queued call; the list is rebuilt by a one-second timer on
// the GUI thread. The blocking client-layer calls run on Qt's thread pool and
// hand their result back through their future, tagged with the attempt that
// started them, so a cancelled or replaced attempt is ignored.
//
// Reference counted: the process-wide pointer owns the first reference.
class VantorraConnectingQmlLogic : public QObject,
                                   public IDiscovery::INotify,
                                   public ClientLayer::INotify,
                                   public virtual IRefCountImpl {
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<tavrelo::vantorra::client::DisplayInfoQStruct> discoveredList READ getDiscoveredList
                   NOTIFY discoveredChanged)
    Q_PROPERTY(QQmlListProperty<tavrelo::vantorra::client::TagInfoQStruct> discoveredTags READ getDiscoveredTags NOTIFY
                   discoveredTagsChanged)
    // The same tags as rows, for a view that keeps its delegates.
    Q_PROPERTY(QAbstractItemModel* discoveredTagsModel READ getDiscoveredTagsModel CONSTANT)
    Q_PROPERTY(QQmlListProperty<tavrelo::vantorra::client::TagInfoQStruct> appliedTags READ getAppliedTags NOTIFY
                   appliedTagsChanged)
    Q_PROPERTY(int filteredTagsCount READ getFilteredTagsCount NOTIFY filteredTagsCountChanged)
    Q_PROPERTY(int allDisplaysCount READ getAllDisplaysCount NOTIFY allDisplaysCountChanged)
    Q_PROPERTY(int filteredDisplaysCount READ getFilteredDisplaysCount NOTIFY filteredDisplaysCountChanged)
    Q_PROPERTY(bool tagsEnabled READ getTagsEnabled NOTIFY tagsEnabledChanged)

public:
    // The port of a display address typed without one.
    static constexpr uint16_t kDefaultDisplayPort = 53100;
    // The list rebuild's period.
    static constexpr int kRefreshPeriodMs = 1000;
    // Above this many listed displays the tags tab is offered.
    static constexpr size_t kTagsTabDisplayCount = 30;
    // The most discovered tags listed at once: those the most displays
    // carry. Applied tags are kept besides, however many.
    static constexpr size_t kMaxListedTags = 256;

    // Hands the process-wide instance to the holder with a reference of its
    // own, creating it (on the GUI thread) on first use. Always 0.
    static RESULT GetInstance(RefHolder<VantorraConnectingQmlLogic>* holder);
    // Drops the process-wide reference.
    static void ReleaseInstance();
    // Whether a tag pass asked for has yet to run: passes are paced, so one
    // may wait on a timer after the last.
    bool TagWorkPending() const { return m_pendingTagWork.load() != 0; }

    // An instance on the given client layer; the program uses GetInstance.
    // Construct it on the GUI thread: that thread owns it.
    // `abortPool`, when given, runs the aborts of cancelled calls and must
    // outlive the logic; otherwise the logic has its own.
    explicit VantorraConnectingQmlLogic(std::unique_ptr<IConnectingClientLayer> clientLayer,
                                        QThreadPool* abortPool = nullptr);

    // Registers with the client layer and the discovery, starts the refresh
    // timer and the discovery, and applies the stored tags. A second call
    // after success does nothing; a failure leaves it uninitialised.
    RESULT Initialize();

    // Tag filter (see VantorraConnectingQmlLogicTags.cpp).
    RESULT applySelectedTagsToDiscovery();
    RESULT initializeAppliedTags(const std::vector<AppliedTag_t>& tags);

    QQmlListProperty<DisplayInfoQStruct> getDiscoveredList();
    QQmlListProperty<TagInfoQStruct> getDiscoveredTags();
    QAbstractItemModel* getDiscoveredTagsModel();
    QQmlListProperty<TagInfoQStruct> getAppliedTags();
    int getFilteredTagsCount() const { return m_filteredTagsCount; }
    int getAllDisplaysCount();
    int getFilteredDisplaysCount() const { return m_filteredDisplaysCount; }
    bool getTagsEnabled() const { return m_tagsEnabled; }

    // The at and count functions of discoveredList.
    static DisplayInfoQStruct* atItemsDisplays(QQmlListProperty<DisplayInfoQStruct>* list, int index);
    static int countItemsDisplays(QQmlListProperty<DisplayInfoQStruct>* list);

    // IDiscovery::INotify, on the discovery's threads. Events are gathered
    // and handed to the GUI thread in one queued call per kind, however many
    // arrive before it runs.
    void OnSystemFound(const UUID& displayId) override;
    void OnSystemLost(const UUID& displayId) override;
    void OnSystemChanged(const UUID& displayId) override;
    void OnTagsChanged(std::vector<IDiscovery::Tag> added, std::vector<IDiscovery::Tag> removed) override;

    // ClientLayer::INotify, on the client layer's threads: each posts to the
    // GUI thread.
    void OnConnectedToDisplay(std::string displayName) override;
    void OnConnectionRequestDenied(const UUID& id) override;
    void OnDisconnectedByUser(std::string name) override;
    void OnDisconnectedFromDisplay() override;

    // The program's quit has begun (GUI thread): a session's end no longer
    // switches the screens, since the program ends next.
    void QuitStarted();
    // For a program that ends without taking its scene apart (GUI thread):
    // stops using the client layer (its notifications, discovery, clock and
    // calls) so that the client layer can be finalised, while the object
    // stays whole for the scene that still reads it.
    void StopUsingTheClientLayer();

signals:
    void discoveredChanged();
    void discoveredTagsChanged();
    void appliedTagsChanged();
    void filteredTagsCountChanged();
    void allDisplaysCountChanged();
    void filteredDisplaysCountChanged();
    void tagsEnabledChanged();
    void authDataNeeded(bool sessionKey, bool podiumMode, bool globalPassword);
    void connectionInProgress(QString aConnectionMessage);
    void connectionAttemptCanceled(QString cancelSource);
    void connectedToDisplay(QString connectedDisplayName);
    void disconnectPushed();
    void disconnectDismissed();
    void disconnectedByUser(QString userName);
    void disconnectedFromDisplay();
    void upgradeAvailable(QString connectedDisplayName);
    void upgradeRequired(QString connectedDisplayName);
    void upgradeProgress(int aProgress);
    void upgradeError(QString aErrorString);
    void upgradeCanceled();
    void errorOccured(QString errorType, QString errorMessage);
    void autoConnectRequest(QString ipAddress, QString port);
    void firstRunDone();
    void displayFound(bool found);
    void systemFoundSig(QString displayId);
    void systemLostSig(QString displayId);
    void systemChangedSig(QString displayId);
    void fetchDiscoveredTagsSignal();
    void updateTagContainersSignal();

public slots:
    void connectToDisplay(QString displayId);
    void connectToIpAddress(QString inputIp);
    void performUpgrade();
    void cancelUpgrade();
    void getUpgradeProgress();
    bool getIsMobile() const { return false; }
    int getPlatformFlag() const { return 1; }
    // The fetch's decision; the upgrade dialog calls it again when the user
    // declines an optional upgrade, which then connects without a new offer.
    void AuthInfoReturned();

protected slots:
    void systemFoundSlot(QString displayId);
    void systemLostSlot(QString displayId);
    void systemChangedSlot(QString displayId);
    void handleUrlRequest(QUrl url);
    void updateTagContainers();
    void fetchDiscoveredTags();

public:
    Q_INVOKABLE void provideAuthData(QString sessionKey, bool isAnon, bool isParticipant, bool isPresenter,
                                     QString userPassword, bool didCancel);
    Q_INVOKABLE void cancelInProgressConnection();
    Q_INVOKABLE void disconnectFromDisplay();
    Q_INVOKABLE void refreshDiscovery();
    Q_INVOKABLE void applyTag(QString aTagString, int aTagColorIndex, int aCount);
    Q_INVOKABLE void unApplyTag(QString aTagString);
    Q_INVOKABLE void unApplyAllTags();
    Q_INVOKABLE void setDiscSearchStr(QString aSearchStr);

private slots:
    // The one-second tick.
    void OnTimer();

protected:
    // Reached through the last Release only, on the GUI thread.
    ~VantorraConnectingQmlLogic() override;

private:
    // What one blocking call of an attempt hands back.
    struct AttemptResult {
        uint64_t attempt = 0;
        RESULT result = RESULT_OK;
        IConnection::AuthenticationInfoStruct authInfo;
        DisplayInformation display;
    };
    // The display an attempt goes to: a listed display, or an address.
    struct AttemptTarget {
        CommonDisplayInfo_t display;
        uint32_t ipv4Address = 0;
        uint16_t port = 0;
    };
    using AttemptHandler = void (VantorraConnectingQmlLogic::*)(const AttemptResult&);
    void rebuildDisplayList(const std::vector<DiscoveredDisplay>& discovered,
                            const std::vector<DisplayInformation>& recent, bool announceAlways);
    void ApplyTagsEnabledRule();
    // Refills the search list; emits discoveredChanged when announce is set
    // or what the search shows changed.
    void PublishList(bool announce);
    DisplayInfoQStruct* FindListed(const QString& displayId) const;
    // The first listed item of each id.
    std::unordered_map<QString, DisplayInfoQStruct*> ListedById() const;
    // The found slot's work for one id, given its records and its listed
    // item (each may be null).
    void ApplyFound(const QString& displayId, const DiscoveredDisplay* discovered, const DisplayInformation* recent,
                    DisplayInfoQStruct* listed);
    void FetchLists(std::vector<DiscoveredDisplay>* discovered, std::vector<DisplayInformation>* recent);
    // Both lists as FetchLists gives them, each indexed by id text (its first
    // record of each id). The indexes point into the lists: moved, never
    // copied.
    struct IndexedLists {
        IndexedLists() = default;
        IndexedLists(const IndexedLists&) = delete;
        IndexedLists(IndexedLists&&) = default;
        std::vector<DiscoveredDisplay> discovered;
        std::vector<DisplayInformation> recent;
        std::unordered_map<QString, const DiscoveredDisplay*> discoveredById;
        std::unordered_map<QString, const DisplayInformation*> recentById;
    };
    IndexedLists FetchIndexedLists();
    // The changed slot's work on the listed items of one id.
    void ApplyChanged(const QString& displayId, const DiscoveredDisplay& discovered, bool recent);

    // Discovery events waiting for the GUI thread: the last event of each id,
    // or, past kMaxPendingDisplayEvents ids, one check of every display.
    enum class DisplayEvent { Found, Lost, Changed };
    static constexpr size_t kMaxPendingDisplayEvents = 4096;
    void PostDisplayEvent(const UUID& displayId, DisplayEvent event);
    void RunDisplayEvents();
    // Tag work waiting for the GUI thread (kFetchTags, kUpdateTags bits).
    static constexpr unsigned kFetchTags = 1;
    static constexpr unsigned kUpdateTags = 2;
    void ScheduleTagWork(unsigned work);
    void RunTagWork();

    // Starts a blocking call of the current attempt on the thread pool; the
    // handler runs on the GUI thread unless the attempt has been replaced.
    // A call whose attempt was replaced before it started is skipped.
    template <class Call>
    void RunAttemptCall(Call call, AttemptHandler handler);
    // Bracket a call of `attempt` on m_pool. BeginCall waits out an abort
    // reaching the client layer, and is false when the attempt has gone by.
    bool BeginCall(uint64_t attempt);
    void EndCall();
    // On the abort pool: ends the call under way if it belongs to `attempt`
    // or an earlier one, never a later attempt's.
    void AbortCallsUpTo(uint64_t attempt);
    // Waits until both pools' calls are over; what they did is then this
    // thread's to see.
    void WaitForCalls();
    void OnFetchReturned(const AttemptResult& outcome);
    void OnConnectReturned(const AttemptResult& outcome);
    void StartConnect(const QString& role, const QString& password, const QString& screenKey);
    void EmitConnectionError(const char* message);
    // Why a typed address is no IPv4 address with a port 1 to 65535; empty
    // when it is one.
    QString AddressRefusal(const QString& typed);
    void StopUpgrade();

    QString Text(RESULT (TextModel::*getter)(std::string&));

    std::unique_ptr<IConnectingClientLayer> m_clientLayer;
    ThreadChecker m_guiThread;
    bool m_initialized = false;
    // GUI thread only.
    bool m_quitStarted = false;

    std::vector<DisplayInfoQStruct*> m_displayList;
    std::vector<DisplayInfoQStruct*> m_searchFilteredList;
    // m_displayList as the view was last told of it.
    std::vector<DisplayInfoQStruct*> m_announcedList;
    std::vector<TagInfoQStruct*> m_discoveredTagList;
    // m_discoveredTagList as rows, set wherever the list changes.
    TagListModel m_discoveredTagModel;
    std::vector<TagInfoQStruct*> m_appliedTagList;
    QTimer m_discoveryTimer;
    // The recent displays' ids as the last tick listed them.
    std::unordered_set<QString> m_announcedRecent;
    bool m_skipNextRebuild = false;
    bool m_listDirty = false;
    int m_filteredDisplaysCount = 0;
    int m_filteredTagsCount = 0;
    bool m_tagsEnabled = false;
    QString m_searchString;

    std::mutex m_pendingLock;  // guards the four below
    std::vector<std::pair<QString, DisplayEvent>> m_pendingEvents;
    std::unordered_map<QString, size_t> m_pendingIndex;
    bool m_pendingOverflow = false;
    bool m_displayEventsPosted = false;
    std::atomic<unsigned> m_pendingTagWork{0};
    // Tag work put off until m_tagWorkNotBeforeMs on m_tagWorkClock.
    QTimer m_tagWorkTimer;
    QElapsedTimer m_tagWorkClock;
    qint64 m_tagWorkNotBeforeMs = 0;

    // The attempt in progress; a new attempt or a cancel moves the counter on.
    // The pool's calls read it to skip a call of an attempt gone by.
    std::atomic<uint64_t> m_attempt{0};
    AttemptTarget m_target;
    // What the fetch of the current attempt returned, for the decision.
    std::unique_ptr<AttemptResult> m_fetched;
    bool m_upgradeOffered = false;

    std::unique_ptr<IUpgradeDownload> m_upgradeThread;
    std::unique_ptr<QTimer> m_upgradeProgressTimer;

    RefHolder<TextModel> m_textModel;
    // An abort runs late on its own pool: it must not end a call of an
    // attempt started after the cancel that asked for it.
    std::mutex m_callLock;  // guards the two below
    // The attempt whose call runs on m_pool; 0 when none does.
    uint64_t m_callUnderWay = 0;
    // An abort is reaching the client layer; no call starts meanwhile.
    bool m_aborting = false;
    std::condition_variable m_abortDone;
    // Runs the blocking client-layer calls; declared last, so it is waited
    // for before anything it uses goes.
    QThreadPool m_pool;
    // Ends the call under way on m_pool, which a cancel must not wait for.
    QThreadPool m_ownAbortPool;
    QThreadPool* m_abortPool = &m_ownAbortPool;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
