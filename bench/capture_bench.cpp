// Capture of a 1920x1080 monitor: frames per second through the scraper
// (GetDesktopContents) back to back, ffmpeg's x11grab grabbing the same
// screen into a null sink, and a memcpy of one frame (the floor). Then the
// age of the frames a 30 fps consumer gets from the ring of surfaces.
#include "PixelBuffer.h"
#include "PixelScrapeManager.h"
#include "PixelScrapeManagerImpl.h"
#include "ShmSurface.h"
#include "X11Connection.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using tavrelo::vantorra::client::pixelscrape::IPixelScrapeManager;
using tavrelo::vantorra::client::pixelscrape::PixelBuffer;
using tavrelo::vantorra::client::pixelscrape::PixelScrapeManager;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ffmpeg's grab rate as it reports it (-benchmark's real time of the run,
// without its start-up); a frame rate far above what the grab can do keeps
// x11grab from pacing itself. Best of three runs.
double FfmpegFps(const char* display, int width, int height)
{
    const int frames = 1000;
    double best = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        char command[512];
        std::snprintf(command, sizeof(command),
                      "ffmpeg -nostdin -benchmark -f x11grab -draw_mouse 0 -framerate 100000 "
                      "-video_size %dx%d -i %s -frames:v %d -f null - 2>&1",
                      width, height, display, frames);
        FILE* pipe = popen(command, "r");
        if (pipe == nullptr) {
            return -1;
        }
        char line[512];
        double rtime = -1;
        while (std::fgets(line, sizeof(line), pipe) != nullptr) {
            const char* at = std::strstr(line, "rtime=");
            if (at != nullptr) {
                rtime = std::atof(at + 6);
            }
        }
        if (pclose(pipe) != 0 || rtime <= 0) {
            return -1;
        }
        best = std::max(best, frames / rtime);
    }
    return best;
}

}  // namespace

int main()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        std::fprintf(stderr, "capture_bench: needs an X server (tests/gui/with-x.sh capture_bench)\n");
        return 1;
    }
    IPixelScrapeManager* scraper = nullptr;
    if (PixelScrapeManager::CreateInstance(&scraper) != tavrelo::RESULT_OK) {
        std::fprintf(stderr, "capture_bench: no scraper\n");
        return 1;
    }
    PixelBuffer buffer;
    for (int i = 0; i < 10; ++i) {
        scraper->GetDesktopContents(&buffer, 0);
    }
    const int width = buffer.width;
    const int height = buffer.height;

    // Back to back through the scraper, best of three runs like ffmpeg's.
    const int frames = 1000;
    int failures = 0;
    double scraperFps = 0;
    Clock::time_point start;
    for (int attempt = 0; attempt < 3; ++attempt) {
        start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            failures += scraper->GetDesktopContents(&buffer, 0) != tavrelo::RESULT_OK;
        }
        scraperFps = std::max(scraperFps, frames / Seconds(start));
    }

    // The floor: one frame's memcpy.
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 2);
    start = Clock::now();
    const int copies = 300;
    for (int i = 0; i < copies; ++i) {
        from[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        std::memcpy(to.data(), from.data(), bytes);
    }
    const double memcpyMs = Seconds(start) * 1000.0 / copies;
    volatile uint8_t sink = to[bytes / 2];
    (void)sink;

    const double ffmpegFps = FfmpegFps(display, width, height);
    std::printf(
        "capture_%dx%d scraper_ms=%.2f scraper_fps=%.1f ffmpeg_x11grab_fps=%.1f "
        "memcpy_ms=%.2f memcpy_fps=%.0f ratio=%.2f failures=%d\n",
        width, height, 1000.0 / scraperFps, scraperFps, ffmpegFps, memcpyMs, 1000.0 / memcpyMs,
        ffmpegFps > 0 ? scraperFps / ffmpegFps : 0.0, failures);

    // One MIT-SHM grab alone, the server's part of every frame.
    {
        tavrelo::platform::X11Connection connection;
        connection.Open();
        auto surface = tavrelo::platform::ShmSurface::Create(connection, 0, 0, width, height);
        start = Clock::now();
        for (int i = 0; surface && i < 300; ++i) {
            surface->Grab(0, 0);
        }
        std::printf("capture_grab_only ms=%.2f shm=%d\n", Seconds(start) * 1000.0 / 300,
                    surface && surface->UsesSharedMemory() ? 1 : 0);
    }

    // The per-call check for a changed monitor layout, alone.
    start = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        PixelScrapeManagerImpl::acquireDevice9OnDemand();
    }
    std::printf("capture_layout_check us=%.1f\n", Seconds(start) * 1000.0);

    // Frame age at 30 fps: a marker in the screen's top-left corner carries
    // a sequence number; the captured marker says which paint the frame shows.
    Display* x = XOpenDisplay(nullptr);
    if (x != nullptr) {
        Window root = DefaultRootWindow(x);
        GC gc = XCreateGC(x, root, 0, nullptr);
        const int rounds = 150;
        std::vector<Clock::time_point> painted(rounds + 1);
        double totalMs = 0;
        double maxMs = 0;
        double totalFrames = 0;
        int measured = 0;
        for (int seq = 1; seq <= rounds; ++seq) {
            Clock::time_point tick = Clock::now();
            XSetForeground(x, gc, static_cast<unsigned long>(seq));
            XFillRectangle(x, root, gc, 0, 0, 16, 16);
            XSync(x, False);
            painted[static_cast<size_t>(seq)] = Clock::now();
            if (scraper->GetDesktopContents(&buffer, 0) == tavrelo::RESULT_OK) {
                const uint8_t* p = reinterpret_cast<const uint8_t*>(buffer.storage->GetBuffer());
                const int shown = p[0] | (p[1] << 8) | (p[2] << 16);
                // Skip the first rounds, whose frames predate the markers.
                if (shown >= 1 && shown <= seq && seq > 10) {
                    const double age =
                        std::chrono::duration<double, std::milli>(Clock::now() - painted[static_cast<size_t>(shown)])
                            .count();
                    totalMs += age;
                    maxMs = std::max(maxMs, age);
                    totalFrames += seq - shown;
                    ++measured;
                }
            }
            std::this_thread::sleep_until(tick + std::chrono::microseconds(33333));
        }
        XFreeGC(x, gc);
        XCloseDisplay(x);
        if (measured > 0) {
            std::printf(
                "capture_oldest_surface_latency_30fps avg_ms=%.1f max_ms=%.1f "
                "avg_frames_behind=%.2f samples=%d\n",
                totalMs / measured, maxMs, totalFrames / measured, measured);
        }
    }
    scraper->Release();
    return 0;
}
