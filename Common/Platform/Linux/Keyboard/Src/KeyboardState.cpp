/*
 * Lets callers get a keyboard state without knowing the X implementation behind it.
 */
#include "KeyboardState.h"

#include "XKeyboardStateImpl.h"

namespace tavrelo {
namespace platform {

std::unique_ptr<IKeyboardState> CreateKeyboardState()
{
    return std::make_unique<XKeyboardStateImpl>();
}

}  // namespace platform
}  // namespace tavrelo
