#pragma once

// How well an item stands out from what lies behind it, as drawn: the
// window is grabbed with the item and without it, and the pixel that
// changes most gives the item's colour and the background's there. The
// ratio is the WCAG contrast ratio of the two (1 the same, 21 black on
// white).

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace tavrelo {
namespace test {

inline double RelativeLuminance(QRgb rgb)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

inline double DrawnContrast(QQuickWindow* window, QQuickItem* item)
{
    const qreal opacity = item->opacity();
    const QImage shown = window->grabWindow();
    item->setOpacity(0);
    const QImage hidden = window->grabWindow();
    item->setOpacity(opacity);
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect() &
                       shown.rect() & hidden.rect();
    int most = -1;
    QRgb fore = 0;
    QRgb back = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = hidden.pixel(x, y);
            const int change =
                std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            if (change > most) {
                most = change;
                fore = a;
                back = b;
            }
        }
    }
    const double lighter = std::max(RelativeLuminance(fore), RelativeLuminance(back));
    const double darker = std::min(RelativeLuminance(fore), RelativeLuminance(back));
    return (lighter + 0.05) / (darker + 0.05);
}

}  // namespace test
}  // namespace tavrelo
