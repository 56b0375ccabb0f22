// A separate process that owns test windows, so that the capture and the
// picker see windows of another program, as they would on a desktop.
// Driven by one command per line on stdin, one reply line per command:
//   create NAME X Y W H pattern|RRGGBB   -> "ok 0x<window id>"
//   move NAME X Y W H | raise NAME | minimize NAME | hide NAME | show NAME
//   owner NAME OWNER (WM_TRANSIENT_FOR) | type NAME normal|dialog|utility|dock
//   destroy NAME | pid | quit
// Windows are undecorated and placed exactly, so their client area is the
// rectangle asked for.
#include "CapturePattern.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Owns a set of named X windows and acts on them as the lines read from stdin tell it to. The loop
// in main cuts the input into lines, and Run finds the window a line names or passes a new one to
// Create. Fill computes a window's pixels in memory and Paint sends them to the server, both on
// exposure and after a create or move. Those two commands poll through WaitFor until the server
// reports the geometry asked for. All of it runs on one thread sharing g_display and g_windows, so
// waiting has to keep handling events too.
struct TestWindow {
    Window id = 0;
    int width = 0;
    int height = 0;
    bool pattern = true;
    // Solid fill as 0xRRGGBB; stays 0 for a pattern window. It is also the background the window
    // is created with.
    uint32_t color = 0;
    // Rows from the top without padding, kept so that an exposure can be repainted. Fill must run
    // after each change of size, since Paint relies on width * height entries.
    std::vector<uint32_t> pixels;
};

Display* g_display = nullptr;
std::map<std::string, TestWindow> g_windows;

void Fill(TestWindow& w)
{
    w.pixels.assign(static_cast<size_t>(w.width) * static_cast<size_t>(w.height), w.color);
    if (w.pattern) {
        for (int y = 0; y < w.height; ++y) {
            for (int x = 0; x < w.width; ++x) {
                // The index runs row by row: in a window 100 wide, pixel (5, 2) is entry 205.
                // Coordinates count from the window's own corner, so the pattern moves with it.
                w.pixels[static_cast<size_t>(y) * w.width + x] = CapturePatternPixel(x, y);
            }
        }
    }
}

void Paint(TestWindow& w)
{
    if (w.pixels.empty()) {
        return;
    }
    int screen = DefaultScreen(g_display);
    // Wraps the vector's memory without copying it; a row of 100 pixels takes 400 bytes.
    XImage* image = XCreateImage(g_display, DefaultVisual(g_display, screen), DefaultDepth(g_display, screen), ZPixmap,
                                 0, reinterpret_cast<char*>(w.pixels.data()), w.width, w.height, 32, w.width * 4);
    if (image == nullptr) {
        return;
    }
    XPutImage(g_display, w.id, DefaultGC(g_display, screen), image, 0, 0, 0, 0, w.width, w.height);
    // XDestroyImage would free the data as well, but the vector owns it.
    image->data = nullptr;
    XDestroyImage(image);
}

void HandleEvents()
{
    while (XPending(g_display) > 0) {
        XEvent event;
        XNextEvent(g_display, &event);
        // One exposure can come as several events, with count telling how many follow. Paint
        // redraws the whole window, so the last one is enough.
        if (event.type == Expose && event.xexpose.count == 0) {
            for (auto& entry : g_windows) {
                if (entry.second.id == event.xexpose.window) {
                    Paint(entry.second);
                }
            }
        }
    }
}

bool WaitFor(const std::function<bool()>& condition)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        // The round trip makes the server process what was sent and brings in its events, so the
        // condition sees current state.
        XSync(g_display, False);
        HandleEvents();
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool IsAt(Window id, int x, int y, int width, int height)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(g_display, id, &attributes)) {
        return false;
    }
    int rx = 0;
    int ry = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which is a frame if the window
    // manager reparents; translating to the root gives the place on screen.
    XTranslateCoordinates(g_display, id, DefaultRootWindow(g_display), 0, 0, &rx, &ry, &child);
    return attributes.map_state == IsViewable && rx == x && ry == y && attributes.width == width &&
           attributes.height == height;
}

