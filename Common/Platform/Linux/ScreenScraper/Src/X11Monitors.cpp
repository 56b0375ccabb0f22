/*
 * Reads the monitor layout from the X server and notices when it may have changed. The layout is
 * the root window's size plus a rectangle per usable monitor, with the primary one first. Layout
 * events reach TakeLayoutEvents only after SelectLayoutEvents has run on the same connection; a
 * true result then says the layout is worth querying again.
 */
#include "X11Monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tavrelo {
namespace platform {

bool QueryMonitorLayout(X11Connection& connection, MonitorLayout& layout)
{
    Display* display = connection.Get();
    if (display == nullptr) {
        return false;
    }
    // Ask the server, not Xlib's cached screen size: the root changes size
    // under RandR while the connection lives.
    Window rootReturn = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (!XGetGeometry(display, connection.Root(), &rootReturn, &x, &y, &width, &height, &border, &depth)) {
        return false;
    }
    layout.rootWidth = static_cast<int32_t>(width);
    layout.rootHeight = static_cast<int32_t>(height);
    layout.monitors.clear();

    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // XRRGetMonitors needs RandR 1.5. With 1.4, or no RandR at all, the whole root counts as one
    // monitor.
    bool haveMonitors = XRRQueryExtension(display, &eventBase, &errorBase) &&
                        XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    if (!haveMonitors) {
        layout.monitors.push_back(ScreenRect{0, 0, layout.rootWidth, layout.rootHeight});
        return true;
    }

    int count = 0;
    // True asks for active monitors only.
    XRRMonitorInfo* list = XRRGetMonitors(display, connection.Root(), True, &count);
    std::vector<ScreenRect> others;
    for (int i = 0; list != nullptr && i < count; ++i) {
        const XRRMonitorInfo& m = list[i];
        if (m.width <= 0 || m.height <= 0) {
            continue;
        }
        ScreenRect rect{m.x, m.y, m.width, m.height};
        // The server may list the primary anywhere: A, B (primary), C comes out as B, A, C.
        if (m.primary && layout.monitors.empty()) {
            layout.monitors.push_back(rect);
        } else {
            others.push_back(rect);
        }
    }
    if (list != nullptr) {
        XRRFreeMonitors(list);
    }
    layout.monitors.insert(layout.monitors.end(), others.begin(), others.end());
    return true;
}

void SelectLayoutEvents(X11Connection& connection)
{
    Display* display = connection.Get();
    if (display == nullptr) {
        return;
    }
    // Monitor objects set or deleted show as a ConfigureNotify on the root.
    XSelectInput(display, connection.Root(), StructureNotifyMask);
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        XRRSelectInput(display, connection.Root(),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    // Waits until the server has handled the selection, so later changes are reported. False keeps
    // events already queued.
    XSync(display, False);
}

bool TakeLayoutEvents(X11Connection& connection)
{
    Display* display = connection.Get();
    if (display == nullptr) {
        return false;
    }
    bool any = false;
    // XPending keeps XNextEvent from blocking. The event type is not looked at, and a burst of
    // events gives a single true.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        any = true;
    }
    return any;
}

}  // namespace platform
}  // namespace tavrelo
