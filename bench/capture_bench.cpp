// Capture of a 1920x1080 monitor through the scraper (GetDesktopContents)
// against ffmpeg's x11grab on the same X server: CPU per frame of the client
// and of the X server, paced at 30 fps and unpaced, in interleaved rounds
// (medians, with the spread of the ratio). Then how old the picture is that
// a 30 fps consumer gets: a marker painted at random moments, against a grab
// made at the moment of the request.
// Run: tests/gui/with-x.sh --no-tray <build>/bench/capture_bench [rounds] [paced frames]
// A paced window is 15 s by default: CPU time is counted in clock ticks, and
// shorter windows let one busy moment swing a round's ratio several-fold.
#include "PixelBuffer.h"
#include "PixelScrapeManager.h"
#include "PixelScrapeManagerImpl.h"
#include "ShmSurface.h"
#include "X11Connection.h"
#include "capture_ffmpeg.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using tavrelo::vantorra::client::pixelscrape::IPixelScrapeManager;
using tavrelo::vantorra::client::pixelscrape::PixelBuffer;
using tavrelo::vantorra::client::pixelscrape::PixelScrapeManager;
using Clock = std::chrono::steady_clock;
using namespace capturebench;

namespace {

constexpr auto kPeriod = std::chrono::microseconds(33333);

// `frames` captures after `warmup` ones, back to back or one per period.
CpuWindow ScraperWindow(IPixelScrapeManager* scraper, bool paced, long warmup, long frames, int* failures)
{
    PixelBuffer buffer;
    CpuMark start;
    Clock::time_point tick = Clock::now();
    for (long i = 0; i < warmup + frames; ++i) {
        if (i == warmup) {
            start = CpuMark::Own(i);
        }
        if (paced) {
            tick += kPeriod;
            std::this_thread::sleep_until(tick);
        }
        *failures += scraper->GetDesktopContents(&buffer, 0) != tavrelo::RESULT_OK;
    }
    return CpuMark::Own(warmup + frames).Since(start);
}

struct Contest {
    std::vector<double> ours;    // total ms per frame
    std::vector<double> theirs;  // total ms per frame
    std::vector<double> ratios;  // per round
    std::vector<double> ourClient, ourServer, theirClient, theirServer, ourFps, theirFps;

