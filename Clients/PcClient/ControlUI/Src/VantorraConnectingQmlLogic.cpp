/*
 * Keeps the list of nearby and recently used displays for the connecting screen and carries client
 * layer callbacks over to the GUI thread, which owns that list. Display events are merged under a
 * lock into one batch, which a single posted run applies against one fetch of records. A periodic
 * tick announces new recent displays and puts a dirty list in order. Rebuilding reuses the listed
 * items, and items that leave the list are deleted only after the view was told. Tag work is
 * merged as bits and spaced out by a timer. Initialize must come before use, since it attaches the
 * text model.
 */
#include "VantorraConnectingQmlLogic.h"

#include "ClientLayerConnecting.h"
#include "FunctionGuard.h"
#include "LogLevels.h"
#include "LogRecord.h"
#include "PoolThreads.h"

#include <QHashFunctions>
#include <QMetaObject>
#include <QQmlEngine>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Guards the process-wide instance pointer.
std::mutex g_instanceLock;
// Holds the reference that ReleaseInstance gives up.
VantorraConnectingQmlLogic* g_instance = nullptr;

QString IdText(const UUID& id)
{
    return QString::fromStdString(id.ToString());
}

// A linear search, enough for a single event; work on many ids uses IndexRecords instead.
template <class Record>
const Record* FindRecord(const std::vector<Record>& records, const UUID& displayId)
{
    for (const Record& record : records) {
        if (record.id == displayId) {
            return &record;
        }
    }
    return nullptr;
}

// The first record of each id, by id text.
template <class Record>
std::unordered_map<QString, const Record*> IndexRecords(const std::vector<Record>& records)
{
    // The index points into the vector, so the records must neither be resized nor destroyed while
    // it is in use.
    std::unordered_map<QString, const Record*> index;
    index.reserve(records.size());
    for (const Record& record : records) {
        index.emplace(IdText(record.id), &record);
    }
    return index;
}

// For maps that hold pointers: a missing key gives null, as a stored null would.
template <class Map>
typename Map::mapped_type Lookup(const Map& map, const QString& key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace

// The lock is held while the instance is built, so two first callers cannot make two. The
// constructor binds the thread check and sets up timers, so the first call has to come from the
// GUI thread.
RESULT VantorraConnectingQmlLogic::GetInstance(RefHolder<VantorraConnectingQmlLogic>* holder)
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (g_instance == nullptr) {
        g_instance = new VantorraConnectingQmlLogic(std::make_unique<ClientLayerConnecting>());
    }
    *holder = g_instance;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::ReleaseInstance()
{
    VantorraConnectingQmlLogic* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceLock);
        // Taken out under the lock but released after it. If this was the last reference, the
        // destructor waits for running calls, and that wait must not block GetInstance. A later
        // GetInstance builds a new instance.
        std::swap(instance, g_instance);
    }
    if (instance != nullptr) {
        instance->Release();
    }
}

VantorraConnectingQmlLogic::VantorraConnectingQmlLogic(std::unique_ptr<IConnectingClientLayer> clientLayer,
                                                       QThreadPool* abortPool)
    : m_clientLayer(std::move(clientLayer))
{
    // Their threads are started now and kept: see KeepPoolThreads.
    if (abortPool != nullptr) {
        // A pool passed in is used as it is; its thread settings are not touched.
        m_abortPool = abortPool;
    } else {
        KeepPoolThreads(&m_ownAbortPool, 1);
    }
    m_guiThread.Bind();
    // Members are destroyed before the QObject base, so having this object as parent does not
    // delete them twice.
    m_discoveryTimer.setParent(this);
    m_discoveryTimer.setInterval(kRefreshPeriodMs);
    connect(&m_discoveryTimer, &QTimer::timeout, this, &VantorraConnectingQmlLogic::OnTimer);
    m_tagWorkTimer.setParent(this);
    m_discoveredTagModel.setParent(this);
    m_tagWorkTimer.setSingleShot(true);
    connect(&m_tagWorkTimer, &QTimer::timeout, this, &VantorraConnectingQmlLogic::RunTagWork);
    m_tagWorkClock.start();
    // One call at a time, in order: a cancel or a disconnect never overtakes
    // the fetch or connect it follows.
    KeepPoolThreads(&m_pool, 1);
}