void SendToRoot(Window id, const char* type, long d0, long d1)
{
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(g_display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = d0;
    event.xclient.data.l[1] = d1;
    // Window managers listen on the root with these masks, which is how a client's request reaches
    // them.
    XSendEvent(g_display, DefaultRootWindow(g_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

void SetPlacementHints(Window id, int x, int y, int width, int height)
{
    XSizeHints hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.flags = USPosition | USSize | PPosition | PSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(g_display, id, &hints);
}

std::string Create(std::istringstream& args)
{
    std::string name;
    std::string look;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // A zero size would be an X protocol error, which by default ends the process.
    if (!(args >> name >> x >> y >> width >> height >> look) || width <= 0 || height <= 0) {
        return "error usage";
    }
    TestWindow w;
    w.width = width;
    w.height = height;
    w.pattern = look == "pattern";
    if (!w.pattern) {
        // Read as hexadecimal: "FF8000" becomes 0xFF8000.
        w.color = static_cast<uint32_t>(std::stoul(look, nullptr, 16));
    }
    Fill(w);
    Window root = DefaultRootWindow(g_display);
    w.id = XCreateSimpleWindow(g_display, root, x, y, width, height, 0, 0, w.color);
    XStoreName(g_display, w.id, name.c_str());
    XClassHint classHint;
    classHint.res_name = const_cast<char*>("capturehelper");
    classHint.res_class = const_cast<char*>("CaptureHelper");
    XSetClassHint(g_display, w.id, &classHint);
    // Xlib takes format 32 properties as an array of long, even where long has 64 bits, so a plain
    // pid_t would not do.
    long pid = getpid();
    XChangeProperty(g_display, w.id, XInternAtom(g_display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    long motif[5] = {2, 0, 0, 0, 0};  // decorations: none
    Atom motifAtom = XInternAtom(g_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(g_display, w.id, motifAtom, motifAtom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif),
                    5);
    SetPlacementHints(w.id, x, y, width, height);
    // Selected before mapping, or the first Expose could be missed.
    XSelectInput(g_display, w.id, ExposureMask | StructureNotifyMask);
    XMapWindow(g_display, w.id);
    // Stored before the wait, because HandleEvents paints only windows it finds in the map.
    g_windows[name] = w;
    TestWindow& stored = g_windows[name];
    if (!WaitFor([&] { return IsAt(stored.id, x, y, width, height); })) {
        // The window manager placed it elsewhere: put it where it belongs.
        XMoveResizeWindow(g_display, stored.id, x, y, width, height);
        if (!WaitFor([&] { return IsAt(stored.id, x, y, width, height); })) {
            return "error placement";
        }
    }
    Paint(stored);
    // Has the server process the drawing before the reply tells the test that the window is ready.
    XSync(g_display, False);
    char reply[64];
    std::snprintf(reply, sizeof(reply), "ok 0x%lx", stored.id);
    return reply;
}

std::string Run(const std::string& line)
{
    std::istringstream args(line);
    std::string command;
    args >> command;
    if (command == "create") {
        return Create(args);
    }
    // Like create, this needs no existing window, so it is answered before the lookup that the
    // other commands share.
    if (command == "pid") {
        return "ok " + std::to_string(getpid());
    }
    std::string name;
    args >> name;
    auto found = g_windows.find(name);
    if (found == g_windows.end()) {
        return "error no window " + name;
    }
    TestWindow& w = found->second;
    if (command == "move") {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        if (!(args >> x >> y >> width >> height) || width <= 0 || height <= 0) {
            return "error usage";
        }
        // Size and pixels change before the request, so an Expose handled during the wait already
        // paints the new content.
        w.width = width;
        w.height = height;
        Fill(w);
        SetPlacementHints(w.id, x, y, width, height);
        XMoveResizeWindow(g_display, w.id, x, y, width, height);
        if (!WaitFor([&] { return IsAt(w.id, x, y, width, height); })) {
            return "error placement";
        }
        Paint(w);
    } else if (command == "raise") {
        // The message asks the window manager to activate the window; the raise below also works
        // where none is running.
        SendToRoot(w.id, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
        XRaiseWindow(g_display, w.id);
    } else if (command == "minimize") {
        XIconifyWindow(g_display, w.id, DefaultScreen(g_display));
    } else if (command == "hide") {
        // Besides unmapping, this notifies the window manager, so that it also lets go of a window
        // that is already minimized.
        XWithdrawWindow(g_display, w.id, DefaultScreen(g_display));
    } else if (command == "show") {
        XMapWindow(g_display, w.id);
    } else if (command == "owner") {
        std::string ownerName;
        args >> ownerName;
        auto owner = g_windows.find(ownerName);
        if (owner == g_windows.end()) {
            return "error no window " + ownerName;
        }
        XSetTransientForHint(g_display, w.id, owner->second.id);
    } else if (command == "type") {
        std::string type;
        args >> type;
        for (char& c : type) {
            // The cast keeps toupper from getting a negative value; "dialog" ends up as
            // _NET_WM_WINDOW_TYPE_DIALOG.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        Atom value = XInternAtom(g_display, ("_NET_WM_WINDOW_TYPE_" + type).c_str(), False);
        XChangeProperty(g_display, w.id, XInternAtom(g_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    } else if (command == "destroy") {
        XDestroyWindow(g_display, w.id);
        // From here on w and found are dangling.
        g_windows.erase(found);
    } else {
        return "error unknown command";
    }
    // The server has processed the request when "ok" goes out, but the window manager may still be
    // acting on it; only create and move wait for the outcome.
    XSync(g_display, False);
    return "ok";
}

}  // namespace

int main()
{
    g_display = XOpenDisplay(nullptr);
    if (g_display == nullptr) {
        std::fprintf(stderr, "capture_test_window: no X display\n");
        return 1;
    }
    std::string pending;
    for (;;) {
        // Runs before each poll because Xlib may already have read events into its own queue,
        // which the socket would not show, and because XPending flushes pending requests.
        HandleEvents();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(g_display), POLLIN, 0}};
        if (poll(fds, 2, 100) < 0) {
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char chunk[512];
            ssize_t n = read(STDIN_FILENO, chunk, sizeof(chunk));
            if (n <= 0) {
                break;  // the test went away
            }
            // A read can end inside a line or hold several: "pid\ncre" runs pid and keeps "cre"
            // for the next read.
            pending.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                // Ends without a reply line.
                if (line == "quit") {
                    XCloseDisplay(g_display);
                    return 0;
                }
                std::string reply = Run(line);
                // endl flushes; in a pipe's buffer the reply would leave the test waiting.
                std::cout << reply << std::endl;
            }
        }
    }
    XCloseDisplay(g_display);
    return 0;
}
