#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>

class QJSEngine;

namespace tavrelo {
namespace vantorra {
namespace client {

class ItemEventRelay;

// Spreads a new placement told to every canvas item over turns of the event
// loop. Each item's answer is a script call that starts its animation; after
// a join of thousands of posts one broadcast held the window for a quarter
// of a second. The items are told in the order the broadcast reached them
// until the turn's budget is spent, and the rest in the next turns; a
// broadcast to a few items is still told at once, inside the signal. Lives
// on the GUI thread, as a child of the logic whose signal it paces.
class ItemEventPacer : public QObject {
    Q_OBJECT
    // A turn's budget; each turn tells one item at least.
    Q_PROPERTY(int budgetMicroseconds READ BudgetMicroseconds WRITE SetBudgetMicroseconds)

public:
    explicit ItemEventPacer(QObject* parent);

    // The pacer of the logic `target`, made at the first call.
    static ItemEventPacer* For(QObject* target);

    // Whether the relay may tell its item now; otherwise it is queued, and
    // told by its DeliverPendingPosition in a later turn.
    bool TakeOrQueue(ItemEventRelay* relay);

    // The event's name as a value of the items' script engine, made once
    // and handed to every item: a QString is made a new script string at
    // each call, and it is the bytes of such strings, not the size of the
    // heap, that set how often the heap is collected, each time marking
    // every post. A null engine gives the plain string.
    QVariant EventName(const QString& name, QJSEngine* engine);

    int BudgetMicroseconds() const;
    void SetBudgetMicroseconds(int microseconds);

private:
    void NextTurn();

    // About half a frame, so that each turn still paints.
    std::chrono::nanoseconds m_budget{std::chrono::milliseconds(8)};
    std::deque<QPointer<ItemEventRelay>> m_queue;
    // Since the first item of this turn was told.
    QElapsedTimer m_turn;
    // Active while a turn is open: its timeout begins the next.
    QTimer m_next;
    QPointer<QJSEngine> m_namesEngine;
    QHash<QString, QJSValue> m_names;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