VantorraConnectingQmlLogic::~VantorraConnectingQmlLogic()
{
    THREAD_CHECK(m_guiThread);
    // First of all, since a call still running on the pool uses members that go away with this
    // object.
    StopUsingTheClientLayer();
    std::vector<DisplayInfoQStruct*> items;
    // The view is told of an empty list while the items still exist, so that it lets go of its
    // rows before qDeleteAll. The filtered list is cleared too, because it is the one shown during
    // a search.
    items.swap(m_displayList);
    m_searchFilteredList.clear();
    emit discoveredChanged();
    qDeleteAll(items);
    m_textModel.Reset();
}

// Read when a disconnect reaches the GUI thread: once set, the disconnect is neither announced nor
// followed by a refresh.
void VantorraConnectingQmlLogic::QuitStarted()
{
    THREAD_CHECK(m_guiThread);
    m_quitStarted = true;
}

// May be called again: the callbacks are removed only after a successful Initialize and only once,
// while the timers are stopped and the pool is emptied each time.
void VantorraConnectingQmlLogic::StopUsingTheClientLayer()
{
    THREAD_CHECK(m_guiThread);
    if (m_initialized) {
        m_initialized = false;
        m_clientLayer->RemoveNotify(this);
        m_clientLayer->RemoveDiscoveryNotification(this);
        m_clientLayer->StopDiscoveryListening();
    }
    m_discoveryTimer.stop();
    m_tagWorkTimer.stop();
    StopUpgrade();
    // A call still running holds the client layer: drop what it waits for,
    // then wait for it.
    m_pool.clear();
    if (m_pool.activeThreadCount() > 0) {
        m_clientLayer->CancelConnection();
    }
    WaitForCalls();
}

RESULT VantorraConnectingQmlLogic::Initialize()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    // A second call after success must not connect the signals again, or each slot would run
    // twice.
    if (m_initialized) {
        return RESULT_OK;
    }
    m_textModel.Attach(new TextModel());
    m_textModel->Initialize();
    m_searchString = QString();

    // Emitted on the GUI thread, so the slots run at once.
    connect(this, &VantorraConnectingQmlLogic::systemFoundSig, this, &VantorraConnectingQmlLogic::systemFoundSlot);
    connect(this, &VantorraConnectingQmlLogic::systemLostSig, this, &VantorraConnectingQmlLogic::systemLostSlot);
    connect(this, &VantorraConnectingQmlLogic::systemChangedSig, this, &VantorraConnectingQmlLogic::systemChangedSlot);
    // Both only ask for the work, on whatever thread they are emitted; it runs
    // later on the GUI thread, once for any number of requests. Later also on
    // the GUI thread: the rebuild replaces the tag objects, and the chip whose
    // click asked for it is still running.
    connect(
        this, &VantorraConnectingQmlLogic::fetchDiscoveredTagsSignal, this, [this] { ScheduleTagWork(kFetchTags); },
        Qt::DirectConnection);
    connect(
        this, &VantorraConnectingQmlLogic::updateTagContainersSignal, this, [this] { ScheduleTagWork(kUpdateTags); },
        Qt::DirectConnection);

    // The slots are connected by now, so an early callback finds them. Each failure from here on
    // undoes the earlier steps itself: m_initialized is still false, and StopUsingTheClientLayer
    // would skip the removal.
    RESULT r = m_clientLayer->AddNotify(this);
    if (Failed(r)) {
        return r;
    }
    r = m_clientLayer->AddDiscoveryNotification(this);
    if (Failed(r)) {
        m_clientLayer->RemoveNotify(this);
        return r;
    }
    m_discoveryTimer.start();
    r = m_clientLayer->StartDiscoveryListening();
    if (Failed(r)) {
        m_discoveryTimer.stop();
        m_clientLayer->RemoveDiscoveryNotification(this);
        m_clientLayer->RemoveNotify(this);
        return r;
    }
    std::vector<AppliedTag_t> tags;
    m_clientLayer->GetAppliedTags(&tags);
    if (!tags.empty()) {
        initializeAppliedTags(tags);
    }
    m_initialized = true;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Calls the given getter on the text model, so it works only between Initialize, which attaches
// the model, and the end of the destructor.
QString VantorraConnectingQmlLogic::Text(RESULT (TextModel::*getter)(std::string&))
{
    std::string text;
    (m_textModel.Get()->*getter)(text);
    return QString::fromStdString(text);
}

