#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// The arithmetic between the display's layout records and the connected
// screen's items: area numbering, the rectangles the items move to, the two
// reference rectangles and where a dragged point lands. No Qt Quick, no
// session: everything it needs comes in as values.
//
// Media areas as the scene numbers them; the layout has numbers of its own.
enum MediaArea : int {
    MEDIA_AREA_NONE = 0,  // outside both areas (drag hit test only)
    MEDIA_AREA_ON_SCREEN = 1,
    MEDIA_AREA_BUCKET = 2,
    MEDIA_AREA_OTHER = 3,
    MEDIA_AREA_IN_STACK = 4,
};

class MediaGeometry {
public:
    // One element's layout as the media controller reports it: normalised
    // display coordinates with y counted upwards (y1 the top edge), and the
    // bucket slot or the on-screen depth in `order`.
    struct Layout {
        int32_t area = 2;
        float x1 = 0.0f;
        float y1 = 0.0f;
        float x2 = 0.0f;
        float y2 = 0.0f;
        float order = 0.0f;
    };

    // Where a dragged point lies: the media area (NONE outside both) and the
    // point normalised to that area, y counted upwards.
    struct DragTarget {
        int mediaArea = MEDIA_AREA_NONE;
        float x = 0.0f;
        float y = 0.0f;
    };

    static int MediaAreaFromLayout(int32_t layoutArea);
    static int32_t LayoutAreaFromMedia(int mediaArea);

    // The item's rectangle inside its parent: on screen scaled to the
    // on-screen area, off screen a square in the bucket column of the drop
    // zone, empty anywhere else.
    static QRectF DestRect(const Layout& layout, const QSizeF& onScreen, const QSizeF& dropZone);
    // Like the bucket square of DestRect, but with the layout's own bucket
    // edges; empty for an element that is not off screen.
    static QRectF BucketDestRect(const Layout& layout, const QSizeF& dropZone);
    // The stacking value the items derive their z from (z = 0.7 - value).
    static float StackingValue(const Layout& layout);

    // A reference rectangle from the scene positions of an item's corners
    // (0, 0) and (width, height). With `mayBeTurned`, corners that run right
    // to left (the item is turned a quarter) are exchanged. The size, not
    // the position, is divided by `scale` when `unscale` is set, so sizes
    // measured on a scaled-down scene come out in the items' own units.
    static QRectF MeasureRect(QPointF p1, QPointF p2, bool mayBeTurned, bool unscale, float scale);

    // The bucket's drop zone wins where the two overlap. `onScreenLocal` is
    // the point mapped into the on-screen area's own coordinates, which may
    // differ from a plain offset when that item is transformed.
    static DragTarget Locate(QPointF scenePoint, const QRectF& dropZone, const QRectF& onScreen, QPointF onScreenLocal);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
