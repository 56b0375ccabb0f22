#pragma once

// Include after gtest: the X headers define a macro None that breaks gtest's
// own None.
#include <X11/Xlib.h>

// Fills a rectangle of the root window (where no window lies, the screen
// shows it) with a 0xRRGGBB colour and returns once the server has drawn it.
inline void PaintRoot(Display* x, int left, int top, int width, int height, unsigned long rgb)
{
    GC gc = XCreateGC(x, DefaultRootWindow(x), 0, nullptr);
    XSetForeground(x, gc, rgb);
    XFillRectangle(x, DefaultRootWindow(x), gc, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(x, False);
    XFreeGC(x, gc);
}
