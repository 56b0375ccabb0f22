#include "ProcessWindowSearch.h"

#include "FunctionGuard.h"
#include "X11WindowManager.h"

#include <algorithm>

namespace tavrelo {
namespace vantorra {
namespace client {

using platform::X11WindowManager;

namespace {

// Owner chains are set by other programs: a loop or an endless chain must
// not hold the search.
constexpr int kMaxOwnerChain = 64;

bool Contains(const std::vector<WindowHandle>& list, WindowHandle window)
{
    return std::find(list.begin(), list.end(), window) != list.end();
}

}  // namespace

std::mutex ProcessWindowSearch::s_lock;
std::vector<WindowHandle> ProcessWindowSearch::s_found;

ProcessWindowSearch::ProcessWindowSearch() : m_hold(s_lock) {}

WindowHandle ProcessWindowSearch::FindFirstWindow(uint32_t processId)
{
    FUNCTION_GUARD_BEGIN
    s_found.clear();
    for (WindowHandle window : X11WindowManager::GetTopLevelWindows()) {
        EnumWindowsFindHWNDForPid(window, processId);
    }
    RemoveChildrenHwnds();
    return s_found.empty() ? NullWindowHandle : s_found.front();
    FUNCTION_GUARD_END
}

void ProcessWindowSearch::EnumWindowsFindHWNDForPid(WindowHandle window, uint32_t processId)
{
    FUNCTION_GUARD_BEGIN
    if (X11WindowManager::GetWindowProcessId(window) != processId || Contains(s_found, window)) {
        return;
    }
    // X11 has no disabled top-level windows: every window counts as
    // enabled. A minimised window is still shown, as it is in a task bar.
    const bool visible = X11WindowManager::IsWindowVisible(window) || X11WindowManager::IsIconic(window);
    if (X11WindowManager::IsWindow(window) && visible &&
        X11WindowManager::GetWindowType(window) != X11WindowManager::WindowType::Other) {
        s_found.push_back(window);
    }
    FUNCTION_GUARD_END
}

void ProcessWindowSearch::RemoveChildrenHwnds()
{
    FUNCTION_GUARD_BEGIN
    const std::vector<WindowHandle> copy = s_found;
    s_found.clear();
    for (WindowHandle window : copy) {
        bool owned = false;
        WindowHandle owner = X11WindowManager::GetOwner(window);
        for (int step = 0; owner != NullWindowHandle && step < kMaxOwnerChain && !owned; ++step) {
            owned = owner != window && Contains(copy, owner);
            owner = X11WindowManager::GetOwner(owner);
        }
        if (!owned) {
            s_found.push_back(window);
        }
    }
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
