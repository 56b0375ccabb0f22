#include "WindowAttention.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo::platform;
using tavrelo::NullWindowHandle;
using tavrelo::WindowHandle;

namespace {

// Polls for up to 30 s: the window manager shares the loaded cores with the
// tests, and its taking a new window took over 10 s there once; the other
// tests' windows get 20 s to be shown.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A mapped top-level window of a connection of the test's own, as another
// program's window would be.
class TestWindow {
public:
    TestWindow()
    {
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr) {
            return;
        }
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 200, 100, 0, 0, 0);
    }
    ~TestWindow()
    {
        if (m_display != nullptr) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }

    void SetProperty(const char* name, const char* type, const std::string& value)
    {
        XChangeProperty(m_display, m_window, XInternAtom(m_display, name, False), XInternAtom(m_display, type, False),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(value.data()),
                        static_cast<int>(value.size()));
        XSync(m_display, False);
    }

    // Mapped and managed: the window manager has put its state on it.
    bool MapAndWait()
    {
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
        return WaitFor([&] { return HasProperty("WM_STATE"); });
    }

    bool HasProperty(const char* name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_display, m_window, XInternAtom(m_display, name, False), 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &remaining, &data);
        if (data != nullptr) {
            XFree(data);
        }
        return type != None;
    }

    // The window manager's active window is this one.
    bool IsActive()
    {
        const std::vector<unsigned long> active = Longs(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active.size() == 1 && active[0] == m_window;
    }

    bool DemandsAttention()
    {
        const Atom wanted = XInternAtom(m_display, "_NET_WM_STATE_DEMANDS_ATTENTION", False);
        const std::vector<unsigned long> states = Longs(m_window, "_NET_WM_STATE", XA_ATOM);
        return std::find(states.begin(), states.end(), wanted) != states.end();
    }

    WindowHandle Handle() const { return m_window; }
    bool Ok() const { return m_display != nullptr; }

private:
    // A 32-bit list property of `window` (up to 64 items), empty when unset.
    std::vector<unsigned long> Longs(Window window, const char* property, Atom type)
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, property, False), 0, 64, False, type,
                               &actualType, &format, &count, &remaining, &data) == Success &&
            data != nullptr && format == 32) {
            const unsigned long* longs = reinterpret_cast<const unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return values;
    }

    Display* m_display = nullptr;
    Window m_window = 0;
};

}  // namespace

TEST(WindowAttentionTest, FlashingMarksTheWindowUntilStopped)
{
    // The window manager marks no window that has the focus: another window
    // mapped later takes it, as the covering window of a shared one would.
    TestWindow window;
    TestWindow covering;
    ASSERT_TRUE(window.Ok() && covering.Ok());
    ASSERT_TRUE(window.MapAndWait());
    ASSERT_TRUE(covering.MapAndWait());
    // Managed is not yet focused: a window that gets the focus after the
    // request has its mark taken away again.
    ASSERT_TRUE(WaitFor([&] { return covering.IsActive(); }));
    ASSERT_FALSE(window.DemandsAttention());

    ASSERT_TRUE(FlashWindowEx({window.Handle(), FLASHW_ALL, 3, 0}));
    EXPECT_TRUE(WaitFor([&] { return window.DemandsAttention(); }))
        << "covering active " << covering.IsActive() << ", window active " << window.IsActive();

    ASSERT_TRUE(FlashWindowEx({window.Handle(), FLASHW_STOP, 0, 0}));
    EXPECT_TRUE(WaitFor([&] { return !window.DemandsAttention(); }));
}

TEST(WindowAttentionTest, AWindowThatIsGoneIsRefused)
{
    WindowHandle gone = NullWindowHandle;
    {
        TestWindow window;
        ASSERT_TRUE(window.Ok());
        gone = window.Handle();
    }
    EXPECT_FALSE(FlashWindowEx({gone, FLASHW_ALL, 3, 0}));
    EXPECT_EQ(GetWindowText(gone), "");
}

TEST(WindowAttentionTest, TheTitleIsTheUtf8NameElseTheLegacyName)
{
    struct Case {
        const char* netWmName;  // null: not set
        const char* wmName;     // Latin-1 bytes; null: not set
        std::string expected;
    };
    const std::string longName(2000, 'x');
    const Case cases[] = {
        {"Präsentation – Entwurf", "legacy", "Präsentation – Entwurf"},
        {nullptr, "Caf\xe9", "Café"},
        {"", "fallback", "fallback"},
        {nullptr, nullptr, ""},
        {longName.c_str(), nullptr, std::string(1023, 'x')},
    };
    for (const Case& c : cases) {
        TestWindow window;
        ASSERT_TRUE(window.Ok());
        if (c.netWmName != nullptr) {
            window.SetProperty("_NET_WM_NAME", "UTF8_STRING", c.netWmName);
        }
        if (c.wmName != nullptr) {
            window.SetProperty("WM_NAME", "STRING", c.wmName);
        }
        EXPECT_EQ(GetWindowText(window.Handle()), c.expected) << (c.netWmName ? c.netWmName : "(none)");
    }
}

TEST(WindowAttentionTest, ALongUtf8TitleIsCutOnACharacter)
{
    // 511 two-byte characters fill 1022 bytes; the next one does not fit.
    std::string name;
    for (int i = 0; i < 600; ++i) {
        name += "\xc3\xa9";
    }
    TestWindow window;
    ASSERT_TRUE(window.Ok());
    window.SetProperty("_NET_WM_NAME", "UTF8_STRING", name);
    EXPECT_EQ(GetWindowText(window.Handle()), name.substr(0, 1022));
}
