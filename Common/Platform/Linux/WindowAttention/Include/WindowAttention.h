#pragma once

#include "WindowHandle.h"

#include <cstdint>
#include <string>

namespace tavrelo {
namespace platform {

// What to flash. The window manager marks a window that demands attention
// in its own way (caption and task bar alike) until the user activates it,
// so any flag but FLASHW_STOP asks for the mark and the count and rate are
// the window manager's.
constexpr uint32_t FLASHW_STOP = 0;
constexpr uint32_t FLASHW_CAPTION = 0x1;
constexpr uint32_t FLASHW_TRAY = 0x2;
constexpr uint32_t FLASHW_ALL = FLASHW_CAPTION | FLASHW_TRAY;

struct FlashWindowInfo {
    WindowHandle window = NullWindowHandle;
    uint32_t flags = FLASHW_STOP;
    uint32_t count = 0;
    uint32_t timeoutMs = 0;
};

// Sets or clears the window's demands-attention state; false when the
// window is gone or no X server can be reached.
bool FlashWindowEx(const FlashWindowInfo& info);

// The window's title as UTF-8, at most 1023 bytes; empty for none.
std::string GetWindowText(WindowHandle window);

}  // namespace platform
}  // namespace tavrelo
