#pragma once

#include "IMediaCanvasScene.h"
#include "VantorraMediaHandler.h"

#include <QPointer>
#include <QStringList>

class QQuickItem;

namespace tavrelo {
namespace vantorra {
namespace client {

// The canvas's scene in a QML item tree: the on-screen area "osaObject",
// the drop zone "odcDropZone", the bucket's container "odcContentArea" and
// the drag layer "topLevelDragContainer", found by name under the root
// item. Media and stack items are the registry's, once the scene has one;
// without it they are found by their id as objectName. GUI thread.
class QuickCanvasScene : public IMediaCanvasScene {
public:
    // Null until the scene is loaded; then the view's root item.
    void SetRoot(QQuickItem* root) { m_root = root; }
    void SetRegistry(VantorraMediaHandler* registry) { m_registry = registry; }

    bool Corners(Container which, QPointF* topLeft, QPointF* bottomRight) override;
    QPointF MapToOnScreenArea(QPointF scenePoint) override;
    void Reparent(const QString& itemId, Container container) override;
    QRectF StackItemRect(const QString& stackId) override;
    void SetStackEditState(const QString& stackId) override;

    // The display's order of a stack's members, handed to its item.
    void UpdateStackOrder(const QString& stackId, const QStringList& memberIds);

private:
    QQuickItem* Named(const QString& name) const;
    // A stack item has the member container; a media item has none.
    QQuickItem* FindItem(const QString& id, bool isStack) const;

    QQuickItem* m_root = nullptr;
    QPointer<VantorraMediaHandler> m_registry;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