QQmlListProperty<DisplayInfoQStruct> VantorraConnectingQmlLogic::getDiscoveredList()
{
    THREAD_CHECK(m_guiThread);
    // QML gets a pointer to the live vector, not a copy. Which vector that is gets decided at each
    // read, by whether a search is active.
    std::vector<DisplayInfoQStruct*>* shown = m_searchString.isEmpty() ? &m_displayList : &m_searchFilteredList;
    return QQmlListProperty<DisplayInfoQStruct>(this, shown, &VantorraConnectingQmlLogic::countItemsDisplays,
                                                &VantorraConnectingQmlLogic::atItemsDisplays);
}

int VantorraConnectingQmlLogic::countItemsDisplays(QQmlListProperty<DisplayInfoQStruct>* list)
{
    return static_cast<int>(static_cast<std::vector<DisplayInfoQStruct*>*>(list->data)->size());
}

DisplayInfoQStruct* VantorraConnectingQmlLogic::atItemsDisplays(QQmlListProperty<DisplayInfoQStruct>* list, int index)
{
    const std::vector<DisplayInfoQStruct*>& items = *static_cast<std::vector<DisplayInfoQStruct*>*>(list->data);
    const int count = static_cast<int>(items.size());
    // Valid indexes run from 0 to count - 1; for two items, -1 and 2 are logged and give null.
    if (index < 0 || index >= count) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Error accessing DisplayInfoQStruct out of bounds, %d of %d", index, count);
        return nullptr;
    }
    return items[static_cast<size_t>(index)];
}

int VantorraConnectingQmlLogic::getAllDisplaysCount()
{
    return m_clientLayer->GetDiscoveredCount();
}

void VantorraConnectingQmlLogic::FetchLists(std::vector<DiscoveredDisplay>* discovered,
                                            std::vector<DisplayInformation>* recent)
{
    m_clientLayer->GetDiscoveredDisplays(discovered);
    // The count is stored with each fetch made here, but its change signal comes from
    // rebuildDisplayList.
    m_filteredDisplaysCount = static_cast<int>(discovered->size());
    m_clientLayer->GetMRUDisplays(recent);
}

VantorraConnectingQmlLogic::IndexedLists VantorraConnectingQmlLogic::FetchIndexedLists()
{
    IndexedLists lists;
    FetchLists(&lists.discovered, &lists.recent);
    lists.discoveredById = IndexRecords(lists.discovered);
    lists.recentById = IndexRecords(lists.recent);
    // The indexes point into the lists' own storage. Moving the vectors keeps that storage,
    // whereas a copy of this struct would have indexes into the original's records.
    return lists;
}

DisplayInfoQStruct* VantorraConnectingQmlLogic::FindListed(const QString& displayId) const
{
    const auto it = std::find_if(m_displayList.begin(), m_displayList.end(),
                                 [&](const DisplayInfoQStruct* item) { return item->displayId == displayId; });
    return it == m_displayList.end() ? nullptr : *it;
}

// A snapshot keyed by id: callers that add or drop items while using it have to update it
// themselves. For a repeated id the first item is kept.
std::unordered_map<QString, DisplayInfoQStruct*> VantorraConnectingQmlLogic::ListedById() const
{
    std::unordered_map<QString, DisplayInfoQStruct*> listed;
    for (DisplayInfoQStruct* item : m_displayList) {
        listed.emplace(item->displayId, item);
    }
    return listed;
}

void VantorraConnectingQmlLogic::OnTimer()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    {
        // A recent display is listed once its probe has answered, which may
        // be after the first tick: each one new since the last tick is
        // announced. Their found slots run after this tick, as discovery
        // events do.
        std::vector<DisplayInformation> recent;
        m_clientLayer->GetMRUDisplays(&recent);
        std::unordered_set<QString> announced;
        for (const DisplayInformation& record : recent) {
            const QString id = IdText(record.id);
            announced.insert(id);
            // Compares with the ids of the previous tick. If those were A and B and now B and C
            // are recent, only C is announced. The swap below then forgets A, so A is announced
            // again should it come back.
            if (m_announcedRecent.count(id) == 0) {
                QMetaObject::invokeMethod(
                    this, [this, id] { emit systemFoundSig(id); }, Qt::QueuedConnection);
            }
        }
        m_announcedRecent.swap(announced);
    }
    // ApplyFound sets this, so the tick after a find passes without a rebuild and finds in quick
    // succession are taken together. The list stays dirty, and the first tick with no find since
    // the one before does the work.
    if (m_skipNextRebuild) {
        m_skipNextRebuild = false;
        return;
    }
    if (m_listDirty) {
        std::vector<DiscoveredDisplay> discovered;
        std::vector<DisplayInformation> recent;
        FetchLists(&discovered, &recent);
        rebuildDisplayList(discovered, recent, false);
        m_listDirty = false;
        ApplyTagsEnabledRule();
    }
    FUNCTION_GUARD_END
}

