/*
 * Finds items of the QML scene by object name under one root, reports where they are and moves
 * them between containers. Corners, rectangles and incoming points are in scene coordinates. With
 * a registry set, id lookups and reparenting go through it; otherwise the visual tree is searched.
 * When an item is missing, the answer is neutral: false, an empty rectangle, the unchanged point
 * or no action.
 */
#include "QuickCanvasScene.h"

#include <QQuickItem>
#include <QVariant>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Items made by the session logic have no QObject parent, so QObject's
// findChild does not see them: walk the visual tree.
QQuickItem* FindByName(QQuickItem* item, const QString& name)
{
    if (item == nullptr) {
        return nullptr;
    }
    if (item->objectName() == name) {
        return item;
    }
    const QList<QQuickItem*> children = item->childItems();
    // Depth first: with duplicate names, the first match in child order wins.
    for (QQuickItem* child : children) {
        if (QQuickItem* found = FindByName(child, name)) {
            return found;
        }
    }
    return nullptr;
}

const char* ContainerName(IMediaCanvasScene::Container container)
{
    switch (container) {
    case IMediaCanvasScene::ON_SCREEN_AREA:
        return "osaObject";
    case IMediaCanvasScene::BUCKET_AREA:
        return "odcContentArea";
    default:
        return "topLevelDragContainer";
    }
}

}  // namespace

QQuickItem* QuickCanvasScene::Named(const QString& name) const
{
    return FindByName(m_root, name);
}

QQuickItem* QuickCanvasScene::FindItem(const QString& id, bool isStack) const
{
    if (m_registry != nullptr) {
        return m_registry->getQmlItemFromId(id, isStack);
    }
    QQuickItem* item = Named(id);
    if (item == nullptr) {
        return nullptr;
    }
    // Without a registry, a descendant named mediaItemContainer is what tells a stack from a plain
    // item; an item of the wrong kind counts as not found.
    const bool hasContainer = FindByName(item, QStringLiteral("mediaItemContainer")) != nullptr;
    return hasContainer == isStack ? item : nullptr;
}

bool QuickCanvasScene::Corners(Container which, QPointF* topLeft, QPointF* bottomRight)
{
    QQuickItem* item = Named(QString::fromLatin1(which == ON_SCREEN_AREA ? "osaObject" : "odcDropZone"));
    // The output points stay untouched when the area is missing.
    if (item == nullptr) {
        return false;
    }
    *topLeft = item->mapToScene(QPointF(0, 0));
    *bottomRight = item->mapToScene(QPointF(item->width(), item->height()));
    return true;
}

QPointF QuickCanvasScene::MapToOnScreenArea(QPointF scenePoint)
{
    QQuickItem* area = Named(QStringLiteral("osaObject"));
    return area != nullptr ? area->mapFromScene(scenePoint) : scenePoint;
}

void QuickCanvasScene::Reparent(const QString& itemId, Container container)
{
    QQuickItem* parent = Named(QString::fromLatin1(ContainerName(container)));
    if (m_registry != nullptr) {
        // The registry keeps the item's place on the screen and clears its
        // stack membership.
        if (parent != nullptr) {
            m_registry->reparentItem(itemId, parent, QString());
        }
        return;
    }
    QQuickItem* item = Named(itemId);
    // An item already in that container is left alone, stack membership included.
    if (item == nullptr || parent == nullptr || item->parentItem() == parent) {
        return;
    }
    // The item stays where it is on the screen; its own animations then
    // carry it to its place in the new parent.
    const QPointF scenePosition = item->mapToScene(QPointF(0, 0));
    item->setParentItem(parent);
    // The scene position had to be read before the parent changed. An item at scene (130, 140)
    // whose new parent starts at scene (50, 20), unscaled, gets position (80, 120).
    item->setPosition(parent->mapFromScene(scenePosition));
    // Only items that declare the property are written; on others setProperty would add a dynamic
    // one.
    if (item->property("stackParentId").isValid()) {
        item->setProperty("stackParentId", QString());
    }
}

QRectF QuickCanvasScene::StackItemRect(const QString& stackId)
{
    QQuickItem* stack = FindItem(stackId, true);
    if (stack == nullptr) {
        return QRectF();
    }
    return QRectF(stack->mapToScene(QPointF(0, 0)), QSizeF(stack->width(), stack->height()));
}

void QuickCanvasScene::SetStackEditState(const QString& stackId)
{
    if (QQuickItem* stack = FindItem(stackId, true)) {
        stack->setProperty("state", QStringLiteral("stackEdit"));
    }
}

void QuickCanvasScene::UpdateStackOrder(const QString& stackId, const QStringList& memberIds)
{
    if (QQuickItem* stack = FindItem(stackId, true)) {
        // A QML function takes its untyped arguments as QVariant, so the list is wrapped to match
        // the signature.
        QMetaObject::invokeMethod(stack, "updateStackItemOrder", Q_ARG(QVariant, QVariant(memberIds)));
    }
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
