/*
 * Maps window flashing to the demands-attention state and reads window titles, both through
 * X11WindowManager.
 */
#include "WindowAttention.h"

#include "X11WindowManager.h"

namespace tavrelo {
namespace platform {

namespace {

constexpr size_t kMaxTitleBytes = 1023;

}  // namespace

bool FlashWindowEx(const FlashWindowInfo& info)
{
    // Any bit shared with FLASHW_ALL requests the state; flags with none of them withdraw it.
    const bool on = (info.flags & FLASHW_ALL) != 0;
    return X11WindowManager::SetWindowState(info.window, "_NET_WM_STATE_DEMANDS_ATTENTION", on);
}

std::string GetWindowText(WindowHandle window)
{
    return X11WindowManager::GetWindowTitle(window, kMaxTitleBytes);
}

}  // namespace platform
}  // namespace tavrelo
