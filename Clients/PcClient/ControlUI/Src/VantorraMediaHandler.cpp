#include "VantorraMediaHandler.h"

#include "Diagnostics.h"
#include "HeapReleaser.h"
#include "ItemEventRelay.h"
#include "MediaController.h"
#include "SessionGuard.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPointF>
#include <QSet>
#include <QThread>
#include <QVariant>

#include <cstdio>
#include <vector>

using tavrelo::vantorra::client::ItemEventRelay;
using tavrelo::vantorra::client::SessionGuard;

namespace {

void WriteLine(const char* text, const QString& id = QString())
{
    qCDebug(lcVantorraDiagnostics, "%s%s", text, id.toUtf8().constData());
}

// The first entry whose value is obj; end() when none.
template <class Map, class Match>
typename Map::iterator FindValue(Map& map, Match&& match)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (match(it.value())) {
            return it;
        }
    }
    return map.end();
}

// The event loop's time that deleting a session's items takes per turn: a
// frame's. An item takes about 0.1 ms to delete, so the 4,096 of the
// model's most go in about 25 turns.
constexpr qint64 kLeavingSliceMs = 16;
// A frame's time before the first slice: the frame that takes in the hidden
// holders costs about as much as a slice (thousands of items' nodes), and
// the two in one turn held the window twice as long.
constexpr int kFirstLeavingSliceDelayMs = 20;
// How often a loop nested in the one the items were let go of in looks
// whether it has ended.
constexpr int kNestedLoopRetryMs = 50;
// The script objects of the items deleted so far are collected after each
// this many, in a turn of their own. One collection after the last of the
// model's most posts swept the objects of all 4,096 at once (about 340 ms
// of the window's thread beside two busy loops on its cores), longer than a
// person sees as smooth. A collection marks what is still live and sweeps
// what went, and on a busy machine a post's sweep costs three to six times
// its mark (each emptied block of the script heap goes back to the system):
// the first share's collection is the longest, marking the other 3,968
// posts and sweeping 128. With shares of 512 it swept four times as many,
// and held the window some 100 ms longer beside the busy loops. The price:
// a session joined while they still go meets four times as many
// collections, each marking its new posts too.
constexpr int kLeavingItemsPerCollection = 128;

}  // namespace

VantorraMediaHandler::VantorraMediaHandler(QQuickItem* parent) : QQuickItem(parent)
{
    m_guiThread.Bind();
    m_leavingTimer.setSingleShot(true);
    connect(&m_leavingTimer, &QTimer::timeout, this, &VantorraMediaHandler::DeleteLeavingItems);
}

VantorraMediaHandler::~VantorraMediaHandler()
{
    // The items go with the scene: those let go of and, after a session
    // that ended as the program quit, those still registered.
    std::vector<QQuickItem*> registered;
    for (QQuickItem* item : m_media) {
        registered.push_back(item);
    }
    for (const StackEntry& entry : m_stacks) {
        registered.push_back(entry.stack);
    }
    for (QQuickItem* item : m_pending) {
        registered.push_back(item);
    }
    m_media.clear();
    m_stacks.clear();
    m_pending.clear();
    for (QQuickItem* item : registered) {
        disconnect(item, nullptr, this, nullptr);
        delete item;
    }
    for (const QPointer<QQuickItem>& item : m_leaving) {
        delete item.data();
    }
}

bool VantorraMediaHandler::OnGuiThread()
{
    return THREAD_CHECK(m_guiThread);
}

QQmlListProperty<QQuickItem> VantorraMediaHandler::allMediaItems()
{
    return QQmlListProperty<QQuickItem>(this, this, &VantorraMediaHandler::AppendItem, nullptr, nullptr, nullptr);
}