// Orders the items already listed: recent ones first, in the order of their records, then the
// others by name. It makes no items, so a record whose id is not listed is passed over until
// ApplyFound adds one. Items that no record claims are dropped.
void VantorraConnectingQmlLogic::rebuildDisplayList(const std::vector<DiscoveredDisplay>& discovered,
                                                    const std::vector<DisplayInformation>& recent, bool announceAlways)
{
    THREAD_CHECK(m_guiThread);
    const QString recentText = Text(&TextModel::GetRecentlyUsedText);
    const QString aroundText = Text(&TextModel::GetDisplaysAroundYouText);

    // The first listed item of each id.
    std::unordered_map<std::string, DisplayInfoQStruct*> listed;
    listed.reserve(m_displayList.size());
    for (DisplayInfoQStruct* item : m_displayList) {
        listed.emplace(item->displayId.toStdString(), item);
    }
    std::vector<DisplayInfoQStruct*> rebuilt;
    rebuilt.reserve(m_displayList.size());
    bool sectionChanged = false;
    auto take = [&](const UUID& id, const QString& section) {
        const auto it = listed.find(id.ToString());
        if (it == listed.end() || it->second == nullptr) {
            return;
        }
        // The section is written without a typeChanged signal. The flag has the whole list
        // announced instead, since rows now belong under other headers.
        sectionChanged = sectionChanged || it->second->displayType != section;
        it->second->displayType = section;
        rebuilt.push_back(it->second);
        // Marks the item as used, so a display in both lists appears once, under the recent ones.
        // With A recent and A and B discovered, the result is A, then B.
        it->second = nullptr;
    };
    for (const DisplayInformation& record : recent) {
        take(record.id, recentText);
    }
    const size_t aroundBegin = rebuilt.size();
    for (const DiscoveredDisplay& record : discovered) {
        take(record.id, aroundText);
    }
    // Only the part after the recent items is sorted. With two recent items the sort starts at
    // index 2; "alpha" comes before "Beta", as case is ignored.
    std::sort(rebuilt.begin() + static_cast<std::ptrdiff_t>(aroundBegin), rebuilt.end(),
              [](const DisplayInfoQStruct* a, const DisplayInfoQStruct* b) {
                  return QString::compare(a->displayName, b->displayName, Qt::CaseInsensitive) < 0;
              });

    emit filteredDisplaysCountChanged();

    std::vector<DisplayInfoQStruct*> dropped;
    if (rebuilt != m_displayList) {
        for (DisplayInfoQStruct* item : m_displayList) {
            // An item that was taken has a null entry by now, so a match means that no record
            // claimed it.
            if (listed[item->displayId.toStdString()] == item) {
                dropped.push_back(item);
            }
        }
        m_displayList.swap(rebuilt);
    }
    // A list the view already shows is not handed to it again: the view
    // would build every row and section header anew, and the Clear button
    // in a header lost the keys to the row below it.
    PublishList(announceAlways || sectionChanged || m_displayList != m_announcedList);
    // QML may still hold them until it has handled the change.
    for (DisplayInfoQStruct* item : dropped) {
        item->deleteLater();
    }
    ApplyTagsEnabledRule();
}

void VantorraConnectingQmlLogic::PublishList(bool announce)
{
    // The filtered list is worked out anew from the full list on each call, so it keeps no pointer
    // to an item that has left the full list.
    if (!m_searchString.isEmpty()) {
        std::vector<DisplayInfoQStruct*> matching;
        for (DisplayInfoQStruct* item : m_displayList) {
            if (item->displayName.contains(m_searchString, Qt::CaseInsensitive)) {
                matching.push_back(item);
            }
        }
        // During a search the view shows this list, so a change in the matches is announced even
        // if the caller asked for none.
        if (matching != m_searchFilteredList) {
            m_searchFilteredList.swap(matching);
            announce = true;
        }
    } else {
        m_searchFilteredList.clear();
    }
    if (announce) {
        // Remembers the items and order last announced; rebuildDisplayList compares against it to
        // spare the view a needless reset.
        m_announcedList = m_displayList;
        emit discoveredChanged();
    }
}

