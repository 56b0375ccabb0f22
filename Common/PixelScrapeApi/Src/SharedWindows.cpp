/*
 * Keeps one process-wide set of window handles behind a mutex. Each call locks for its whole
 * duration, so an answer from IsWindowShared can be outdated as soon as it returns.
 */
#include "SharedWindows.h"

#include <mutex>
#include <set>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

namespace {

struct SharedWindowSet {
    std::mutex lock;
    std::set<WindowHandle> windows;
};

// Built on first use, which C++ makes thread-safe, so callers need no set-up step.
SharedWindowSet& SharedWindows()
{
    static SharedWindowSet set;
    return set;
}

}  // namespace

bool IsWindowShared(WindowHandle window)
{
    SharedWindowSet& set = SharedWindows();
    std::lock_guard<std::mutex> guard(set.lock);
    return set.windows.count(window) != 0;
}

RESULT AddSharedWindow(WindowHandle window)
{
    SharedWindowSet& set = SharedWindows();
    std::lock_guard<std::mutex> guard(set.lock);
    set.windows.insert(window);
    return RESULT_OK;
}

// Removing a window that is not in the set also returns RESULT_OK.
RESULT RemoveSharedWindow(WindowHandle window)
{
    SharedWindowSet& set = SharedWindows();
    std::lock_guard<std::mutex> guard(set.lock);
    set.windows.erase(window);
    return RESULT_OK;
}

RESULT ClearSharedWindows()
{
    SharedWindowSet& set = SharedWindows();
    std::lock_guard<std::mutex> guard(set.lock);
    set.windows.clear();
    return RESULT_OK;
}

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
