#include "VantorraConnectingQmlLogic.h"

#include "ClientLayerConnecting.h"
#include "FunctionGuard.h"
#include "LogLevels.h"
#include "LogRecord.h"

#include <QMetaObject>
#include <QQmlEngine>

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Guards the process-wide instance pointer.
std::mutex g_instanceLock;
VantorraConnectingQmlLogic* g_instance = nullptr;

QString IdText(const UUID& id)
{
    return QString::fromStdString(id.ToString());
}

template <class Record>
const Record* FindRecord(const std::vector<Record>& records, const QString& displayId)
{
    for (const Record& record : records) {
        if (IdText(record.id) == displayId) {
            return &record;
        }
    }
    return nullptr;
}

}  // namespace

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
        std::swap(instance, g_instance);
    }
    if (instance != nullptr) {
        instance->Release();
    }
}

VantorraConnectingQmlLogic::VantorraConnectingQmlLogic(std::unique_ptr<IConnectingClientLayer> clientLayer)
    : m_clientLayer(std::move(clientLayer))
{
    m_guiThread.Bind();
    m_discoveryTimer.setParent(this);
    m_discoveryTimer.setInterval(kRefreshPeriodMs);
    connect(&m_discoveryTimer, &QTimer::timeout, this, &VantorraConnectingQmlLogic::OnTimer);
    // One call at a time, in order: a cancel or a disconnect never overtakes
    // the fetch or connect it follows.
    m_pool.setMaxThreadCount(1);
}

VantorraConnectingQmlLogic::~VantorraConnectingQmlLogic()
{
    THREAD_CHECK(m_guiThread);
    if (m_initialized) {
        m_clientLayer->RemoveNotify(this);
        m_clientLayer->RemoveDiscoveryNotification(this);
        m_clientLayer->StopDiscoveryListening();
    }
    m_discoveryTimer.stop();
    std::vector<DisplayInfoQStruct*> items;
    items.swap(m_displayList);
    m_searchFilteredList.clear();
    emit discoveredChanged();
    qDeleteAll(items);
    StopUpgrade();
    // A call still running holds the client layer: drop what it waits for,
    // then wait for it.
    m_pool.clear();
    if (m_pool.activeThreadCount() > 0) {
        m_clientLayer->CancelConnection();
    }
    m_pool.waitForDone();
    m_textModel.Reset();
}

RESULT VantorraConnectingQmlLogic::Initialize()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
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
    connect(this, &VantorraConnectingQmlLogic::fetchDiscoveredTagsSignal, this,
            &VantorraConnectingQmlLogic::fetchDiscoveredTags);
    connect(this, &VantorraConnectingQmlLogic::updateTagContainersSignal, this,
            &VantorraConnectingQmlLogic::updateTagContainers);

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

QString VantorraConnectingQmlLogic::Text(RESULT (TextModel::*getter)(std::string&))
{
    std::string text;
    (m_textModel.Get()->*getter)(text);
    return QString::fromStdString(text);
}

QQmlListProperty<DisplayInfoQStruct> VantorraConnectingQmlLogic::getDiscoveredList()
{
    THREAD_CHECK(m_guiThread);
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
    m_filteredDisplaysCount = static_cast<int>(discovered->size());
    m_clientLayer->GetMRUDisplays(recent);
}

DisplayInfoQStruct* VantorraConnectingQmlLogic::FindListed(const QString& displayId) const
{
    const auto it = std::find_if(m_displayList.begin(), m_displayList.end(),
                                 [&](const DisplayInfoQStruct* item) { return item->displayId == displayId; });
    return it == m_displayList.end() ? nullptr : *it;
}