void VantorraConnectingQmlLogic::ApplyTagsEnabledRule()
{
    // Applied tags count as well, so the tab stays enabled under a filter even if no tags are
    // discovered. The display count must exceed the limit, not just reach it.
    const bool enabled =
        !m_discoveredTagList.empty() || !m_appliedTagList.empty() || m_displayList.size() > kTagsTabDisplayCount;
    if (enabled != m_tagsEnabled) {
        m_tagsEnabled = enabled;
        emit tagsEnabledChanged();
    }
}

// Makes a fetch of its own for one id. RunDisplayEvents and refreshDiscovery share one fetch among
// many ids and call ApplyFound directly.
void VantorraConnectingQmlLogic::systemFoundSlot(QString displayId)
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    std::vector<DiscoveredDisplay> discovered;
    std::vector<DisplayInformation> recent;
    FetchLists(&discovered, &recent);
    const UUID id(displayId.toStdString());
    ApplyFound(displayId, FindRecord(discovered, id), FindRecord(recent, id), FindListed(displayId));
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::ApplyFound(const QString& displayId, const DiscoveredDisplay* discovered,
                                            const DisplayInformation* recent, DisplayInfoQStruct* listed)
{
    m_skipNextRebuild = true;
    // Gathers the fields before anything listed is touched. Discovery supplies the live state; a
    // recent record then overrides the section, and gives the name only if discovery had no
    // record.
    DisplayInfoQStruct found;
    if (discovered != nullptr) {
        found.displayId = displayId;
        found.displayName = QString::fromStdString(discovered->name);
        found.displayType = Text(&TextModel::GetDisplaysAroundYouText);
        found.displayLocked = discovered->locked;
        found.displayUserCount = discovered->userCount;
        found.displayOnline = true;
    }
    if (recent != nullptr) {
        found.displayType = Text(&TextModel::GetRecentlyUsedText);
        if (found.displayId.isEmpty()) {
            found.displayId = displayId;
            found.displayName = QString::fromStdString(recent->name);
        }
    }
    // In neither list, for instance because the display went away before the event was handled:
    // nothing is added, and a listed item stays as it is.
    if (found.displayId.isEmpty()) {
        return;
    }
    if (listed != nullptr) {
        listed->displayLocked = found.displayLocked;
        listed->displayName = found.displayName;
        listed->displayOnline = found.displayOnline;
        listed->displayType = found.displayType;
        listed->displayUserCount = found.displayUserCount;
        // The item is updated in place and keeps its row, even if its section changed; only a
        // rebuild moves it.
        emit listed->lockedChanged();
        emit listed->nameChanged();
        emit listed->onlineChanged();
        emit listed->typeChanged();
        emit listed->userCountChanged();
        return;
    }
    auto* item = new DisplayInfoQStruct(this);
    // QML gets these objects through the list property. Their deletion is decided by this class
    // alone, so the JavaScript garbage collector must leave them be.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->displayId = found.displayId;
    item->displayName = found.displayName;
    item->displayType = found.displayType;
    item->displayLocked = found.displayLocked;
    item->displayUserCount = found.displayUserCount;
    item->displayOnline = found.displayOnline;
    // Shown by the next rebuild.
    m_displayList.push_back(item);
    // Without this the next tick would not rebuild, and the new item would stay unannounced.
    m_listDirty = true;
}

