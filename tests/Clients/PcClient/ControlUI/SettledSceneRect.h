#pragma once

// An item's rectangle in the scene once its animations have settled: the
// same on three reads in a row, 40 ms apart, and no animation of its own
// under way (on a loaded machine an animation can skip that long).

#include "../PcClientTestSupport.h"

#include <QQuickItem>
#include <QRectF>
#include <QTest>
#include <QVariant>

namespace tavrelo {
namespace test {

inline QRectF SettledSceneRect(QQuickItem* item)
{
    QRectF last;
    int same = 0;
    pcclient_test::WaitFor(
        [&] {
            QTest::qWait(40);
            const QRectF now(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
            const QVariant animating = item->property("pAnimating");
            same = now == last && !(animating.isValid() && animating.toBool()) ? same + 1 : 0;
            last = now;
            return same >= 3;
        },
        30000);
    return last;
}

}  // namespace test
}  // namespace tavrelo
