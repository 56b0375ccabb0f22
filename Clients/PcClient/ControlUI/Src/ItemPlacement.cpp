#include "ItemPlacement.h"

#include "MediaGeometry.h"

#include <QQuickItem>
#include <QRectF>
#include <QVariant>

#include <cmath>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
// As the script's Math.round: halves go up, negatives too.
double Round(double value)
{
    return std::floor(value + 0.5);
}
}  // namespace

bool ItemPlacement::Apply(QQuickItem* item, const QRectF& box, int area, double stacking)
{
    if (item == nullptr) {
        return false;
    }
    // Through the item's properties, not its setters: its behaviours animate
    // the move, and its handlers hear the change of area first.
    if (!item->property("stackParentId").toString().isEmpty()) {
        item->setProperty("inMediaArea", static_cast<int>(MEDIA_AREA_IN_STACK));
        return false;
    }
    item->setProperty("inMediaArea", area);
    // The area's handler may have ended the item's state.
    if (item->state().isEmpty()) {
        item->setProperty("pBaseZ", area == MEDIA_AREA_ON_SCREEN ? 0.7 - stacking : 0.0);
    }
    if (area != MEDIA_AREA_ON_SCREEN && area != MEDIA_AREA_BUCKET) {
        return false;
    }
    item->setProperty("x", Round(box.x()));
    item->setProperty("y", Round(box.y()));
    item->setProperty("width", Round(box.width()));
    item->setProperty("height", Round(box.height()));
    item->setProperty("opacity", 1.0);
    return area == MEDIA_AREA_ON_SCREEN;
}

bool ItemPlacement::MovesPlainly(const QQuickItem* item)
{
    if (item == nullptr || item->property("pIsDragging").toBool() || item->property("pIsPinching").toBool()) {
        return false;
    }
    const QString state = item->state();
    return state != QLatin1String("showMenu") && state != QLatin1String("quickview");
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
