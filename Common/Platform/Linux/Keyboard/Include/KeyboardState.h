#pragma once

#include "IKeyboardState.h"

#include <memory>

namespace tavrelo {
namespace platform {

// Asks the X server the application's windows are on, on their connection;
// Unknown where the application is on no X server.
std::unique_ptr<IKeyboardState> CreateKeyboardState();

}  // namespace platform
}  // namespace tavrelo
