#pragma once

// An item's rectangle in the scene once its animations have settled: the
// same on three reads in a row, 40 ms apart, and no animation of its own
// under way (on a loaded machine an animation can skip that long). The
// opacity it is drawn with must hold still too: a page fading in keeps its
// place meanwhile and takes no clicks until it is whole.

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
    qreal lastOpacity = -1;
    int same = 0;
    pcclient_test::WaitFor(
        [&] {
            QTest::qWait(40);
            const QRectF now(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
            qreal opacity = 1;
            for (const QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
                opacity *= up->opacity();
            }
            const QVariant animating = item->property("pAnimating");
            same = now == last && opacity == lastOpacity && !(animating.isValid() && animating.toBool()) ? same + 1 : 0;
            last = now;
            lastOpacity = opacity;
            return same >= 3;
        },
        30000);
    return last;
}

}  // namespace test
}  // namespace tavrelo
