#pragma once

class QWindow;

namespace tavrelo {
namespace platform {

// Gives the keyboard to a window held inside another of this program's
// windows (a scene in a widget dialog), as a click into it would. Qt asks
// with the time of the last event it saw; once the window manager has moved
// the focus since, the X server ignores a request that old, so this one
// carries the server's present time.
void GiveKeyboardTo(QWindow* window);

}  // namespace platform
}  // namespace tavrelo
