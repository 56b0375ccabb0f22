// Window shares through the publisher with the real X capture: frames per
// second that reach the display per share, with 1, 2 and 4 windows shared
// at once (their captures take turns under the publisher's frame lock),
// against one share alone. The windows are repainted in a new colour every
// 20 ms so that no frame is skipped as unchanged.
// Run: tests/gui/with-x.sh <build>/bench/publisher_capture_bench [seconds]   (default 10)

#include "PublisherBenchSession.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace publisherbench;

namespace {

// Windows of this process, repainted on a thread of their own.
class PaintedWindows {
public:
    PaintedWindows(::Display* x, int count) : m_x(x)
    {
        for (int i = 0; i < count; ++i) {
            const ::Window w =
                XCreateSimpleWindow(x, DefaultRootWindow(x), 20 + 420 * (i % 4), 20 + 340 * (i / 4), 400, 300, 0, 0, 0);
            XMapWindow(x, w);
            m_windows.push_back(w);
        }
        XSync(x, False);
        m_painter = std::thread([this] { Paint(); });
    }
    ~PaintedWindows()
    {
        m_stop = true;
        m_painter.join();
        for (::Window w : m_windows) {
            XDestroyWindow(m_x, w);
        }
        XSync(m_x, False);
    }
    const std::vector<::Window>& Windows() const { return m_windows; }

private:
    void Paint()
    {
        const GC gc = XCreateGC(m_x, m_windows.front(), 0, nullptr);
        for (unsigned long colour = 0; !m_stop; colour += 0x030507) {
            for (::Window w : m_windows) {
                XSetForeground(m_x, gc, colour & 0xFFFFFF);
                XFillRectangle(m_x, w, gc, 0, 0, 400, 300);
            }
            XSync(m_x, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XFreeGC(m_x, gc);
    }

    ::Display* m_x;
    std::vector<::Window> m_windows;
    std::atomic<bool> m_stop{false};
    std::thread m_painter;
};

// Frames per second per share, averaged over the shares.
double FramesPerSecondPerShare(::Display* x, int shares, int seconds)
{
    Session session;
    if (!session.Open()) {
        return 0;
    }
    PaintedWindows windows(x, shares);
    for (::Window w : windows.Windows()) {
        PublishWindow_t record;
        record.window = w;
        UUID asked;
        session.publisher->Publish(record, asked);
    }
    while (session.display.MediaManager().Elements().size() < static_cast<size_t>(shares)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<UUID> elements;
    for (const auto& e : session.display.MediaManager().Elements()) {
        elements.push_back(e.id);
    }
    // The encoders settle first.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    uint64_t before = 0;
    for (const UUID& e : elements) {
        before += session.streams->Writes(e);
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    uint64_t after = 0;
    for (const UUID& e : elements) {
        after += session.streams->Writes(e);
    }
    session.publisher->UnpublishAll();
    return static_cast<double>(after - before) / seconds / shares;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // The painter thread and this one share the connection.
    XInitThreads();
    ::Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        std::fprintf(stderr, "needs an X server: run it under tests/gui/with-x.sh\n");
        return 1;
    }
    double alone = 0;
    for (int shares : {1, 2, 4}) {
        const double fps = FramesPerSecondPerShare(x, shares, seconds);
        alone = shares == 1 ? fps : alone;
        std::printf("window_shares_%d fps_per_share=%.1f reference_one_share_fps=%.1f ratio=%.2f\n", shares, fps, alone,
                    alone > 0 ? fps / alone : 0.0);
    }
    XCloseDisplay(x);
    return 0;
}
