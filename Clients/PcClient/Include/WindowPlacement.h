#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The main window's size for a screen: a height of 44.5 % of the screen's,
// at least 510 pixels, a width of 1.4167 times that, and limits of 0.85 and
// 1.46 times both.
struct DialogSize_t {
    QSize size;
    QSize minimum;
    QSize maximum;
};
DialogSize_t ComputeDialogSize(const QSize& screen);

// `window` moved so that its centre is `anchor` (the tray icon's centre),
// then moved back inside `workArea` less 10 pixels on each side; the size
// stays.
QRect PlaceAtTrayIcon(QRect window, const QPoint& anchor, const QRect& workArea);