void VantorraMediaHandler::AppendItem(QQmlListProperty<QQuickItem>* list, QQuickItem* item)
{
    auto* self = static_cast<VantorraMediaHandler*>(list->data);
    if (item == nullptr || !self->OnGuiThread()) {
        return;
    }
    WriteLine("appended a media item ");
    item->setParentItem(self);
    self->m_appendedItems.append(item);
}

int VantorraMediaHandler::pendingMediaRequestsCount()
{
    return OnGuiThread() ? m_pending.size() : 0;
}

QQuickItem* VantorraMediaHandler::firstPendingRequest()
{
    return OnGuiThread() && !m_pending.isEmpty() ? m_pending.first() : nullptr;
}

QQuickItem* VantorraMediaHandler::getQmlItemFromId(QString itemId, bool isStack)
{
    if (!OnGuiThread()) {
        return nullptr;
    }
    if (isStack) {
        return m_stacks.value(itemId).stack;
    }
    QQuickItem* item = m_media.value(itemId, nullptr);
    return item != nullptr ? item : m_pending.value(itemId, nullptr);
}

QQuickItem* VantorraMediaHandler::getNthPendingRequest(int n)
{
    if (!OnGuiThread() || m_pending.isEmpty() || n >= m_pending.size()) {
        return nullptr;
    }
    return (m_pending.begin() + (n < 0 ? 0 : n)).value();
}

int VantorraMediaHandler::getUserMediaCount(QString userId)
{
    return OnGuiThread() ? m_userMediaCounts.value(userId, 0) : 0;
}

void VantorraMediaHandler::setUserMediaCount(const QString& userId, int count)
{
    if (OnGuiThread()) {
        m_userMediaCounts.insert(userId, count);
    }
}

int VantorraMediaHandler::getTotalMediaCount()
{
    SessionGuard session;
    uint32_t count = 0;
    if (session.Media() != nullptr) {
        session.Media()->GetTotalMediaCount(&count);
    }
    return static_cast<int>(count);
}

void VantorraMediaHandler::Watch(QQuickItem* item, const char* slot)
{
    connect(item, SIGNAL(destroyed(QObject*)), this, slot, Qt::UniqueConnection);
}

void VantorraMediaHandler::addMediaItem(QQuickItem* item, const QString& mediaId, QQuickItem* parent)
{
    if (item == nullptr || !OnGuiThread()) {
        return;
    }
    item->setParentItem(parent != nullptr ? parent : this);
    m_media.insert(mediaId, item);
    Watch(item, SLOT(mediaItemDestroyed(QObject*)));
    WriteLine("Added a media item : ", mediaId);
}

void VantorraMediaHandler::addPendingMediaItem(QQuickItem* item, const QString& mediaId)
{
    if (item == nullptr || !OnGuiThread()) {
        return;
    }
    item->setParent(this);
    m_pending.insert(mediaId, item);
    Watch(item, SLOT(pendingMediaItemDestroyed(QObject*)));
    PendingChanged(m_pending.size() == 1);
}

void VantorraMediaHandler::addStackItem(QQuickItem* stackItem, const QString& stackId, QQuickItem* parent)
{
    if (stackItem == nullptr || !OnGuiThread()) {
        return;
    }
    QQuickItem* container = stackItem->findChild<QQuickItem*>(QStringLiteral("mediaItemContainer"));
    stackItem->setParentItem(parent != nullptr ? parent : this);
    WriteLine("Added a STACK : ", stackId);
    m_stacks.insert(stackId, StackEntry{stackItem, container});
    Watch(stackItem, SLOT(stackItemDestroyed(QObject*)));
}

void VantorraMediaHandler::addMediaToStack(const QString& stackId, const QString& mediaId)
{
    if (!OnGuiThread() || !m_stacks.contains(stackId)) {
        return;
    }
    QQuickItem* container = m_stacks.value(stackId).container;
    reparentItem(mediaId, container, stackId);
    if (container != nullptr) {
        QVariant ignored;
        QMetaObject::invokeMethod(container, "addMediaIdToStack", Q_RETURN_ARG(QVariant, ignored),
                                  Q_ARG(QVariant, mediaId));
    }
    WriteLine("Added media to stack. ");
}

