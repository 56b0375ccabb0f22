#pragma once

namespace tavrelo {

// A top-level window of the desktop, as the window system names it: the X11
// window id (an XID, the same type as Xlib's Window). 0 is no window.
// Code above the platform layer passes it around without looking inside.
using WindowHandle = unsigned long;

constexpr WindowHandle NullWindowHandle = 0;

}  // namespace tavrelo
