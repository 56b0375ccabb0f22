#pragma once

#include <array>

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

namespace tavrelo {
namespace vantorra {
namespace client {

class ItemEventPacer;

// Hands the session logic's events for the canvas items (new placements, a
// menu opened or all closed, a change of container, the quick view) and the
// user list's highlighting to the item it belongs to, as calls of the item's
// one function `itemEvent(event, id, mediaArea)`, the event named as the
// signal that brought it ("allPositionsChanged", "startHighlighting", ...).
// Each function an item declares, and each handler of a Connections object
// in it, is a few script objects made anew for every item; with thousands
// of items, every collection of the script heap marks and then sweeps them
// all.
//
// A new placement goes through the logic's pacer (see ItemEventPacer): an
// item may hear of it a few turns late, but always before any later event.
// An item that it simply moves (ItemPlacement::MovesPlainly) does not hear
// of it: a target with a function placeItem(QQuickItem*) places it, and
// the item's script is not called (each call left script objects behind,
// and a join places each post a few times).
//
// In QML, as a child of the item: `ItemEventRelay { target: vantorraLogic }`.
class ItemEventRelay : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit ItemEventRelay(QObject* parent = nullptr);

    QObject* target() const { return m_target; }
    void setTarget(QObject* target);

    void classBegin() override {}
    void componentComplete() override;

    // Tells the item the placement that its pacer held back, if any;
    // whether there was one.
    bool DeliverPendingPosition();
    // The item's session ended: from here on it hears nothing, a placement
    // it still waits for included, whatever its target. Its items go from
    // the event loop a while after, and a session may start meanwhile.
    void EndOfSession();
    // The users list's highlighting comes from `source` (its signals
    // startHighlighting and stopHighlighting), until the session ends.
    void HearHighlightingFrom(QObject* source);

public slots:
    // The user list's highlighting of one user's posts (the user's id).
    void highlightUserMedia(QVariant userId);
    void stopHighlightingUserMedia(QVariant userId);

signals:
    void targetChanged();

private slots:
    void onAllPositionsChanged();
    void onMediaMenuOpen(QString aMediaId);
    void onCloseAllMenus();
    void onMediaWillChangeContainer(QString aMediaId, int aNewMediaArea);
    void onEnterFullScreenPreview(QString mediaId);
    void onDisableFullScreenPreview();

private:
    void Connect();
    void Disconnect();
    // Any placement held back goes first.
    void TellInOrder(const QString& event, const QString& id = QString(), int mediaArea = 0);
    void Tell(const QString& event, const QString& id = QString(), int mediaArea = 0);
    // A new placement.
    void Place();

    QPointer<QObject> m_target;
    QPointer<ItemEventPacer> m_pacer;
    // A placement waits in the pacer; a newer one changes nothing, as the
    // item reads its place when told.
    bool m_positionPending = false;
    bool m_complete = false;
    bool m_sessionEnded = false;
    QMetaMethod m_itemEvent;
    // The target's placeItem(QQuickItem*), if it has one.
    QMetaMethod m_placeItem;
    std::array<QMetaObject::Connection, 6> m_connections;
    // Cut at the session's end too: the screen's signals have a connection
    // for each of thousands of items, and each user's figure that goes with
    // the session searches them for its own when it is destroyed.
    std::array<QMetaObject::Connection, 2> m_highlighting;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
