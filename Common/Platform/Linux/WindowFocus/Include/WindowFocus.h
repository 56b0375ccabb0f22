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

// Whether the keyboard is, as the X server has it now, on the top-level
// window or a window inside it. Qt learns of a focus change only when it
// reads the event, and keeps a window active for a moment after it lost the
// focus; this tells a window that has just lost the keyboard to another
// program apart. True where the server cannot be asked.
bool HoldsKeyboard(const QWindow& topLevel);

}  // namespace platform
}  // namespace tavrelo
