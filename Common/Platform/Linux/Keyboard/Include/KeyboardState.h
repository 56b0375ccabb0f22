#pragma once

#include "IKeyboardState.h"

#include <memory>

namespace tavrelo {
namespace platform {

// Asks the X server the application's windows are on (the GUI's
// connection). Call on the GUI thread, as the answer's users do.
std::unique_ptr<IKeyboardState> CreateKeyboardState();

}  // namespace platform
}  // namespace tavrelo
