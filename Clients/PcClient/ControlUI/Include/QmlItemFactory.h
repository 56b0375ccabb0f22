#pragma once

#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class QQmlComponent;
class QQmlContext;
class QQuickItem;

namespace tavrelo {
namespace vantorra {
namespace client {

// Makes the connected screen's items from their components. The properties
// are set between beginCreate and completeCreate, so the item's bindings
// and Component.onCompleted already see them; the item belongs to C++ (the
// registry deletes it), never to the JavaScript collector. GUI thread.
class QmlItemFactory {
public:
    // Set in this order, after the objectName.
    using Properties = std::vector<std::pair<const char*, QVariant>>;

    // Null when the component did not load or made no item; its errors are
    // logged and a half-made object is deleted.
    static QQuickItem* Create(QQmlComponent& component, QQmlContext* context, const QString& objectName,
                              const Properties& properties);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
