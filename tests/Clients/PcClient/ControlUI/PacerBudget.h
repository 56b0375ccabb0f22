#pragma once

// The items' pacer of a logic, reached by its property: its header is the
// library's own.

#include <QObject>
#include <QVariant>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// Gives the pacer of `logic` (made with the logic's first item) this much time
// in a turn; with none, each turn tells one item. False without a pacer.
inline bool SetPacerBudget(QObject* logic, int microseconds)
{
    for (QObject* child : logic->children()) {
        if (child->property("budgetMicroseconds").isValid()) {
            return child->setProperty("budgetMicroseconds", microseconds);
        }
    }
    return false;
}

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
