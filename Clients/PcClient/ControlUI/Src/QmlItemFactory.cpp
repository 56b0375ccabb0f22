/*
 * Turns a loaded QML component into a visual item owned by C++, with its name and properties set
 * before creation completes. A component that is not ready, makes nothing or makes a non-item
 * gives a warning and null, so callers must test the result.
 */
#include "QmlItemFactory.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

namespace tavrelo {
namespace vantorra {
namespace client {

QQuickItem* QmlItemFactory::Create(QQmlComponent& component, QQmlContext* context, const QString& objectName,
                                   const Properties& properties)
{
    if (component.status() != QQmlComponent::Ready) {
        qWarning().noquote() << "QML component" << component.url().toString()
                             << "did not load:" << component.errorString();
        return nullptr;
    }
    std::unique_ptr<QObject> object(component.beginCreate(context));
    if (!object) {
        qWarning().noquote() << "QML component" << component.url().toString()
                             << "made no object:" << component.errorString();
        return nullptr;
    }
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (item == nullptr) {
        // An object from beginCreate has to be completed, even one that the unique_ptr destroys on
        // return.
        component.completeCreate();
        qWarning().noquote() << "QML component" << component.url().toString() << "made no item";
        return nullptr;
    }
    // Keeps the JavaScript garbage collector from deleting the item.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setObjectName(objectName);
    for (const auto& property : properties) {
        if (!item->setProperty(property.first, property.second)) {
            qWarning().noquote() << "QML item" << objectName << "has no property" << property.first;
        }
    }
    // Completed only now, so that bindings and onCompleted handlers already see the properties set
    // above.
    component.completeCreate();
    object.release();
    return item;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
