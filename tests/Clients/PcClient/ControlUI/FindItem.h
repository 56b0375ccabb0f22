#pragma once

#include <QQuickItem>
#include <QString>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// The item of that object name at or below `item`. Items a Repeater or a
// view made have a parent item only, so this walks the items, not the
// QObject children.
inline QQuickItem* FindItem(QQuickItem* item, const QString& objectName)
{
    if (item->objectName() == objectName) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = FindItem(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
