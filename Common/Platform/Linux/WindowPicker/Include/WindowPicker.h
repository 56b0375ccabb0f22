#pragma once

#include "ResultCodes.h"
#include "SharedWindows.h"
#include "WindowHandle.h"

#include <QString>

#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

// One window the user may pick: its outer rectangle in virtual-desktop
// coordinates and the file name of its program.
struct WindowPickInfo {
    int32_t x = 0;
    int32_t y = 0;
    WindowHandle window = NullWindowHandle;
    int32_t width = 0;
    int32_t height = 0;
    QString label;
};

// Lets the user click the window to share (GUI thread only). On a pick:
// writes *window, adds it to the shared set, raises it and returns
// RESULT_OK; otherwise RESULT_FAIL with *window unchanged.
RESULT PickWindowToShare(WindowHandle* window);

// Window list: called for each top-level window, front to back; appends the
// window when it may be offered. Always true (go on).
bool EnumWindowsFunction(WindowHandle window, std::vector<WindowPickInfo>* windows);
// Whether the window may be offered.
bool isValidWindow(WindowHandle window);
// The executable path of the window's program; empty when unknown.
std::string getWindowProcessName(WindowHandle window);
// For the children of a frame-host window: sets *name to the child's
// program and returns false (stop) at the first child of another program.
bool EnumChildWindowsFunction(WindowHandle child, std::string* name);

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
