#pragma once

#include "ResultCodes.h"
#include "WindowHandle.h"

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

// The process-wide set of windows being shared: the window picker adds the
// picked window, the publisher removes a window whose share ends, the client
// layer empties it when the session ends. Safe from any thread.
bool IsWindowShared(WindowHandle window);
RESULT AddSharedWindow(WindowHandle window);
RESULT RemoveSharedWindow(WindowHandle window);
RESULT ClearSharedWindows();

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
