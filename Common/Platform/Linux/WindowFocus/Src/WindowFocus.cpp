/*
 * Moves the keyboard focus to a Qt window and asks the X server where that focus is now. The query
 * starts at the focused window and climbs from parent to parent until it meets the wanted window
 * or the root, with one round trip per level.
 */
#include "WindowFocus.h"

#include <QWindow>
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

// Deeper than any window manager's frames around a client.
constexpr int kMaxAncestors = 32;

}  // namespace

void GiveKeyboardTo(QWindow* window)
{
    if (QX11Info::isPlatformX11()) {
        // Has to come before requestActivate, which takes its time from the value stored here.
        QX11Info::setAppTime(QX11Info::getTimestamp());
    }
    window->requestActivate();
}

bool HoldsKeyboard(const QWindow& topLevel)
{
    xcb_connection_t* connection = QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
    if (connection == nullptr) {
        return true;
    }
    const std::unique_ptr<xcb_get_input_focus_reply_t, FreeReply> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus) {
        return true;
    }
    const auto wanted = static_cast<xcb_window_t>(topLevel.winId());
    xcb_window_t window = focus->focus;
    for (int depth = 0; depth < kMaxAncestors; ++depth) {
        if (window == wanted) {
            return true;
        }
        // These two values name no real window, so there is no parent to climb to.
        if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) {
            return false;
        }
        const std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        // A failed query, for instance because the window was destroyed meanwhile, counts as not
        // holding the keyboard.
        if (!tree || tree->parent == XCB_NONE || window == tree->root) {
            return false;
        }
        window = tree->parent;
    }
    return false;
}

}  // namespace platform
}  // namespace tavrelo
