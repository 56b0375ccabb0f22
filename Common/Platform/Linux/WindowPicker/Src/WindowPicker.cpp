/*
 * Decides which top-level windows can be picked, describes each by rectangle and label, and runs
 * the picker. The manager feeds handles to EnumWindowsFunction, which filters them through
 * isValidWindow and fills the list from which the overlays make their buttons. Program paths serve
 * both as labels and to recognise frame-host windows. PickWindowToShare runs the overlays, then
 * records and raises the pick.
 */
#include "WindowPicker.h"

#include "FunctionGuard.h"
#include "Logger.h"
#include "StringUtils.h"
#include "ThreadChecker.h"
#include "WindowPickerDialogManager.h"
#include "X11WindowManager.h"

#include <algorithm>

using tavrelo::platform::ScreenRect;
using tavrelo::platform::X11WindowManager;

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

namespace {

// Only text is converted, so what must already be in capitals or it never matches.
bool ContainsUpper(const std::string& text, const char* what)
{
    std::string upper;
    StringToUpper(text, upper);
    return upper.find(what) != std::string::npos;
}

}  // namespace

RESULT PickWindowToShare(WindowHandle* window)
{
    FUNCTION_GUARD_BEGIN
    // Its dialogs are widgets: the GUI thread, which calls first, only.
    static ThreadChecker guiThread;
    if (!THREAD_CHECK(guiThread)) {
        return RESULT_FAIL;
    }
    if (window == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER);
    }
    WindowPickerDialogManager manager;
    // A result of 1 can come with an empty selection, so the pointer is checked before it is read.
    if (manager.exec() != 1 || !manager.selectedWindow()) {
        return RESULT_FAIL;
    }
    const WindowHandle picked = manager.selectedWindow()->window;
    *window = picked;
    AddSharedWindow(picked);
    X11WindowManager::BringWindowToTop(picked);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

std::string getWindowProcessName(WindowHandle window)
{
    FUNCTION_GUARD_BEGIN
    const uint32_t pid = X11WindowManager::GetWindowProcessId(window);
    std::string path;
    int error = 0;
    if (!X11WindowManager::GetProcessImagePath(pid, path, error)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Could not open Process with PID %u error code %d", pid, error);
        // Callers go on with the empty path: it matches neither program name they look for, so the
        // window can still be offered, with an empty label.
        return std::string();
    }
    return path;
    FUNCTION_GUARD_END
}

bool EnumChildWindowsFunction(WindowHandle child, std::string* name)
{
    FUNCTION_GUARD_BEGIN
    if (name == nullptr) {
        return false;
    }
    *name = getWindowProcessName(child);
    // True goes on to the next child. A child that is itself the frame host is passed over; the
    // first one of another program, or of an unknown one, stops the search with its path in *name.
    return ContainsUpper(*name, "APPLICATIONFRAMEHOST.EXE");
    FUNCTION_GUARD_END
}

bool isValidWindow(WindowHandle window)
{
    // The cheap state checks come first; the active window and the desktop are left out even when
    // visible.
    FUNCTION_GUARD_BEGIN
    if (window == NullWindowHandle || !X11WindowManager::IsWindowVisible(window) ||
        X11WindowManager::IsIconic(window) || !X11WindowManager::IsWindow(window) ||
        window == X11WindowManager::GetActiveWindow() || window == X11WindowManager::GetDesktopWindow()) {
        return false;
    }
    ScreenRect client;
    if (!X11WindowManager::GetClientRect(window, client) || client.width <= 0 || client.height <= 0) {
        return false;
    }
    const std::string className = X11WindowManager::GetClassName(window);
    if (className.empty()) {
        return false;
    }
    static const char* const kShellClasses[] = {"Shell_TrayWnd", "Button",  "SysListView32",
                                                "Progman",       "WorkerW", "BasicWindow"};
    for (const char* shell : kShellClasses) {
        if (className == shell) {
            return false;
        }
    }
    // Panels, task bars and the desktop of this platform's window managers.
    if (X11WindowManager::IsShellWindow(window)) {
        return false;
    }
    if (className == "ApplicationFrameWindow") {
        const std::string name = getWindowProcessName(window);
        const std::string suffix = "explorer.exe";
        // The size test must come first: with a shorter name the unsigned subtraction would wrap
        // and compare would throw. For "C:\Windows\explorer.exe", 23 characters, the last 12 are
        // compared from position 11. The comparison is case-sensitive.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return false;
        }
    }
    return true;
    FUNCTION_GUARD_END
}

bool EnumWindowsFunction(WindowHandle window, std::vector<WindowPickInfo>* windows)
{
    FUNCTION_GUARD_BEGIN
    if (windows == nullptr || !isValidWindow(window)) {
        return true;
    }
    ScreenRect rect;
    if (!X11WindowManager::GetWindowRect(window, rect)) {
        // True here only means go on; the window itself is left out of the list.
        return true;
    }
    WindowPickInfo info;
    info.x = rect.left;
    info.y = rect.top;
    info.width = rect.width;
    info.height = rect.height;
    info.window = window;

    std::string name = getWindowProcessName(window);
    if (ContainsUpper(name, "APPLICATIONFRAMEHOST.EXE")) {
        // Label a hosted application by its own program.
        for (WindowHandle child : X11WindowManager::GetChildWindows(window)) {
            if (!EnumChildWindowsFunction(child, &name)) {
                break;
            }
        }
    }
    // Accepts both kinds of separator: "/usr/bin/gedit" has its last one at 8, so the label is
    // "gedit". A name without a separator is kept whole.
    const size_t separator = name.find_last_of("\\/");
    if (separator != std::string::npos) {
        name = name.substr(separator + 1);
    }
    info.label = QString::fromStdString(name);
    // Appending keeps the front-to-back order, which the overlays rely on to tell which window
    // covers which.
    windows->push_back(info);
    return true;
    FUNCTION_GUARD_END
}

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
