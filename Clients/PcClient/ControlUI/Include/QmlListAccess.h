#pragma once

#include "LogLevels.h"
#include "LogRecord.h"

#include <QQmlListProperty>

#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Count and at functions of a read-only QQmlListProperty whose data pointer
// is a std::vector<T*>. Build the property without append or clear, so the
// QML can read the list but not change it:
//     QQmlListProperty<T>(this, &m_items, &QmlListAccess<T>::stdVectorCount,
//                         &QmlListAccess<T>::stdVectorAt)
template <class T>
class QmlListAccess {
public:
    static int stdVectorCount(QQmlListProperty<T>* list) { return static_cast<int>(Items(list)->size()); }

    // Null, with a Severe line, for an index outside the list.
    static T* stdVectorAt(QQmlListProperty<T>* list, int index)
    {
        const std::vector<T*>* items = Items(list);
        const int size = static_cast<int>(items->size());
        if (index < 0 || index >= size) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Error accessing qqmllistproperty out of bounds, %d of %d", index, size);
            return nullptr;
        }
        return (*items)[static_cast<size_t>(index)];
    }

private:
    static const std::vector<T*>* Items(QQmlListProperty<T>* list)
    {
        return static_cast<const std::vector<T*>*>(list->data);
    }
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
