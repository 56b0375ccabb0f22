/*
 * Does the canvas arithmetic without keeping state: it maps area codes both ways, turns layouts
 * into rectangles, measures areas and locates a drag point. Layout fractions have y growing
 * upwards while canvas coordinates grow downwards, so y is flipped both in DestRect and, the other
 * way, in Locate.
 */
#include "MediaGeometry.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The display sends -1 for the depth of on-screen items and could send
// anything: the column and the depths start at 0 (NaN counts as 0 too).
float ClampedOrder(float order)
{
    return order > 0.0f ? order : 0.0f;
}

// The bucket column: squares of the given edges, 0.13 of a side apart.
QRectF BucketSquare(float left, float right, float order)
{
    const float side = right - left;
    const float slot = ClampedOrder(order);
    const float top = (slot + 1.0f) * side * 0.13f + slot * side;
    return QRectF(left, top, side, side);
}

}  // namespace

// Codes 0, 1 and 3 survive a round trip through LayoutAreaFromMedia. Any other code becomes
// MEDIA_AREA_OTHER and returns as 2, so the two switches must change together.
int MediaGeometry::MediaAreaFromLayout(int32_t layoutArea)
{
    switch (layoutArea) {
    case 0:
        return MEDIA_AREA_ON_SCREEN;
    case 1:
        return MEDIA_AREA_BUCKET;
    case 3:
        return MEDIA_AREA_IN_STACK;
    default:
        return MEDIA_AREA_OTHER;
    }
}

int32_t MediaGeometry::LayoutAreaFromMedia(int mediaArea)
{
    switch (mediaArea) {
    case MEDIA_AREA_ON_SCREEN:
        return 0;
    case MEDIA_AREA_BUCKET:
        return 1;
    case MEDIA_AREA_IN_STACK:
        return 3;
    default:
        return 2;
    }
}

QRectF MediaGeometry::DestRect(const Layout& layout, const QSizeF& onScreen, const QSizeF& dropZone)
{
    switch (MediaAreaFromLayout(layout.area)) {
    case MEDIA_AREA_ON_SCREEN: {
        const float w = static_cast<float>(onScreen.width());
        const float h = static_cast<float>(onScreen.height());
        const float left = layout.x1 * w;
        const float right = layout.x2 * w;
        // With h = 400, y1 = 0.75 and y2 = 0.25 the top is 100 and the bottom 300, a height of
        // 200.
        const float top = (1.0f - layout.y1) * h;
        const float bottom = (1.0f - layout.y2) * h;
        return QRectF(left, top, right - left, bottom - top);
    }
    case MEDIA_AREA_BUCKET: {
        // The column's edges are fixed, whatever the layout says.
        const float wd = static_cast<float>(dropZone.width());
        return BucketSquare(0.1f * wd, 0.9f * wd, layout.order);
    }
    default:
        return QRectF(0, 0, 0, 0);
    }
}

QRectF MediaGeometry::BucketDestRect(const Layout& layout, const QSizeF& dropZone)
{
    if (MediaAreaFromLayout(layout.area) != MEDIA_AREA_BUCKET) {
        return QRectF(0, 0, 0, 0);
    }
    const float wd = static_cast<float>(dropZone.width());
    return BucketSquare(layout.x1 * wd, layout.x2 * wd, layout.order);
}

// Clamping gives an on-screen item of depth -1 the value 0.2; in other areas the order counts as
// sent, so -1 gives -0.3.
float MediaGeometry::StackingValue(const Layout& layout)
{
    const int area = MediaAreaFromLayout(layout.area);
    const bool clamped = area == MEDIA_AREA_ON_SCREEN || area == MEDIA_AREA_BUCKET;
    const float order = clamped ? ClampedOrder(layout.order) : layout.order;
    return 0.5f * order + 0.2f;
}

QRectF MediaGeometry::MeasureRect(QPointF p1, QPointF p2, bool mayBeTurned, bool unscale, float scale)
{
    // Corners in reversed x order mark a turned area; exchanging the axes gives an upright
    // rectangle. (1000, 100) and (200, 1700) become (100, 200) and (1700, 1000), so 1600 by 800.
    if (mayBeTurned && p1.x() > p2.x()) {
        const QPointF old1 = p1;
        const QPointF old2 = p2;
        p1 = QPointF(old1.y(), old2.x());
        p2 = QPointF(old2.y(), old1.x());
    }
    QRectF rect(p1, p2);
    // Undoes a scaling of the size while the top left corner stays: at scale 0.5 a width of 400
    // becomes 800. The test for a positive scale prevents division by zero.
    if (unscale && scale > 0.0f) {
        const double s = 1.0 / static_cast<double>(scale);
        rect.setSize(QSizeF(rect.width() * s, rect.height() * s));
    }
    return rect;
}

// The bucket is tested first and wins where both areas overlap. In a 200 by 400 bucket at (100,
// 0), the point (150, 100) gives x = 0.25 and y = 0.75. If neither area is hit, the target keeps
// its defaults.
MediaGeometry::DragTarget MediaGeometry::Locate(QPointF scenePoint, const QRectF& dropZone, const QRectF& onScreen,
                                                QPointF onScreenLocal)
{
    DragTarget target;
    // QRectF::contains also accepts rectangles of negative width or height, so the sizes are
    // tested separately.
    if (dropZone.contains(scenePoint) && dropZone.width() > 0 && dropZone.height() > 0) {
        target.mediaArea = MEDIA_AREA_BUCKET;
        target.x = static_cast<float>((scenePoint.x() - dropZone.x()) / dropZone.width());
        target.y = 1.0f - static_cast<float>((scenePoint.y() - dropZone.y()) / dropZone.height());
    } else if (onScreen.contains(scenePoint) && onScreen.width() > 0 && onScreen.height() > 0) {
        target.mediaArea = MEDIA_AREA_ON_SCREEN;
        target.x = static_cast<float>(onScreenLocal.x() / onScreen.width());
        target.y = 1.0f - static_cast<float>(onScreenLocal.y() / onScreen.height());
    }
    return target;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