void VantorraConnectingQmlLogic::systemLostSlot(QString displayId)
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    const auto it = std::find_if(m_displayList.begin(), m_displayList.end(),
                                 [&](const DisplayInfoQStruct* item) { return item->displayId == displayId; });
    if (it == m_displayList.end()) {
        return;
    }
    DisplayInfoQStruct* item = *it;
    m_displayList.erase(it);
    // The item is out of the full list, and this call takes it out of the filtered one and tells
    // the view. Only then is its deletion asked for.
    PublishList(true);
    item->deleteLater();
    m_listDirty = true;
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::systemChangedSlot(QString displayId)
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    std::vector<DiscoveredDisplay> discovered;
    std::vector<DisplayInformation> recent;
    FetchLists(&discovered, &recent);
    const UUID id(displayId.toStdString());
    // A display known only from the recent list has no live fields to compare, so just the rebuild
    // below runs for it.
    if (const DiscoveredDisplay* record = FindRecord(discovered, id)) {
        ApplyChanged(displayId, *record, FindRecord(recent, id) != nullptr);
    }
    rebuildDisplayList(discovered, recent, false);
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::ApplyChanged(const QString& displayId, const DiscoveredDisplay& record, bool recent)
{
    const QString name = QString::fromStdString(record.name);
    const QString section = Text(recent ? &TextModel::GetRecentlyUsedText : &TextModel::GetDisplaysAroundYouText);
    for (DisplayInfoQStruct* item : m_displayList) {
        if (item->displayId != displayId) {
            continue;
        }
        // One change per event; a later event brings the rest.
        if (item->displayName != name) {
            item->displayName = name;
            emit item->nameChanged();
        } else if (item->displayLocked != record.locked) {
            // If both name and lock state differ, this event takes the name only, and the lock
            // state waits for the next one.
            item->displayLocked = record.locked;
            emit item->lockedChanged();
        } else if (item->displayUserCount != record.userCount) {
            item->displayUserCount = record.userCount;
            emit item->userCountChanged();
        }
        // Apart from the chain above, so a move to another section is applied together with a
        // name, lock or user count change.
        if (item->displayType != section) {
            item->displayType = section;
            emit item->typeChanged();
        }
    }
}

void VantorraConnectingQmlLogic::refreshDiscovery()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    // One fetch and one index for all of them: each is what the found slot
    // does for its id.
    const IndexedLists lists = FetchIndexedLists();
    std::unordered_map<QString, DisplayInfoQStruct*> listed = ListedById();
    auto found = [&](const QString& id) {
        DisplayInfoQStruct* item = Lookup(listed, id);
        // ApplyFound does not say whether it added an item, so growth of the list tells. The new
        // item goes into the map, and a repeated id then updates it instead of listing it twice.
        const size_t before = m_displayList.size();
        ApplyFound(id, Lookup(lists.discoveredById, id), Lookup(lists.recentById, id), item);
        if (m_displayList.size() != before) {
            listed.emplace(id, m_displayList.back());
        }
    };
    for (const DisplayInformation& record : lists.recent) {
        found(IdText(record.id));
    }
    // Recent displays were all applied above, listed or not. Of the discovered ones, only those
    // without an item are applied here.
    std::vector<QString> unlisted;
    for (const DiscoveredDisplay& record : lists.discovered) {
        QString id = IdText(record.id);
        if (listed.count(id) == 0) {
            unlisted.push_back(std::move(id));
        }
    }
    for (const QString& id : unlisted) {
        found(id);
    }
    // A filter or count change that leaves the same rows in the same
    // sections is not handed to the view again: it would build every row
    // anew. The rows' own fields have told their changes above.
    rebuildDisplayList(lists.discovered, lists.recent, false);
    ApplyTagsEnabledRule();
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::setDiscSearchStr(QString aSearchStr)
{
    THREAD_CHECK(m_guiThread);
    m_searchString = aSearchStr;
    // Announced even when the matches are the same: a search that starts or ends switches the
    // vector getDiscoveredList hands out, and QML has to read it again.
    PublishList(true);
}

void VantorraConnectingQmlLogic::OnSystemFound(const UUID& displayId)
{
    PostDisplayEvent(displayId, DisplayEvent::Found);
}

void VantorraConnectingQmlLogic::OnSystemLost(const UUID& displayId)
{
    PostDisplayEvent(displayId, DisplayEvent::Lost);
}

void VantorraConnectingQmlLogic::OnSystemChanged(const UUID& displayId)
{
    PostDisplayEvent(displayId, DisplayEvent::Changed);
}

void VantorraConnectingQmlLogic::OnTagsChanged(std::vector<IDiscovery::Tag> added, std::vector<IDiscovery::Tag> removed)
{
    // Added or removed tags need a new fetch; with neither, only the containers are brought up to
    // date. Both signals are connected directly and merely schedule the work.
    if (!added.empty() || !removed.empty()) {
        emit fetchDiscoveredTagsSignal();
    } else {
        emit updateTagContainersSignal();
    }
}