void VantorraConnectingQmlLogic::OnTimer()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    if (m_mruAnnouncePending) {
        std::vector<DisplayInformation> recent;
        m_clientLayer->GetMRUDisplays(&recent);
        // Their found slots run after this tick, as discovery events do.
        for (const DisplayInformation& record : recent) {
            const QString id = IdText(record.id);
            QMetaObject::invokeMethod(
                this, [this, id] { emit systemFoundSig(id); }, Qt::QueuedConnection);
        }
        m_mruAnnouncePending = false;
    }
    if (m_skipNextRebuild) {
        m_skipNextRebuild = false;
        return;
    }
    if (m_listDirty) {
        std::vector<DiscoveredDisplay> discovered;
        std::vector<DisplayInformation> recent;
        FetchLists(&discovered, &recent);
        rebuildDisplayList(discovered, recent, true);
        m_listDirty = false;
        ApplyTagsEnabledRule();
    }
    FUNCTION_GUARD_END
}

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
    auto take = [&](const UUID& id, const QString& section) {
        const auto it = listed.find(id.ToString());
        if (it == listed.end() || it->second == nullptr) {
            return;
        }
        it->second->displayType = section;
        rebuilt.push_back(it->second);
        it->second = nullptr;
    };
    for (const DisplayInformation& record : recent) {
        take(record.id, recentText);
    }
    const size_t aroundBegin = rebuilt.size();
    for (const DiscoveredDisplay& record : discovered) {
        take(record.id, aroundText);
    }
    std::sort(rebuilt.begin() + static_cast<std::ptrdiff_t>(aroundBegin), rebuilt.end(),
              [](const DisplayInfoQStruct* a, const DisplayInfoQStruct* b) {
                  return QString::compare(a->displayName, b->displayName, Qt::CaseInsensitive) < 0;
              });

    emit filteredDisplaysCountChanged();

    if (rebuilt == m_displayList) {
        PublishList(announceAlways);
    } else {
        std::vector<DisplayInfoQStruct*> dropped;
        for (DisplayInfoQStruct* item : m_displayList) {
            if (listed[item->displayId.toStdString()] == item) {
                dropped.push_back(item);
            }
        }
        m_displayList.swap(rebuilt);
        PublishList(true);
        // QML may still hold them until it has handled the change.
        for (DisplayInfoQStruct* item : dropped) {
            item->deleteLater();
        }
    }
    ApplyTagsEnabledRule();
}

void VantorraConnectingQmlLogic::PublishList(bool announce)
{
    if (!m_searchString.isEmpty()) {
        std::vector<DisplayInfoQStruct*> matching;
        for (DisplayInfoQStruct* item : m_displayList) {
            if (item->displayName.contains(m_searchString, Qt::CaseInsensitive)) {
                matching.push_back(item);
            }
        }
        if (matching != m_searchFilteredList) {
            m_searchFilteredList.swap(matching);
            announce = true;
        }
    } else {
        m_searchFilteredList.clear();
    }
    if (announce) {
        emit discoveredChanged();
    }
}

void VantorraConnectingQmlLogic::ApplyTagsEnabledRule()
{
    const bool enabled =
        !m_discoveredTagList.empty() || !m_appliedTagList.empty() || m_displayList.size() > kTagsTabDisplayCount;
    if (enabled != m_tagsEnabled) {
        m_tagsEnabled = enabled;
        emit tagsEnabledChanged();
    }
}

