// The QML items of the session's media, pending posts and stacks: made,
// moved and deleted on the GUI thread as the hops report them, and kept in
// the registry.

#include "VantorraQmlLogic.h"

#include "VantorraMediaHandler.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <cstdio>

namespace tavrelo {
namespace vantorra {
namespace client {

QQuickItem* VantorraQmlLogic::CreateItem(const char* url, const QString& objectName)
{
    if (m_engine == nullptr) {
        return nullptr;
    }
    QQmlComponent component(m_engine, QUrl(QString::fromLatin1(url)));
    if (component.status() != QQmlComponent::Ready) {
        std::printf("\n\nComponent not ready yet, error loading qml for new media item %d %s\n",
                    static_cast<int>(component.status()), component.errorString().toUtf8().constData());
        return nullptr;
    }
    QObject* object = component.create(m_engine->rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        delete object;
        return nullptr;
    }
    // The registry deletes it, never the JavaScript collector.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setObjectName(objectName);
    return item;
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

void VantorraQmlLogic::slotMediaAdded(QString mediaId, int mediaType, QString userId, bool isMyAppWindow)
{
    if (!OnGuiThread()) {
        return;
    }
    QQuickItem* item = CreateItem("qrc:/qml/qml/MediaItem.qml", mediaId);
    if (item == nullptr || m_onScreenArea == nullptr || m_registry == nullptr) {
        std::printf(">>>> FAILURE in media add attempt %p %s\n", static_cast<void*>(m_onScreenArea.data()),
                    mediaId.toUtf8().constData());
        delete item;
        return;
    }
    item->setX(0.5 * m_onScreenAreaRect.width());
    item->setY(0.5 * m_onScreenAreaRect.height());
    ColorItem(item, mediaId, false, userId);
    item->setProperty("mediaType", mediaType);
    item->setProperty("isMyMedia", !m_ownUserId.IsNil() && userId == QString::fromStdString(m_ownUserId.ToString()));
    item->setProperty("isMyAppWindow", isMyAppWindow);
    item->setProperty("ownerUserId", userId);
    m_registry->addMediaItem(item, mediaId, m_onScreenArea);

    // The video's events that came before its item follow it now.
    const QVector<IMediaManager::PlaybackEventStruct> held = m_videosAwaitingItem.take(mediaId);
    for (const IMediaManager::PlaybackEventStruct& event : held) {
        DeliverPlaybackEvent(mediaId, event);
    }
    emit allPositionsChanged();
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
    if (m_registry != nullptr) {
        m_registry->updateThumbnail(mediaId);
    }
}

void VantorraQmlLogic::slotContainerChange(QString mediaId, int mediaArea)
{
    QQuickItem* parent = nullptr;
    if (mediaArea == 1) {
        parent = m_onScreenArea;
    } else if (mediaArea == 2) {
        parent = m_contentArea;
    }
    if (parent != nullptr && m_registry != nullptr) {
        emit mediaWillChangeContainer(mediaId, mediaArea);
        m_registry->reparentItem(mediaId, parent, QString());
    }
}

void VantorraQmlLogic::slotPendingMediaAdded(QString mediaId, QString displayName)
{
    if (!OnGuiThread() || m_registry == nullptr) {
        return;
    }
    QQuickItem* item = CreateItem("qrc:/qml/qml/PendingMediaItem.qml", mediaId);
    if (item == nullptr) {
        return;
    }
    item->setProperty("userDisplayName", displayName);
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
    std::printf("STACK added %s\n", stackId.toUtf8().constData());
    QQuickItem* item = CreateItem("qrc:/qml/qml/StackItem.qml", stackId);
    if (item == nullptr) {
        return;
    }
    item->setX(0);
    item->setY(0);
    ColorItem(item, stackId, true, userId);
    item->setWidth(200);
    item->setHeight(200);
    if (m_stackEditing && stackId == m_editedStackId) {
        item->setProperty("state", QStringLiteral("stackEdit"));
    }
    m_registry->addStackItem(item, stackId, m_onScreenArea);
    emit allPositionsChanged();
}

void VantorraQmlLogic::slotStackRemoved(QString stackId)
{
    if (m_stackEditing && stackId == m_editedStackId) {
        m_stackEditing = false;
        m_editedStackId.clear();
        emit allPositionsChanged();
        emit hideStackPlaceholder();
    }
    if (m_registry != nullptr) {
        m_registry->removeStackItem(stackId);
    }
}

void VantorraQmlLogic::slotStackMediaInserted(QString stackId, QString mediaId)
{
    if (m_registry != nullptr) {
        m_registry->addMediaToStack(stackId, mediaId);
    }
}

void VantorraQmlLogic::slotStackMediaRemoved(QString stackId, QString mediaId)
{
    if (m_registry != nullptr) {
        m_registry->removeMediaFromStack(stackId, mediaId);
    }
}

void VantorraQmlLogic::slotMediaLoaded() {}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
