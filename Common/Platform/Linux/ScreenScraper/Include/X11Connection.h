#pragma once

#include <cstdint>
#include <memory>

struct _XDisplay;

namespace tavrelo {
namespace platform {

// One connection to the X server named by $DISPLAY. Xlib connections are
// cheap and independent, so each capture thread gets its own; the window
// queries share one (X11WindowManager). Not copyable.
class X11Connection {
public:
    X11Connection() = default;
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Connects; false (and logged) when there is no server to talk to.
    bool Open();
    void Close();
    bool IsOpen() const { return m_display != nullptr; }

    _XDisplay* Get() const { return m_display; }
    unsigned long Root() const { return m_root; }

    // Must run before the first Xlib call of the process: turns on Xlib's own
    // locking and installs an error handler that records instead of exiting,
    // since vanished windows are an everyday event for the capture.
    static void InitProcess();

private:
    _XDisplay* m_display = nullptr;
    unsigned long m_root = 0;
};

// A rectangle in virtual-screen (root window) coordinates, right and bottom
// exclusive.
struct ScreenRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const ScreenRect& o) const
    {
        return left == o.left && top == o.top && width == o.width && height == o.height;
    }
    bool operator!=(const ScreenRect& o) const { return !(*this == o); }
};

}  // namespace platform
}  // namespace tavrelo