    void Add(const CpuWindow& a, const CpuWindow& b)
    {
        ours.push_back(a.TotalMsPerFrame());
        theirs.push_back(b.TotalMsPerFrame());
        ratios.push_back(b.TotalMsPerFrame() > 0 ? a.TotalMsPerFrame() / b.TotalMsPerFrame() : 0);
        ourClient.push_back(a.ClientMsPerFrame());
        ourServer.push_back(a.ServerMsPerFrame());
        theirClient.push_back(b.ClientMsPerFrame());
        theirServer.push_back(b.ServerMsPerFrame());
        ourFps.push_back(a.Fps());
        theirFps.push_back(b.Fps());
    }
    void Print(const char* name, int width, int height, int failures) const
    {
        std::printf(
            "%s_%dx%d client_ms=%.3f xserver_ms=%.3f total_ms=%.3f fps=%.1f ffmpeg_client_ms=%.3f "
            "ffmpeg_xserver_ms=%.3f ffmpeg_total_ms=%.3f ffmpeg_fps=%.1f ratio=%.2f ratio_min=%.2f ratio_max=%.2f "
            "rounds=%zu failures=%d\n",
            name, width, height, Median(ourClient), Median(ourServer), Median(ours), Median(ourFps),
            Median(theirClient), Median(theirServer), Median(theirs), Median(theirFps), Median(ratios),
            *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
            ratios.size(), failures);
        std::fflush(stdout);
    }
};

// A painter marks the screen's top-left corner with a new number at random
// moments; a consumer at 30 fps reads the number from what `capture` gives
// and notes, for each number, the time from its paint to its first sight.
std::vector<double> PaintToFrameMs(const std::function<bool(uint32_t*)>& capture, int frames)
{
    constexpr uint32_t kMarks = 1u << 16;
    std::vector<std::atomic<int64_t>> painted(kMarks);
    std::atomic<bool> stop{false};
    std::thread painter([&] {
        Display* x = XOpenDisplay(nullptr);
        if (x == nullptr) {
            return;
        }
        Window root = DefaultRootWindow(x);
        GC gc = XCreateGC(x, root, 0, nullptr);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pause(15, 85);
        for (uint32_t mark = 1; mark < kMarks && !stop.load(); ++mark) {
            // Noted before the paint, so a frame can never show a mark
            // whose time is not there yet.
            painted[mark].store(Clock::now().time_since_epoch().count());
            XSetForeground(x, gc, mark);
            XFillRectangle(x, root, gc, 0, 0, 16, 16);
            XSync(x, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        }
        XFreeGC(x, gc);
        XCloseDisplay(x);
    });
    std::vector<double> ages;
    uint32_t last = 0;
    Clock::time_point tick = Clock::now();
    for (int i = 0; i < frames; ++i) {
        tick += kPeriod;
        std::this_thread::sleep_until(tick);
        uint32_t mark = 0;
        if (!capture(&mark)) {
            continue;
        }
        const int64_t now = Clock::now().time_since_epoch().count();
        // The first frames may predate the painter.
        if (mark > last && mark < kMarks && i > 10) {
            const int64_t at = painted[mark].load();
            if (at != 0) {
                ages.push_back(static_cast<double>(now - at) / 1e6);
            }
        }
        last = std::max(last, mark);
    }
    stop = true;
    painter.join();
    return ages;
}

uint32_t MarkOf(const uint8_t* bgra)
{
    return static_cast<uint32_t>(bgra[0] | (bgra[1] << 8) | (bgra[2] << 16));
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const long pacedFrames = argc > 2 ? std::max(30, std::atoi(argv[2])) : 450;
    if (std::getenv("DISPLAY") == nullptr || XServerPid() <= 0) {
        std::fprintf(stderr, "capture_bench: run it under tests/gui/with-x.sh (needs DISPLAY and the server's pid)\n");
        return 1;
    }
    IPixelScrapeManager* scraper = nullptr;
    if (PixelScrapeManager::CreateInstance(&scraper) != tavrelo::RESULT_OK) {
        std::fprintf(stderr, "capture_bench: no scraper\n");
        return 1;
    }
    PixelBuffer buffer;
    if (scraper->GetDesktopContents(&buffer, 0) != tavrelo::RESULT_OK) {
        std::fprintf(stderr, "capture_bench: no monitor to capture\n");
        return 1;
    }
    const int width = buffer.width;
    const int height = buffer.height;

    // Rounds alternate which contender goes first, so that load from
    // elsewhere falls on both alike.
    Contest paced;
    Contest unpaced;
    int pacedFailures = 0;
    int unpacedFailures = 0;
    for (int round = 0; round < rounds; ++round) {
        CpuWindow ours;
        CpuWindow theirs;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + round) % 2 == 0) {
                ours = ScraperWindow(scraper, true, 30, pacedFrames, &pacedFailures);
            } else {
                theirs = FfmpegX11GrabWindow(width, height, "30", "-f null -", 30, pacedFrames);
            }
        }
        paced.Add(ours, theirs);
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + round) % 2 == 0) {
                ours = ScraperWindow(scraper, false, 100, 3000, &unpacedFailures);
            } else {
                // A rate far above what the grab can do keeps x11grab from pacing.
                theirs = FfmpegX11GrabWindow(width, height, "100000", "-f null -", 100, 3000);
            }
        }
        unpaced.Add(ours, theirs);
    }
    paced.Print("capture_30fps", width, height, pacedFailures);
    unpaced.Print("capture_unpaced", width, height, unpacedFailures);

    // How old the picture is: through the scraper, and grabbed at the moment
    // of the request (the floor: half a period on average, plus the grab).
    const std::vector<double> ours = PaintToFrameMs(
        [&](uint32_t* mark) {
            if (scraper->GetDesktopContents(&buffer, 0) != tavrelo::RESULT_OK) {
                return false;
            }
            *mark = MarkOf(reinterpret_cast<const uint8_t*>(buffer.storage->GetBuffer()));
            return true;
        },
        300);
    tavrelo::platform::X11Connection connection;
    connection.Open();
    auto surface = tavrelo::platform::ShmSurface::Create(connection, 0, 0, width, height);
    const std::vector<double> onDemand = PaintToFrameMs(
        [&](uint32_t* mark) {
            if (!surface || !surface->Grab(0, 0)) {
                return false;
            }
            *mark = MarkOf(surface->Bits());
            return true;
        },
        300);
    std::printf(
        "capture_paint_to_frame_30fps p50_ms=%.1f p95_ms=%.1f max_ms=%.1f grab_on_request_p50_ms=%.1f "
        "grab_on_request_p95_ms=%.1f ratio_p95=%.2f samples=%zu\n",
        Percentile(ours, 50), Percentile(ours, 95), Percentile(ours, 100), Percentile(onDemand, 50),
        Percentile(onDemand, 95), Percentile(onDemand, 95) > 0 ? Percentile(ours, 95) / Percentile(onDemand, 95) : 0,
        ours.size());

    // One MIT-SHM grab alone, the server's part of every frame.
    Clock::time_point start = Clock::now();
    for (int i = 0; surface && i < 300; ++i) {
        surface->Grab(0, 0);
    }
    std::printf("capture_grab_only ms=%.3f shm=%d\n",
                std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 300,
                surface && surface->UsesSharedMemory() ? 1 : 0);
    surface.reset();
    scraper->Release();
    return 0;
}
