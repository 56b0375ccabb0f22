#pragma once

#include "IKeyboardState.h"

namespace tavrelo {
namespace platform {

// One round trip to the X server per question (QueryKeymap), on the
// connection of the application's windows: its answer comes after every
// event the server sent before it, so a key down in it is down again or
// still after the last event read.
class XKeyboardStateImpl : public IKeyboardState {
public:
    Key IsDown(uint32_t nativeKeyCode) override;
};

}  // namespace platform
}  // namespace tavrelo
