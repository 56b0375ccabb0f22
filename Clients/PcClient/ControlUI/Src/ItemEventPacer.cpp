#include "ItemEventPacer.h"

#include "ItemEventRelay.h"

#include <QJSEngine>
#include <QThread>

namespace tavrelo {
namespace vantorra {
namespace client {

ItemEventPacer::ItemEventPacer(QObject* parent) : QObject(parent)
{
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &ItemEventPacer::NextTurn);
}

ItemEventPacer* ItemEventPacer::For(QObject* target)
{
    auto* pacer = target->findChild<ItemEventPacer*>(QString(), Qt::FindDirectChildrenOnly);
    return pacer != nullptr ? pacer : new ItemEventPacer(target);
}

int ItemEventPacer::BudgetMicroseconds() const
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(m_budget).count());
}

void ItemEventPacer::SetBudgetMicroseconds(int microseconds)
{
    m_budget = std::chrono::microseconds(microseconds);
}

QVariant ItemEventPacer::EventName(const QString& name, QJSEngine* engine)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (engine == nullptr) {
        return name;
    }
    if (engine != m_namesEngine) {
        m_names.clear();
        m_namesEngine = engine;
    }
    auto found = m_names.find(name);
    if (found == m_names.end()) {
        found = m_names.insert(name, engine->toScriptValue(name));
    }
    return QVariant::fromValue(found.value());
}

bool ItemEventPacer::TakeOrQueue(ItemEventRelay* relay)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Behind those already waiting, so that the order holds; while any
    // wait, the next turn is due.
    if (m_queue.empty()) {
        if (!m_next.isActive()) {
            // A new turn, closed once the loop turns.
            m_turn.start();
            m_next.start();
        }
        if (m_turn.nsecsElapsed() < m_budget.count()) {
            return true;
        }
    }
    m_queue.emplace_back(relay);
    return false;
}

void ItemEventPacer::NextTurn()
{
    if (m_queue.empty()) {
        return;
    }
    m_turn.start();
    // Due before anything is told, so that a relay told here finds the
    // turn open.
    m_next.start();
    bool told = false;
    do {
        const QPointer<ItemEventRelay> relay = m_queue.front();
        m_queue.pop_front();
        // An item deleted meanwhile, or one whose session ended, is passed
        // over without taking the turn's one item.
        if (relay != nullptr && relay->DeliverPendingPosition()) {
            told = true;
        }
    } while (!m_queue.empty() && (!told || m_turn.nsecsElapsed() < m_budget.count()));
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
