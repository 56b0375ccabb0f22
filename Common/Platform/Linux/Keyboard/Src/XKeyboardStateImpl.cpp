#include "XKeyboardStateImpl.h"

#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tavrelo {
namespace platform {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// X key codes run from 8 to 255, one bit each in the server's 32-byte map.
constexpr uint32_t kMaxKeyCode = 255;

}  // namespace

IKeyboardState::Key XKeyboardStateImpl::IsDown(uint32_t nativeKeyCode)
{
    xcb_connection_t* connection = QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
    if (connection == nullptr || nativeKeyCode > kMaxKeyCode) {
        return Key::Unknown;
    }
    const std::unique_ptr<xcb_query_keymap_reply_t, FreeReply> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!keymap) {
        return Key::Unknown;
    }
    return (keymap->keys[nativeKeyCode / 8] & (1u << (nativeKeyCode % 8))) != 0 ? Key::Down : Key::Up;
}

}  // namespace platform
}  // namespace tavrelo
