/*
 * Derives the dialog's sizes from the screen height and keeps a window centred on the tray icon
 * within the work area.
 */
#include "WindowPlacement.h"

#include <algorithm>

namespace {

constexpr int kMinimumHeight = 510;
constexpr int kWorkAreaMargin = 10;

// The factors are single-precision, the products truncated.
int Scale(int value, float factor)
{
    return static_cast<int>(static_cast<float>(value) * factor);
}

}  // namespace

DialogSize_t ComputeDialogSize(const QSize& screen)
{
    // A screen height of 1080 gives 480, raised to 510; the width is then 722, the minimum 613 by
    // 433 and the maximum 1054 by 744.
    const int height = std::max(kMinimumHeight, Scale(screen.height(), 0.445f));
    const int width = Scale(height, 1.4167f);
    DialogSize_t size;
    size.size = QSize(width, height);
    size.minimum = QSize(Scale(width, 0.85f), Scale(height, 0.85f));
    size.maximum = QSize(Scale(width, 1.46f), Scale(height, 1.46f));
    return size;
}

QRect PlaceAtTrayIcon(QRect window, const QPoint& anchor, const QRect& workArea)
{
    window.moveCenter(anchor);
    const QRect area = workArea.adjusted(kWorkAreaMargin, kWorkAreaMargin, -kWorkAreaMargin, -kWorkAreaMargin);
    if (window.right() > area.right()) {
        window.translate(area.right() - window.right(), 0);
    }
    // Checked after the right edge, so a window wider than the area keeps its left edge inside.
    // Likewise the bottom edge wins over the top.
    if (window.left() < area.left()) {
        window.translate(area.left() - window.left(), 0);
    }
    if (window.top() < area.top()) {
        window.translate(0, area.top() - window.top());
    }
    if (window.bottom() > area.bottom()) {
        window.translate(0, area.bottom() - window.bottom());
    }
    return window;
}
