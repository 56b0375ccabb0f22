// The QML items of the session's media, pending posts and stacks: made,
// moved and deleted on the GUI thread as the hops report them, and kept in
// the registry.

#include "VantorraQmlLogic.h"

#include "Diagnostics.h"
#include "ItemEventRelay.h"
#include "QmlItemFactory.h"
#include "VantorraMediaHandler.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Runs the work at the next turn of the event loop, once however often it
// is asked for before; `scheduled` belongs to `context`.
template <class Work>
void OncePerTurn(QObject* context, bool* scheduled, Work work)
{
    if (*scheduled) {
        return;
    }
    *scheduled = true;
    QTimer::singleShot(0, context, [scheduled, work] {
        *scheduled = false;
        work();
    });
}

}  // namespace

QQuickItem* VantorraQmlLogic::CreateItem(const char* url, const QString& objectName,
                                         const QmlItemFactory::Properties& properties)
{
    if (m_engine == nullptr) {
        return nullptr;
    }
    const QString key = QString::fromLatin1(url);
    QPointer<QQmlComponent>& component = m_components[key];
    if (component == nullptr) {
        component = new QQmlComponent(m_engine, QUrl(key), m_engine);
    }
    return QmlItemFactory::Create(*component, m_engine->rootContext(), objectName, properties);
}

void VantorraQmlLogic::SchedulePositions()
{
    OncePerTurn(this, &m_positionsScheduled, [this] {
        // Once the session has ended its items only wait to be deleted:
        // moving them (a script call each, thousands after a busy join)
        // would hold the window for nothing.
        if (!m_sessionEnded) {
            emit allPositionsChanged();
        }
    });
}

void VantorraQmlLogic::ScheduleMeepleList()
{
    OncePerTurn(this, &m_meepleListScheduled, [this] { emit meepleListChanged(); });
}

void VantorraQmlLogic::ScheduleQueuedItems()
{
    OncePerTurn(this, &m_queuedItemsScheduled, [this] { MakeQueuedItems(); });
}

void VantorraQmlLogic::SetItemTimePerTurn(std::chrono::nanoseconds time)
{
    m_itemTimePerTurn = time;
}

void VantorraQmlLogic::MakeQueuedItems()
{
    QElapsedTimer clock;
    clock.start();
    // At least one per turn, whatever the budget.
    while (!m_queuedMedia.empty()) {
        MakeNextQueuedItem();
        if (clock.nsecsElapsed() >= m_itemTimePerTurn.count()) {
            break;
        }
    }
    if (!m_queuedMedia.empty()) {
        ScheduleQueuedItems();
    }
}

void VantorraQmlLogic::MakeNextQueuedItem()
{
    const QueuedMedia media = m_queuedMedia.front();
    m_queuedMedia.pop_front();
    m_queuedIds.remove(media.mediaId);
    MakeMediaItem(media);
}

std::deque<VantorraQmlLogic::QueuedMedia>::iterator VantorraQmlLogic::FindQueued(const QString& mediaId)
{
    if (!m_queuedIds.contains(mediaId)) {
        return m_queuedMedia.end();
    }
    return std::find_if(m_queuedMedia.begin(), m_queuedMedia.end(),
                        [&](const QueuedMedia& media) { return media.mediaId == mediaId; });
}

void VantorraQmlLogic::MakeQueuedItemsThrough(const QString& mediaId)
{
    while (m_queuedIds.contains(mediaId) && !m_queuedMedia.empty()) {
        MakeNextQueuedItem();
    }
}

void VantorraQmlLogic::ColorItem(QQuickItem* item, const QString& itemId, bool isStack, const QString& ownerId)
{
    const auto known = m_userColors.constFind(ownerId);
    if (known != m_userColors.constEnd()) {
        item->setProperty("userColor", known.value());
    } else {
        m_itemsAwaitingColor.insert(ownerId, qMakePair(itemId, isStack));
    }
}

void VantorraQmlLogic::ConnectHighlighting(QQuickItem* item)
{
    // The control screen dims the posts of everybody but the user selected
    // in its users list; without that screen the root item speaks for it.
    QQuickItem* source = m_rootItem;
    if (source != nullptr) {
        if (auto* screen = source->findChild<QQuickItem*>(QStringLiteral("ConnectingState"))) {
            source = screen;
        }
    }
    // The item hears of it through its relay.
    auto* relay = item->findChild<ItemEventRelay*>(QString(), Qt::FindDirectChildrenOnly);
    if (source == nullptr || relay == nullptr) {
        return;
    }
    relay->HearHighlightingFrom(source);
}

void VantorraQmlLogic::MakeMediaItem(const QueuedMedia& media)
{
    CountPost(media.userId, +1);
    emit sigMediaAdded(media.mediaId, media.mediaType, media.userId, media.isMyAppWindow);
    emit mediaCountChanged();
    if (media.mediaArea != 0) {
        m_canvas.containerChange(media.mediaId, media.mediaArea);
    }
}