void VantorraConnectingQmlLogic::PostDisplayEvent(const UUID& displayId, DisplayEvent event)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // After an overflow, single events are no longer recorded until the posted run, which
        // looks at every display anyway.
        if (!m_pendingOverflow) {
            const QString id = IdText(displayId);
            // Maps the id to its place in the batch, so each id has one entry. For a known id the
            // insertion fails and yields the old place, and the newer event replaces the older:
            // found then lost leaves lost, lost then found leaves found. Found then changed stays
            // found.
            const auto placed = m_pendingIndex.emplace(id, m_pendingEvents.size());
            if (!placed.second) {
                DisplayEvent& kept = m_pendingEvents[placed.first->second].second;
                // A found event already takes every field a change would.
                if (kept != DisplayEvent::Found || event != DisplayEvent::Changed) {
                    kept = event;
                }
            } else if (m_pendingEvents.size() < kMaxPendingDisplayEvents) {
                m_pendingEvents.emplace_back(id, event);
            } else {
                // The batch is full and this id is new. The single events are given up, and the
                // flag makes the run compare the whole list with a fresh fetch. Events for ids
                // already in a full batch still merge without an overflow.
                m_pendingOverflow = true;
                m_pendingEvents.clear();
                m_pendingIndex.clear();
            }
        }
        // At most one run is queued at a time. RunDisplayEvents clears the flag under the same
        // lock in which it takes the batch, so an event arriving after that posts a new run and
        // none is left behind.
        post = !m_displayEventsPosted;
        m_displayEventsPosted = true;
    }
    if (post) {
        QMetaObject::invokeMethod(
            this, [this] { RunDisplayEvents(); }, Qt::QueuedConnection);
    }
}

void VantorraConnectingQmlLogic::RunDisplayEvents()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    std::vector<std::pair<QString, DisplayEvent>> events;
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // The whole batch is taken and the lock let go before the fetch, so callbacks are not held
        // up while the list is worked on.
        events.swap(m_pendingEvents);
        m_pendingIndex.clear();
        std::swap(overflow, m_pendingOverflow);
        m_displayEventsPosted = false;
    }
    // One fetch for all of them; each event then does what its slot does.
    // Lost events need no records: a table of tagged displays expiring at
    // once copied the whole table for each of its batches. Under a tag
    // filter the fetch stays, as it keeps the filtered count shown beside
    // the total exact; it copies only the matching displays.
    const bool needRecords = overflow || !m_appliedTagList.empty() ||
                             std::any_of(events.begin(), events.end(),
                                         [](const auto& pending) { return pending.second != DisplayEvent::Lost; });
    // Has to live to the end of the method, as the indexes point into it. When left empty it is
    // not read: only lost events are present then, and they need just the listed items.
    const IndexedLists lists = needRecords ? FetchIndexedLists() : IndexedLists();
    std::unordered_map<QString, DisplayInfoQStruct*> listed = ListedById();
    if (overflow) {
        // Too many to tell apart: every display as the discovery has it now.
        for (const DisplayInformation& record : lists.recent) {
            events.emplace_back(IdText(record.id), DisplayEvent::Found);
        }
        for (const DiscoveredDisplay& record : lists.discovered) {
            events.emplace_back(IdText(record.id), DisplayEvent::Found);
        }
        for (const auto& item : listed) {
            // What is listed but in neither list has gone. With A and B listed and B and C
            // discovered, the events become found B, found C and lost A.
            if (lists.discoveredById.count(item.first) == 0 && lists.recentById.count(item.first) == 0) {
                events.emplace_back(item.first, DisplayEvent::Lost);
            }
        }
    }
    std::vector<DisplayInfoQStruct*> gone;
    bool changed = false;
    for (const auto& pending : events) {
        const QString& id = pending.first;
        DisplayInfoQStruct* item = Lookup(listed, id);
        switch (pending.second) {
        case DisplayEvent::Found: {
            const size_t before = m_displayList.size();
            ApplyFound(id, Lookup(lists.discoveredById, id), Lookup(lists.recentById, id), item);
            if (m_displayList.size() != before) {
                // After an overflow one id can come twice, from the recent and the discovered
                // records. The second event must update this item rather than append another.
                listed[id] = m_displayList.back();
            }
            break;
        }
        case DisplayEvent::Lost:
            if (item != nullptr) {
                // Only collected here and taken off the list in one pass below. The erased entry
                // keeps the id from yielding this item again.
                listed.erase(id);
                gone.push_back(item);
            }
            break;
        case DisplayEvent::Changed:
            if (const DiscoveredDisplay* record = Lookup(lists.discoveredById, id)) {
                ApplyChanged(id, *record, lists.recentById.count(id) != 0);
            }
            changed = true;
            break;
        }
    }
    if (!gone.empty()) {
        // A set makes the removal one pass over the list, however many displays were lost, and the
        // view is told once for all of them.
        const std::unordered_set<DisplayInfoQStruct*> goneSet(gone.begin(), gone.end());
        m_displayList.erase(std::remove_if(m_displayList.begin(), m_displayList.end(),
                                           [&](DisplayInfoQStruct* item) { return goneSet.count(item) != 0; }),
                            m_displayList.end());
        PublishList(true);
        for (DisplayInfoQStruct* item : gone) {
            item->deleteLater();
        }
        m_listDirty = true;
    }
    if (changed) {
        // One rebuild serves all changed events of the batch. Found events alone do not cause it;
        // they leave the ordering to a later tick.
        rebuildDisplayList(lists.discovered, lists.recent, false);
    }
    // Sent after each run, since getAllDisplaysCount asks the client layer for the total anew.
    emit allDisplaysCountChanged();
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::ScheduleTagWork(unsigned work)
{
    // fetch_or returns the bits from before, so only the request that finds none pending posts a
    // run. A fetch and an update asked for in a row lead to one run with both bits set.
    if (m_pendingTagWork.fetch_or(work) == 0) {
        QMetaObject::invokeMethod(
            this, [this] { RunTagWork(); }, Qt::QueuedConnection);
    }
}