void VantorraMediaHandler::removeMediaFromStack(const QString& stackId, const QString& mediaId)
{
    if (!OnGuiThread() || !m_stacks.contains(stackId)) {
        return;
    }
    QQuickItem* container = m_stacks.value(stackId).container;
    if (container != nullptr) {
        QVariant ignored;
        QMetaObject::invokeMethod(container, "removeMediaFromStack", Q_RETURN_ARG(QVariant, ignored),
                                  Q_ARG(QVariant, mediaId));
    }
    WriteLine("Removed media from stack. ");
}

void VantorraMediaHandler::removeMediaItem(const QString& mediaId)
{
    if (!OnGuiThread()) {
        return;
    }
    QQuickItem* item = m_media.take(mediaId);
    if (item != nullptr) {
        disconnect(item, nullptr, this, nullptr);
        delete item;
    }
    WriteLine("Removed media item : ", mediaId);
}

void VantorraMediaHandler::removePendingMediaItem(const QString& mediaId)
{
    if (!OnGuiThread() || !m_pending.contains(mediaId)) {
        return;
    }
    const bool wasFirst = m_pending.firstKey() == mediaId;
    QQuickItem* item = m_pending.take(mediaId);
    disconnect(item, nullptr, this, nullptr);
    delete item;
    PendingChanged(wasFirst);
}

void VantorraMediaHandler::removeStackItem(const QString& stackId)
{
    if (!OnGuiThread()) {
        return;
    }
    const StackEntry entry = m_stacks.take(stackId);
    if (entry.stack != nullptr) {
        disconnect(entry.stack, nullptr, this, nullptr);
        delete entry.stack;
    }
    WriteLine("Removed stack item : ", stackId);
}

void VantorraMediaHandler::reparentItem(const QString& itemId, QQuickItem* newParent, const QString& stackId)
{
    static const char kNoParent[] = "\n\nERROR: ATTEMPT TO REPARENT MEDIA ITEM BEFORE IT EXISTS\n\n";
    if (!OnGuiThread()) {
        return;
    }
    if (newParent == nullptr) {
        WriteLine(kNoParent);
        return;
    }
    QQuickItem* item = m_media.value(itemId, nullptr);
    const bool isMedia = item != nullptr;
    if (!isMedia) {
        item = m_stacks.value(itemId).stack;
    }
    if (item == nullptr) {
        WriteLine(kNoParent);
        return;
    }
    // Keep it where it is on the screen.
    const QPointF origin = item->mapToItem(newParent, QPointF(0, 0));
    item->setX(origin.x());
    item->setY(origin.y());
    item->setParentItem(newParent);
    if (isMedia) {
        item->setProperty("stackParentId", stackId);
    }
}

void VantorraMediaHandler::setStackEditState(const QString& stackId)
{
    if (!OnGuiThread() || !m_stacks.contains(stackId)) {
        return;
    }
    m_stacks.value(stackId).stack->setProperty("state", QStringLiteral("stackEdit"));
}

void VantorraMediaHandler::updateThumbnail(const QString& mediaId)
{
    if (!OnGuiThread()) {
        return;
    }
    QQuickItem* item = m_media.value(mediaId, nullptr);
    if (item == nullptr) {
        item = m_pending.value(mediaId, nullptr);
    }
    if (item != nullptr) {
        QMetaObject::invokeMethod(item, "updateThumbnail");
    }
}

void VantorraMediaHandler::getPendingMediaIds(QStringList& out)
{
    if (OnGuiThread()) {
        out.append(m_pending.keys());
    }
}

int VantorraMediaHandler::mediaItemCount()
{
    return OnGuiThread() ? m_media.size() : 0;
}

