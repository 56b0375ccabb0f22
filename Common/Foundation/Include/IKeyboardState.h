#pragma once

#include <cstdint>

namespace tavrelo {

// The keyboard as the system has it now, rather than as the key events read
// so far tell: a key event is read some time after it happened, and by then
// the key may be down again or still.
class IKeyboardState {
public:
    enum class Key { Down, Up, Unknown };

    virtual ~IKeyboardState() = default;

    // Whether the key with the platform's key code (a key event's native
    // scan code) is down now; Unknown where the system cannot be asked.
    virtual Key IsDown(uint32_t nativeKeyCode) = 0;
};

}  // namespace tavrelo
