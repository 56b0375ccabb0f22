#pragma once

#include "IPixelScrapeManager.h"
#include "ResultCodes.h"

#include <cstdint>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

// One monitor as the capture sees it, in virtual-screen coordinates.
struct ScreenInfo_t {
    int32_t index = 0;     // position in the monitor list
    bool primary = false;  // index 0 only
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Factory and monitor query of the screen scraper. The platform layer
// (PlatformScreenScraper) provides the bodies; link it to use them.
class PixelScrapeManager {
public:
    // RESULT_OK with one reference in *out, or RESULT_FAIL with *out null.
    static RESULT CreateInstance(IPixelScrapeManager** out);
    // Replaces screens with the current monitors; RESULT_FAIL leaves it as it was.
    static RESULT GetDesktopScreenInfo(std::vector<ScreenInfo_t>& screens);
};

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