void VantorraConnectingQmlLogic::RunTagWork()
{
    THREAD_CHECK(m_guiThread);
    // A full table carries some hundred thousand tags, and each pass sorts
    // them all: a table expiring at once asked for a pass per sweep batch,
    // and two in a row kept the window from its events for 100 ms. After a
    // pass the next waits as long as that one took, so the event loop always
    // runs in between and tag work has at most half the thread. The work
    // stays pending meanwhile, so no new request posts another run.
    const qint64 start = m_tagWorkClock.elapsed();
    if (start < m_tagWorkNotBeforeMs) {
        // An active timer already stands for the pending work; starting it again is not needed.
        if (!m_tagWorkTimer.isActive()) {
            m_tagWorkTimer.start(static_cast<int>(m_tagWorkNotBeforeMs - start));
        }
        return;
    }
    // Taken before the work starts, so a request made during the pass finds no bits set and posts
    // a new run instead of being lost.
    const unsigned work = m_pendingTagWork.exchange(0);
    if ((work & kFetchTags) != 0) {
        fetchDiscoveredTags();
    }
    if ((work & kUpdateTags) != 0) {
        updateTagContainers();
    }
    const qint64 end = m_tagWorkClock.elapsed();
    // A pass from 1000 to 1040 ms sets this to 1080. A run that comes at 1050 then starts the
    // timer for 30 ms and returns.
    m_tagWorkNotBeforeMs = end + (end - start);
}

void VantorraConnectingQmlLogic::OnConnectedToDisplay(std::string displayName)
{
    const QString name = QString::fromStdString(displayName);
    // The name is copied into the call, which runs later on this object's thread. With this object
    // as context, Qt drops the call if the object is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, name] { emit connectedToDisplay(name); }, Qt::QueuedConnection);
}

void VantorraConnectingQmlLogic::OnConnectionRequestDenied(const UUID&)
{
    // A denied request is reported as a canceled attempt, with a fixed text in place of the
    // display's id.
    QMetaObject::invokeMethod(
        this, [this] { emit connectionAttemptCanceled(QStringLiteral("Host")); }, Qt::QueuedConnection);
}

void VantorraConnectingQmlLogic::OnDisconnectedByUser(std::string name)
{
    const QString text = QString::fromStdString(name);
    QMetaObject::invokeMethod(
        this, [this, text] { emit disconnectedByUser(text); }, Qt::QueuedConnection);
}

void VantorraConnectingQmlLogic::OnDisconnectedFromDisplay()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared during a quit as well, before the early return.
            m_target.ipv4Address = 0;
            if (m_quitStarted) {
                return;
            }
            emit disconnectedFromDisplay();
            // Brings the list up to date at once instead of waiting for events. The tags are a
            // separate piece of work and only get scheduled below.
            refreshDiscovery();
            emit fetchDiscoveredTagsSignal();
        },
        Qt::QueuedConnection);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
