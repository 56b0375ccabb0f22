/*
 * Supplies fallbacks for a scraper that overrides only the pure virtual captures: the robust
 * capture forwards to GetWindowContent, and the two queries report failure without touching their
 * outputs.
 */
#include "IPixelScrapeManager.h"

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

RESULT IPixelScrapeManager::GetWindowContentRobust(PixelBuffer* buffer, WindowHandle window)
{
    return GetWindowContent(buffer, window);
}

bool IPixelScrapeManager::UsesRobustScrapingMethod(WindowHandle)
{
    return true;
}

RESULT IPixelScrapeManager::GetMousePos(float*, float*, WindowHandle)
{
    return RESULT_FAIL;
}

RESULT IPixelScrapeManager::GetWindowProcessName(WindowHandle, std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