int VantorraMediaHandler::stackItemCount()
{
    return OnGuiThread() ? m_stacks.size() : 0;
}

void VantorraMediaHandler::PendingChanged(bool firstChanged)
{
    if (firstChanged) {
        emit firstPendingRequestChanged();
    }
    emit pendingMediaRequestsCountChanged();
}

void VantorraMediaHandler::DropAllItems(bool deleteNow)
{
    QMap<QString, QQuickItem*> media;
    QMap<QString, QQuickItem*> pending;
    QMap<QString, StackEntry> stacks;
    media.swap(m_media);
    pending.swap(m_pending);
    stacks.swap(m_stacks);
    m_userMediaCounts.clear();
    // The maps are empty before anybody hears of it.
    emit firstPendingRequestChanged();
    emit pendingMediaRequestsCountChanged();
    const std::vector<QQuickItem*> dropped = ItemsOf(media, stacks, pending);
    for (QQuickItem* item : dropped) {
        disconnect(item, nullptr, this, nullptr);
        // Items still going when the next session starts would hear it: its
        // placement, taking the pacer's turns, and on a rejoin its menus and
        // quick view, by the same media ids.
        EndEventsOf(item);
    }
    if (deleteNow) {
        // What the last end let go of keeps going a slice at a time: all of
        // it at once held a quick rejoin's window for as long as the whole
        // leave. Each is hidden on its own instead, so that what held them
        // shows the new session's items now.
        for (const QPointer<QQuickItem>& item : m_leaving) {
            if (item) {
                item->setVisible(false);
            }
        }
        ShowHolders();
        for (QQuickItem* item : dropped) {
            delete item;
        }
        return;
    }
    m_leaving.insert(m_leaving.end(), dropped.begin(), dropped.end());
    if (!m_leaving.empty()) {
        HideHolders();
        m_leavingLoopLevel = QThread::currentThread()->loopLevel();
        m_leavingTimer.start(kFirstLeavingSliceDelayMs);
    } else {
        // Hidden ahead of an end that found nothing left to let go of.
        ShowHolders();
    }
}

std::vector<QQuickItem*> VantorraMediaHandler::ItemsOf(const QMap<QString, QQuickItem*>& media,
                                                       const QMap<QString, StackEntry>& stacks,
                                                       const QMap<QString, QQuickItem*>& pending)
{
    std::vector<QQuickItem*> items;
    items.reserve(static_cast<size_t>(media.size() + stacks.size() + pending.size()));
    for (QQuickItem* item : media) {
        items.push_back(item);
    }
    for (const StackEntry& entry : stacks) {
        items.push_back(entry.stack);
    }
    for (QQuickItem* item : pending) {
        items.push_back(item);
    }
    return items;
}

void VantorraMediaHandler::hideAllItems()
{
    if (!OnGuiThread()) {
        return;
    }
    const std::vector<QQuickItem*> items = ItemsOf(m_media, m_stacks, m_pending);
    HideHoldersOf(items);
    // Out of sight and going: the change of screens that follows closes
    // every menu, which called into each item in turn (4,096 posts: over
    // 100 ms in one turn).
    for (QQuickItem* item : items) {
        EndEventsOf(item);
    }
}

void VantorraMediaHandler::EndEventsOf(QQuickItem* item)
{
    if (auto* relay = item->findChild<ItemEventRelay*>(QString(), Qt::FindDirectChildrenOnly)) {
        relay->EndOfSession();
    }
}

void VantorraMediaHandler::HideHolders()
{
    std::vector<QQuickItem*> items;
    items.reserve(m_leaving.size());
    for (const QPointer<QQuickItem>& item : m_leaving) {
        if (item) {
            items.push_back(item.data());
        }
    }
    HideHoldersOf(items);
}

