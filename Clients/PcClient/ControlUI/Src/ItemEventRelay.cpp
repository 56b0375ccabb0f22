/*
 * Turns the signals of a target object and of a highlighting source into calls of one script
 * function on the parent item. Connections to the target are made once both a target and
 * completion are there, whichever comes first. A new placement asks the pacer first and is either
 * acted on at once or marked as pending; every other event delivers a pending placement before
 * itself. The end of the session is final: it cuts the connections, and nothing is told after it.
 */
#include "ItemEventRelay.h"

#include "ItemEventPacer.h"
#include "ItemPlacement.h"

#include <QJSEngine>
#include <QQuickItem>

namespace tavrelo {
namespace vantorra {
namespace client {

ItemEventRelay::ItemEventRelay(QObject* parent) : QObject(parent) {}

void ItemEventRelay::setTarget(QObject* target)
{
    if (target == m_target) {
        return;
    }
    Disconnect();
    m_target = target;
    // Before completion the target is only stored, as the item's function is not yet looked up;
    // componentComplete connects then.
    if (m_complete) {
        Connect();
    }
    emit targetChanged();
}

void ItemEventRelay::componentComplete()
{
    m_complete = true;
    // The item's function is known once the item is made.
    if (const QObject* item = parent()) {
        const QMetaObject* type = item->metaObject();
        // The lookup goes by exact signature; with no match the index is -1, which gives an
        // invalid method.
        m_itemEvent = type->method(type->indexOfMethod("itemEvent(QVariant,QVariant,QVariant)"));
    }
    if (!m_itemEvent.isValid()) {
        qWarning("ItemEventRelay: its item declares no function itemEvent(event, id, mediaArea)");
    }
    Connect();
}

void ItemEventRelay::Connect()
{
    if (m_target == nullptr || m_sessionEnded) {
        return;
    }
    m_pacer = ItemEventPacer::For(m_target);
    const QMetaObject* type = m_target->metaObject();
    m_placeItem = type->method(type->indexOfMethod("placeItem(QQuickItem*)"));
    m_connections = {
        connect(m_target, SIGNAL(allPositionsChanged()), this, SLOT(onAllPositionsChanged())),
        connect(m_target, SIGNAL(mediaMenuOpen(QString)), this, SLOT(onMediaMenuOpen(QString))),
        connect(m_target, SIGNAL(closeAllMenus()), this, SLOT(onCloseAllMenus())),
        connect(m_target, SIGNAL(mediaWillChangeContainer(QString, int)), this,
                SLOT(onMediaWillChangeContainer(QString, int))),
        connect(m_target, SIGNAL(enterFullScreenPreview(QString)), this, SLOT(onEnterFullScreenPreview(QString))),
        connect(m_target, SIGNAL(disableFullScreenPreview()), this, SLOT(onDisableFullScreenPreview())),
    };
}

void ItemEventRelay::Disconnect()
{
    // By handle: a disconnect by sender and receiver walks every connection
    // the target has, those of the thousands of other items' relays too, and
    // a session's end cuts them all.
    for (QMetaObject::Connection& connection : m_connections) {
        disconnect(connection);
    }
}

void ItemEventRelay::HearHighlightingFrom(QObject* source)
{
    if (source == nullptr || m_sessionEnded) {
        return;
    }
    m_highlighting = {
        connect(source, SIGNAL(startHighlighting(QVariant)), this, SLOT(highlightUserMedia(QVariant))),
        connect(source, SIGNAL(stopHighlighting(QVariant)), this, SLOT(stopHighlightingUserMedia(QVariant))),
    };
}

void ItemEventRelay::TellInOrder(const QString& event, const QString& id, int mediaArea)
{
    // If a placement is queued and mediaMenuOpen arrives, the item is placed first and then hears
    // of the menu. The relay's entry stays in the pacer's queue; when its turn comes nothing is
    // pending, so it is passed over.
    DeliverPendingPosition();
    Tell(event, id, mediaArea);
}

bool ItemEventRelay::DeliverPendingPosition()
{
    if (!m_positionPending) {
        return false;
    }
    // Cleared before the call, so that a placement signalled while the item is being placed is not
    // dropped as already pending.
    m_positionPending = false;
    Place();
    return true;
}

void ItemEventRelay::Place()
{
    auto* item = qobject_cast<QQuickItem*>(parent());
    // An item being dragged or pinched, or showing its menu or quick view, is told through its
    // script instead of being moved.
    if (m_sessionEnded || m_target == nullptr || !m_placeItem.isValid() || !ItemPlacement::MovesPlainly(item)) {
        Tell(QStringLiteral("allPositionsChanged"));
        return;
    }
    bool onScreen = false;
    m_placeItem.invoke(m_target, Q_RETURN_ARG(bool, onScreen), Q_ARG(QQuickItem*, item));
}

void ItemEventRelay::EndOfSession()
{
    // Setting the flag, not just disconnecting, keeps a later setTarget or HearHighlightingFrom
    // from connecting again.
    m_sessionEnded = true;
    m_positionPending = false;
    Disconnect();
    for (QMetaObject::Connection& connection : m_highlighting) {
        disconnect(connection);
    }
}

void ItemEventRelay::Tell(const QString& event, const QString& id, int mediaArea)
{
    // Nothing reaches the item once its session has ended.
    if (m_sessionEnded) {
        return;
    }
    // The highlighting slots can run with no target ever set, so with no pacer; the name then goes
    // as a plain string.
    const QVariant name = m_pacer != nullptr ? m_pacer->EventName(event, qjsEngine(parent())) : QVariant(event);
    m_itemEvent.invoke(parent(), Q_ARG(QVariant, name), Q_ARG(QVariant, id), Q_ARG(QVariant, mediaArea));
}

void ItemEventRelay::highlightUserMedia(QVariant userId)
{
    TellInOrder(QStringLiteral("startHighlighting"), userId.toString());
}

void ItemEventRelay::stopHighlightingUserMedia(QVariant)
{
    TellInOrder(QStringLiteral("stopHighlighting"));
}

void ItemEventRelay::onAllPositionsChanged()
{
    if (m_positionPending) {
        return;
    }
    if (m_pacer == nullptr || m_pacer->TakeOrQueue(this)) {
        Place();
        return;
    }
    m_positionPending = true;
}

void ItemEventRelay::onMediaMenuOpen(QString aMediaId)
{
    TellInOrder(QStringLiteral("mediaMenuOpen"), aMediaId);
}

void ItemEventRelay::onCloseAllMenus()
{
    TellInOrder(QStringLiteral("closeAllMenus"));
}

void ItemEventRelay::onMediaWillChangeContainer(QString aMediaId, int aNewMediaArea)
{
    // The one event that carries a media area; the others pass 0.
    TellInOrder(QStringLiteral("mediaWillChangeContainer"), aMediaId, aNewMediaArea);
}

void ItemEventRelay::onEnterFullScreenPreview(QString mediaId)
{
    TellInOrder(QStringLiteral("enterFullScreenPreview"), mediaId);
}

void ItemEventRelay::onDisableFullScreenPreview()
{
    TellInOrder(QStringLiteral("disableFullScreenPreview"));
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
