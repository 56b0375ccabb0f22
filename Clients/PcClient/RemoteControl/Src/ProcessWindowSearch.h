#pragma once

#include "WindowHandle.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Finds a process's main window for the window commands: its visible
// application windows (normal, dialog or utility) that no other of them
// owns, in stacking order, front first. The found-window list is shared by
// every request, so a search holds it from its start until the object goes.
class ProcessWindowSearch {
public:
    ProcessWindowSearch();
    ProcessWindowSearch(const ProcessWindowSearch&) = delete;
    ProcessWindowSearch& operator=(const ProcessWindowSearch&) = delete;

    // The first window found for the process; 0 when it has none.
    WindowHandle FindFirstWindow(uint32_t processId);

private:
    // Adds the window to the list when it belongs to the process and is a
    // visible application window.
    static void EnumWindowsFindHWNDForPid(WindowHandle window, uint32_t processId);
    // Drops every window that one of the others owns, directly or through
    // a chain of owners.
    static void RemoveChildrenHwnds();

    static std::mutex s_lock;
    static std::vector<WindowHandle> s_found;
    std::lock_guard<std::mutex> m_hold;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
