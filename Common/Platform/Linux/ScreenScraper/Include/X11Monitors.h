#pragma once

#include "X11Connection.h"

#include <vector>

namespace tavrelo {
namespace platform {

// The active monitors (RandR 1.5 monitor objects, so `xrandr --setmonitor`
// layouts count) and the size of the root window. The primary monitor comes
// first, the rest in the server's order. Without RandR the root window is the
// one monitor. False when the connection is not open.
struct MonitorLayout {
    std::vector<ScreenRect> monitors;
    int32_t rootWidth = 0;
    int32_t rootHeight = 0;

    bool operator==(const MonitorLayout& o) const
    {
        return monitors == o.monitors && rootWidth == o.rootWidth && rootHeight == o.rootHeight;
    }
    bool operator!=(const MonitorLayout& o) const { return !(*this == o); }
};

bool QueryMonitorLayout(X11Connection& connection, MonitorLayout& layout);

// Asks the server to tell this connection about every change of the root
// window's size and of the RandR configuration (monitors included), so that
// a change can be noticed without a round trip.
void SelectLayoutEvents(X11Connection& connection);
// Drains the events that SelectLayoutEvents asked for; true when there was
// at least one (the layout may have changed). Never blocks.
bool TakeLayoutEvents(X11Connection& connection);

}  // namespace platform
}  // namespace tavrelo