void VantorraMediaHandler::HideHoldersOf(const std::vector<QQuickItem*>& items)
{
    QSet<QQuickItem*> leaving;
    QSet<QQuickItem*> holders;
    for (QQuickItem* item : items) {
        leaving.insert(item);
        if (QQuickItem* holder = item->parentItem()) {
            holders.insert(holder);
        }
    }
    for (QQuickItem* holder : holders) {
        // A stack's container goes with its stack; a holder not shown
        // already shows nothing.
        bool insideLeaving = false;
        for (QQuickItem* up = holder; up != nullptr && !insideLeaving; up = up->parentItem()) {
            insideLeaving = leaving.contains(up);
        }
        if (!insideLeaving && holder->isVisible()) {
            holder->setVisible(false);
            m_hiddenHolders.emplace_back(holder);
        }
    }
}

void VantorraMediaHandler::ShowHolders()
{
    std::vector<QPointer<QQuickItem>> hidden;
    hidden.swap(m_hiddenHolders);
    for (const QPointer<QQuickItem>& holder : hidden) {
        if (holder) {
            holder->setVisible(true);
        }
    }
}

void VantorraMediaHandler::DeleteLeavingItems()
{
    if (!OnGuiThread()) {
        return;
    }
    if (QThread::currentThread()->loopLevel() > m_leavingLoopLevel) {
        m_leavingTimer.start(kNestedLoopRetryMs);
        return;
    }
    if (m_leavingDeletedSinceCollection >= kLeavingItemsPerCollection) {
        // This turn is the collection's alone; the next slice comes after.
        m_leavingDeletedSinceCollection = 0;
        emit leavingItemsPartlyGone();
        m_leavingTimer.start(0);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (!m_leaving.empty() && slice.elapsed() < kLeavingSliceMs &&
           m_leavingDeletedSinceCollection < kLeavingItemsPerCollection) {
        const QPointer<QQuickItem> item = m_leaving.back();
        m_leaving.pop_back();
        delete item.data();
        ++m_leavingDeletedSinceCollection;
    }
    // The heap's release holds each arena's lock while it runs, this
    // thread's too, which the deletions free into: one that the session's
    // end asked for waits until the items and their script objects are
    // gone, and then hands all of it back at once.
    tavrelo::platform::HeapReleaser::ForProcess().Request();
    if (!m_leaving.empty()) {
        m_leavingTimer.start(0);
        return;
    }
    // The collection after the last items is the hand-back's.
    m_leavingDeletedSinceCollection = 0;
    ShowHolders();
    emit leavingItemsGone();
}

void VantorraMediaHandler::releaseAllItems()
{
    if (!OnGuiThread()) {
        return;
    }
    DropAllItems(false);
    WriteLine("Removed all media items ");
    if (m_leaving.empty()) {
        emit leavingItemsGone();
    }
}

void VantorraMediaHandler::forceClearAllItems()
{
    if (!OnGuiThread()) {
        return;
    }
    for (int i = 0; i < m_media.size(); ++i) {
        qCDebug(lcVantorraDiagnostics, "Force cleared a media item.");
    }
    DropAllItems(true);
}

void VantorraMediaHandler::mediaItemDestroyed(QObject* obj)
{
    auto it = FindValue(m_media, [obj](QQuickItem* item) { return item == obj; });
    if (obj != nullptr && it != m_media.end()) {
        m_media.erase(it);
        qCDebug(lcVantorraDiagnostics, "mediaItemDestroyed");
    }
}

void VantorraMediaHandler::pendingMediaItemDestroyed(QObject* obj)
{
    auto it = FindValue(m_pending, [obj](QQuickItem* item) { return item == obj; });
    if (obj != nullptr && it != m_pending.end()) {
        m_pending.erase(it);
    }
}

void VantorraMediaHandler::stackItemDestroyed(QObject* obj)
{
    auto it = FindValue(m_stacks, [obj](const StackEntry& entry) { return entry.stack == obj; });
    if (obj != nullptr && it != m_stacks.end()) {
        m_stacks.erase(it);
    }
}
