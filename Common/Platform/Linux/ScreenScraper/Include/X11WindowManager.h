#pragma once

#include "WindowHandle.h"
#include "X11Connection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace platform {

// Queries and requests on the desktop's top-level windows through the
// window manager's EWMH properties. Every call is independent and safe from
// any thread (they share one connection under a lock of their own); a window
// that vanished simply makes the call fail. Handles are the client windows
// the window manager lists, not its frames.
class X11WindowManager {
public:
    // What a window is for, from _NET_WM_WINDOW_TYPE (a window without one is
    // Normal, or Dialog when it is transient for another).
    enum class WindowType { Normal, Dialog, Utility, Other };
    // The show commands of ShowWindow.
    enum class ShowCommand { Hide, Show, Restore, Minimize, Maximize };

    // The window exists.
    static bool IsWindow(WindowHandle window);
    // Minimised: WM_STATE is Iconic or _NET_WM_STATE holds _NET_WM_STATE_HIDDEN.
    static bool IsIconic(WindowHandle window);
    // Mapped and all its ancestors mapped.
    static bool IsWindowVisible(WindowHandle window);
    // The client area (without the window manager's frame) in screen coordinates.
    static bool GetClientRect(WindowHandle window, ScreenRect& rect);
    // The client area grown by the frame (_NET_FRAME_EXTENTS).
    static bool GetWindowRect(WindowHandle window, ScreenRect& rect);
    // Managed top-level windows, front to back (_NET_CLIENT_LIST_STACKING;
    // the root's children without a window manager).
    static std::vector<WindowHandle> GetTopLevelWindows();
    // The top-level windows stacked above window, nearest first; empty when
    // window is not a top-level window.
    static std::vector<WindowHandle> GetWindowsAbove(WindowHandle window);
    // _NET_WM_PID; 0 when the window does not say.
    static uint32_t GetWindowProcessId(WindowHandle window);
    // The executable of a process (/proc/<pid>/exe). On failure errorCode
    // holds the errno value.
    static bool GetProcessImagePath(uint32_t pid, std::string& path, int& errorCode);
    // The class part of WM_CLASS, at most 31 characters; empty when unset.
    static std::string GetClassName(WindowHandle window);
    // A panel/taskbar or desktop window (_NET_WM_WINDOW_TYPE_DOCK/_DESKTOP).
    static bool IsShellWindow(WindowHandle window);
    // The window manager's active window when it belongs to this process, else 0.
    static WindowHandle GetActiveWindow();
    // The root window.
    static WindowHandle GetDesktopWindow();
    // The frontmost top-level window whose WM_CLASS class is className, or 0.
    static WindowHandle FindWindowByClass(const std::string& className);
    // Every descendant of window, depth first (bounded).
    static std::vector<WindowHandle> GetChildWindows(WindowHandle window);
    // Asks the window manager to raise and activate the window.
    static bool BringWindowToTop(WindowHandle window);
    // Asks the window manager to add or remove one _NET_WM_STATE atom.
    static bool SetWindowState(WindowHandle window, const char* stateAtom, bool on);
    // The title as UTF-8: _NET_WM_NAME, else WM_NAME; at most maxBytes bytes,
    // cut on a character boundary. Empty when the window has none.
    static std::string GetWindowTitle(WindowHandle window, size_t maxBytes);
    // Minimises the window (ICCCM WM_CHANGE_STATE).
    static bool MinimizeWindow(WindowHandle window);
    static WindowType GetWindowType(WindowHandle window);
    // The window this one is transient for (WM_TRANSIENT_FOR), its owner; 0
    // when it has none.
    static WindowHandle GetOwner(WindowHandle window);
    // Keeps the window above the others (_NET_WM_STATE_ABOVE) and asks the
    // window manager to put its outer frame at (x, y) with the outer size
    // width x height (_NET_MOVERESIZE_WINDOW); the client area is that less
    // the frame. Asynchronous, as every request to the window manager.
    static bool PlaceWindowOnTop(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height);
    // Hide withdraws the window (unmapped, no longer managed); Show maps it
    // and activates it unless it is minimised; Restore maps, un-maximises
    // and activates it (which also de-iconifies it); Minimize iconifies it;
    // Maximize maps, maximises and activates it.
    static bool ShowWindow(WindowHandle window, ShowCommand command);
    // Pointer position in screen coordinates.
    static bool GetCursorPos(int32_t& x, int32_t& y);
    // Copies the window's own contents (width x height from its client
    // origin) as BGRA rows top first into dest (width * height * 4 bytes).
    // Fails when the window is not viewable or not wholly on the screen.
    static bool CopyWindowContents(WindowHandle window, int32_t width, int32_t height, uint8_t* dest);
};

}  // namespace platform
}  // namespace tavrelo
