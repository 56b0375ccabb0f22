// The longest a window's program went without answering, as a user's
// desktop sees it: a connection of its own to the X server (another client)
// sends the window a _NET_WM_PING every period and times each round trip
// until the program's reply reaches the root window. A program that does not
// turn its event loop answers late, whatever it is busy with (its own work,
// the page tables, the renderer). A ping still unanswered when the probe
// stops counts with its age.
#pragma once

#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace bench {

class WindowPingProbe {
public:
    // `window` is the X window of a top level the program shows.
    explicit WindowPingProbe(unsigned long window, std::chrono::milliseconds period = std::chrono::milliseconds(20))
        : m_window(window), m_period(period)
    {
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr) {
            return;
        }
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_ping = XInternAtom(m_display, "_NET_WM_PING", False);
        // The toolkit sends its reply to the root window for those that
        // listen there for its own structure's changes (and the window
        // manager, which redirects its children's).
        XSelectInput(m_display, DefaultRootWindow(m_display), StructureNotifyMask);
        XFlush(m_display);
        m_thread = std::thread([this] { Run(); });
    }
    ~WindowPingProbe()
    {
        m_stopping = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
        }
    }
    WindowPingProbe(const WindowPingProbe&) = delete;
    WindowPingProbe& operator=(const WindowPingProbe&) = delete;

    bool Usable() const { return m_display != nullptr; }

    // Starts a measure: the longest round trip from here on.
    void Start()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_longest = Clock::duration::zero();
        m_started = Clock::now();
        m_longestEnd = m_started;
        m_measuring = true;
    }
    // The longest round trip since Start in milliseconds, a ping still
    // unanswered counted with its age; -1 when the probe has no connection.
    double Stop()
    {
        if (m_display == nullptr) {
            return -1;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        Clock::duration longest = m_longest;
        if (m_outstanding) {
            longest = std::max(longest, Clock::now() - std::max(m_sent, m_started));
        }
        m_measuring = false;
        return std::chrono::duration<double, std::milli>(longest).count();
    }
    // When the longest round trip of the last measure ended, in ms from
    // its Start.
    double LongestEndedAtMs()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::chrono::duration<double, std::milli>(m_longestEnd - m_started).count();
    }

private:
    using Clock = std::chrono::steady_clock;

    void Run()
    {
        Clock::time_point nextPing = Clock::now();
        while (!m_stopping) {
            const Clock::time_point now = Clock::now();
            if (!Outstanding() && now >= nextPing) {
                SendPing();
                nextPing = now + m_period;
            }
            if (XPending(m_display) == 0) {
                pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
                poll(&fd, 1, 2);
                if (XPending(m_display) == 0) {
                    continue;
                }
            }
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == m_protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == m_ping &&
                static_cast<unsigned long>(event.xclient.data.l[2]) == m_window) {
                Answered(static_cast<uint32_t>(event.xclient.data.l[1]));
            }
        }
    }

    bool Outstanding()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_outstanding;
    }

    void SendPing()
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = m_protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(m_ping);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            event.xclient.data.l[1] = static_cast<long>(++m_stamp);
            m_sent = Clock::now();
            m_outstanding = true;
        }
        event.xclient.data.l[2] = static_cast<long>(m_window);
        XSendEvent(m_display, m_window, False, NoEventMask, &event);
        XFlush(m_display);
    }

    void Answered(uint32_t stamp)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_outstanding || stamp != m_stamp) {
            return;
        }
        m_outstanding = false;
        // A ping sent before the measure began counts from its start: what
        // held the window before it is not the measured step's.
        const Clock::time_point now = Clock::now();
        const Clock::duration waited = now - std::max(m_sent, m_started);
        if (m_measuring && waited > m_longest) {
            m_longest = waited;
            m_longestEnd = now;
        }
    }

    const unsigned long m_window;
    const std::chrono::milliseconds m_period;
    Display* m_display = nullptr;
    Atom m_protocols = 0;
    Atom m_ping = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    // Under m_lock.
    uint32_t m_stamp = 0;
    bool m_outstanding = false;
    bool m_measuring = false;
    Clock::time_point m_sent;
    Clock::duration m_longest = Clock::duration::zero();
    Clock::time_point m_started;
    Clock::time_point m_longestEnd;
    // Last: it starts once the rest is set.
    std::thread m_thread;
};

}  // namespace bench

// The X library's macros that meet names in the code that includes this.
#undef Bool
#undef Status
#undef None
#undef True
#undef False