void VantorraQmlLogic::slotMediaAdded(QString mediaId, int mediaType, QString userId, bool isMyAppWindow)
{
    if (!OnGuiThread()) {
        return;
    }
    if (m_onScreenArea == nullptr || m_registry == nullptr) {
        qCDebug(lcVantorraDiagnostics, ">>>> FAILURE in media add attempt %p %s",
                static_cast<void*>(m_onScreenArea.data()), mediaId.toUtf8().constData());
        return;
    }
    const bool isMine = !m_ownUserId.IsNil() && userId == QString::fromStdString(m_ownUserId.ToString());
    QQuickItem* item =
        CreateItem("qrc:/qml/qml/MediaItem.qml", mediaId,
                   {{"x", 0.5 * m_canvas.onScreenRect().width()},
                    {"y", 0.5 * m_canvas.onScreenRect().height()},
                    {"mediaType", mediaType},
                    {"isMyMedia", isMine},
                    {"isMyAppWindow", isMyAppWindow},
                    {"ownerUserId", userId},
                    {"thumbSource", QUrl(QStringLiteral("image://thumbnails/") + mediaId + QLatin1Char('0'))}});
    if (item == nullptr) {
        return;
    }
    ColorItem(item, mediaId, false, userId);
    ConnectHighlighting(item);
    m_registry->addMediaItem(item, mediaId, m_onScreenArea);
    // It takes its own place now; the others, which the display may have
    // moved for it, once the media still queued have their items too. A new
    // item shows no menu or quick view, so its script has nothing to add.
    placeItem(item);
    if (m_queuedMedia.empty()) {
        SchedulePositions();
    }

    // The video's events that came before its item follow it now.
    const QVector<IMediaManager::PlaybackEventStruct> held = m_videosAwaitingItem.take(mediaId);
    for (const IMediaManager::PlaybackEventStruct& event : held) {
        DeliverPlaybackEvent(mediaId, event);
    }
}

void VantorraQmlLogic::slotMediaRemoved(QString mediaId)
{
    if (m_registry != nullptr) {
        m_registry->removeMediaItem(mediaId);
    }
    emit dropProposalClear(3);
}

void VantorraQmlLogic::slotThumbnail(QString mediaId)
{
    // A waiting item reads the newest thumbnail as it is made.
    if (m_registry != nullptr && FindQueued(mediaId) == m_queuedMedia.end()) {
        m_registry->updateThumbnail(mediaId);
    }
}

void VantorraQmlLogic::slotContainerChange(QString mediaId, int mediaArea)
{
    const auto queued = FindQueued(mediaId);
    if (queued != m_queuedMedia.end()) {
        queued->mediaArea = mediaArea;
        return;
    }
    m_canvas.containerChange(mediaId, mediaArea);
}

void VantorraQmlLogic::slotPendingMediaAdded(QString mediaId, QString displayName)
{
    if (!OnGuiThread() || m_registry == nullptr) {
        return;
    }
    QQuickItem* item = CreateItem("qrc:/qml/qml/PendingMediaItem.qml", mediaId, {{"userDisplayName", displayName}});
    if (item == nullptr) {
        return;
    }
    m_registry->addPendingMediaItem(item, mediaId);
    emit mediaElementApprovalRequest(mediaId, displayName);
}

void VantorraQmlLogic::slotPendingMediaRemoved(QString mediaId)
{
    if (m_registry != nullptr) {
        m_registry->removePendingMediaItem(mediaId);
    }
    emit mediaElementRequestDone(mediaId);
}

void VantorraQmlLogic::slotStackAdded(QString stackId, QString userId)
{
    if (!OnGuiThread() || m_registry == nullptr) {
        return;
    }
    qCDebug(lcVantorraDiagnostics, "STACK added %s", stackId.toUtf8().constData());
    QQuickItem* item =
        CreateItem("qrc:/qml/qml/StackItem.qml", stackId, {{"x", 0}, {"y", 0}, {"width", 200}, {"height", 200}});
    if (item == nullptr) {
        return;
    }
    ColorItem(item, stackId, true, userId);
    if (m_canvas.isStackEditing() && stackId == m_canvas.editedStackId()) {
        item->setProperty("state", QStringLiteral("stackEdit"));
    }
    m_registry->addStackItem(item, stackId, m_onScreenArea);
    SchedulePositions();
}

void VantorraQmlLogic::slotStackRemoved(QString stackId)
{
    m_canvas.stackRemoved(stackId);
    if (m_registry != nullptr) {
        m_registry->removeStackItem(stackId);
    }
}

void VantorraQmlLogic::slotStackMediaInserted(QString stackId, QString mediaId)
{
    MakeQueuedItemsThrough(mediaId);
    if (m_registry != nullptr) {
        m_registry->addMediaToStack(stackId, mediaId);
    }
}

void VantorraQmlLogic::slotStackMediaRemoved(QString stackId, QString mediaId)
{
    MakeQueuedItemsThrough(mediaId);
    if (m_registry != nullptr) {
        m_registry->removeMediaFromStack(stackId, mediaId);
    }
}

void VantorraQmlLogic::slotMediaLoaded() {}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
