#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

namespace tavrelo {
namespace vantorra {
namespace client {

// What the media canvas asks of the scene: the reference items' corners,
// moving an item between containers, and the stack items. GUI thread.
class IMediaCanvasScene {
public:
    enum Container { ON_SCREEN_AREA, BUCKET_AREA, DRAG_LAYER };

    // The scene positions of the on-screen area's (ON_SCREEN_AREA) or the
    // drop zone's (BUCKET_AREA) corners (0, 0) and (width, height); false
    // when the scene has no such item.
    virtual bool Corners(Container which, QPointF* topLeft, QPointF* bottomRight) = 0;
    // A scene point in the on-screen area's own coordinates.
    virtual QPointF MapToOnScreenArea(QPointF scenePoint) = 0;
    // Moves the item under the container, keeping its place on the screen.
    virtual void Reparent(const QString& itemId, Container container) = 0;
    // The stack item's rectangle in the scene; empty when there is none.
    virtual QRectF StackItemRect(const QString& stackId) = 0;
    virtual void SetStackEditState(const QString& stackId) = 0;

protected:
    virtual ~IMediaCanvasScene() = default;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
