#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"
#include "WindowHandle.h"

#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

class PixelBuffer;

// Copies screen areas and single windows into pixel buffers (BGRA, rows top
// first, no gaps). Made by PixelScrapeManager::CreateInstance.
class IPixelScrapeManager : public virtual IRefCount {
public:
    // The window's client area cut out of the screen capture, with a direct
    // copy of the window as fallback.
    virtual RESULT GetWindowContent(PixelBuffer* buffer, WindowHandle window) = 0;
    // The same screen-area capture without the fallback copy.
    virtual RESULT GetWindowContentRobust(PixelBuffer* buffer, WindowHandle window);
    // True when the window is better captured with GetWindowContentRobust.
    virtual bool UsesRobustScrapingMethod(WindowHandle window);
    // One whole monitor, by its index in the monitor list. The buffer's
    // storage may be replaced by the monitor's own capture surface, which is
    // not filled again while anyone holds a reference to it.
    virtual RESULT GetDesktopContents(PixelBuffer* buffer, int monitor) = 0;
    // Pointer position relative to the window's client area (or to monitor 0
    // when window is 0), x from the left and y from the bottom, 0..1.
    virtual RESULT GetMousePos(float* x, float* y, WindowHandle window);
    // Path of the executable of the process that owns the window.
    virtual RESULT GetWindowProcessName(WindowHandle window, std::string& name);

protected:
    ~IPixelScrapeManager() override = default;
};

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
