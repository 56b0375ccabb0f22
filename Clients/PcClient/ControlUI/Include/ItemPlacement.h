#pragma once

class QQuickItem;
class QRectF;

namespace tavrelo {
namespace vantorra {
namespace client {

// Moves a media item to where the layout places it. Every post hears a few
// placements during a join; done in the item's script, each one left its
// rectangle and its area behind as script objects, half of what a join
// leaves for the next collection of the script heap to sweep (the first
// collection of the leave that follows).
class ItemPlacement {
public:
    // `box`, `area` and `stacking` as the canvas gives them for the item
    // (getMediaDestPos, getDestArea). A member of a stack only takes the
    // stack's area; an item outside both areas only its area. Whether the
    // item was placed on screen.
    static bool Apply(QQuickItem* item, const QRectF& box, int area, double stacking);
    // Whether a new placement simply moves the item there: it is neither held
    // nor pinched, and shows no menu or quick view, each of which answers a
    // placement in the item's script.
    static bool MovesPlainly(const QQuickItem* item);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