void VantorraConnectingQmlLogic::systemFoundSlot(QString displayId)
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    const QString recentText = Text(&TextModel::GetRecentlyUsedText);
    const QString aroundText = Text(&TextModel::GetDisplaysAroundYouText);
    m_skipNextRebuild = true;
    std::vector<DiscoveredDisplay> discovered;
    std::vector<DisplayInformation> recent;
    FetchLists(&discovered, &recent);

    DisplayInfoQStruct found;
    if (const DiscoveredDisplay* record = FindRecord(discovered, displayId)) {
        found.displayId = displayId;
        found.displayName = QString::fromStdString(record->name);
        found.displayType = aroundText;
        found.displayLocked = record->locked;
        found.displayUserCount = record->userCount;
        found.displayOnline = true;
    }
    if (const DisplayInformation* record = FindRecord(recent, displayId)) {
        found.displayType = recentText;
        if (found.displayId.isEmpty()) {
            found.displayId = displayId;
            found.displayName = QString::fromStdString(record->name);
        }
    }
    if (found.displayId.isEmpty()) {
        return;
    }
    if (DisplayInfoQStruct* item = FindListed(displayId)) {
        item->displayLocked = found.displayLocked;
        item->displayName = found.displayName;
        item->displayOnline = found.displayOnline;
        item->displayType = found.displayType;
        item->displayUserCount = found.displayUserCount;
        emit item->lockedChanged();
        emit item->nameChanged();
        emit item->onlineChanged();
        emit item->typeChanged();
        emit item->userCountChanged();
        return;
    }
    auto* item = new DisplayInfoQStruct(this);
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->displayId = found.displayId;
    item->displayName = found.displayName;
    item->displayType = found.displayType;
    item->displayLocked = found.displayLocked;
    item->displayUserCount = found.displayUserCount;
    item->displayOnline = found.displayOnline;
    // Shown by the next rebuild.
    m_displayList.push_back(item);
    m_listDirty = true;
    FUNCTION_GUARD_END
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
    PublishList(true);
    item->deleteLater();
    m_listDirty = true;
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::systemChangedSlot(QString displayId)
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    const QString recentText = Text(&TextModel::GetRecentlyUsedText);
    const QString aroundText = Text(&TextModel::GetDisplaysAroundYouText);
    std::vector<DiscoveredDisplay> discovered;
    std::vector<DisplayInformation> recent;
    FetchLists(&discovered, &recent);
    if (const DiscoveredDisplay* record = FindRecord(discovered, displayId)) {
        const QString name = QString::fromStdString(record->name);
        const QString section = FindRecord(recent, displayId) != nullptr ? recentText : aroundText;
        for (DisplayInfoQStruct* item : m_displayList) {
            if (item->displayId != displayId) {
                continue;
            }
            // One change per event; a later event brings the rest.
            if (item->displayName != name) {
                item->displayName = name;
                emit item->nameChanged();
            } else if (item->displayLocked != record->locked) {
                item->displayLocked = record->locked;
                emit item->lockedChanged();
            } else if (item->displayUserCount != record->userCount) {
                item->displayUserCount = record->userCount;
                emit item->userCountChanged();
            }
            if (item->displayType != section) {
                item->displayType = section;
                emit item->typeChanged();
            }
        }
    }
    rebuildDisplayList(discovered, recent, false);
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::refreshDiscovery()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    std::vector<DiscoveredDisplay> discovered;
    std::vector<DisplayInformation> recent;
    FetchLists(&discovered, &recent);
    for (const DisplayInformation& record : recent) {
        emit systemFoundSig(IdText(record.id));
    }
    std::set<QString> listed;
    for (const DisplayInfoQStruct* item : m_displayList) {
        listed.insert(item->displayId);
    }
    std::vector<QString> unlisted;
    for (const DiscoveredDisplay& record : discovered) {
        const QString id = IdText(record.id);
        if (listed.count(id) == 0) {
            unlisted.push_back(id);
        }
    }
    for (const QString& id : unlisted) {
        emit systemFoundSig(id);
    }
    rebuildDisplayList(discovered, recent, true);
    ApplyTagsEnabledRule();
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::setDiscSearchStr(QString aSearchStr)
{
    THREAD_CHECK(m_guiThread);
    m_searchString = aSearchStr;
    PublishList(true);
}

void VantorraConnectingQmlLogic::OnSystemFound(const UUID& displayId)
{
    const QString id = IdText(displayId);
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            emit systemFoundSig(id);
            emit allDisplaysCountChanged();
        },
        Qt::QueuedConnection);
}

void VantorraConnectingQmlLogic::OnSystemLost(const UUID& displayId)
{
    const QString id = IdText(displayId);
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            emit systemLostSig(id);
            emit allDisplaysCountChanged();
        },
        Qt::QueuedConnection);
}

void VantorraConnectingQmlLogic::OnSystemChanged(const UUID& displayId)
{
    const QString id = IdText(displayId);
    QMetaObject::invokeMethod(
        this, [this, id] { emit systemChangedSig(id); }, Qt::QueuedConnection);
}

void VantorraConnectingQmlLogic::OnTagsChanged(std::vector<IDiscovery::Tag> added, std::vector<IDiscovery::Tag> removed)
{
    const bool listChanged = !added.empty() || !removed.empty();
    QMetaObject::invokeMethod(
        this,
        [this, listChanged] {
            if (listChanged) {
                emit fetchDiscoveredTagsSignal();
            } else {
                emit updateTagContainersSignal();
            }
        },
        Qt::QueuedConnection);
}

void VantorraConnectingQmlLogic::OnConnectedToDisplay(std::string displayName)
{
    const QString name = QString::fromStdString(displayName);
    QMetaObject::invokeMethod(
        this, [this, name] { emit connectedToDisplay(name); }, Qt::QueuedConnection);
}

void VantorraConnectingQmlLogic::OnConnectionRequestDenied(const UUID&)
{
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
            m_target.ipv4Address = 0;
            emit disconnectedFromDisplay();
            refreshDiscovery();
            emit fetchDiscoveredTagsSignal();
        },
        Qt::QueuedConnection);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
