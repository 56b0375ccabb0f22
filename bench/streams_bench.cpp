// The live share path end to end on a real X screen: a painter draws on the
// screen, the scraper captures it, the lossy image stream converts, encodes
// and sends it through the media stream over loopback to the display-server
// simulator, which decodes it. Against ffmpeg grabbing the same screen with
// x11grab and encoding with libvpx at the same settings and thread count
// (the encoder's rule for the cores this process may use).
// Both are paced at 30 fps and take turns in interleaved rounds (medians,
// with the spread of the ratio); CPU counts the client and the X server.
// The simulator and the painter run in a child process, so that the
// client's CPU time is measured alone.
// Run: tests/gui/with-x.sh --no-tray <build>/bench/streams_bench [rounds (0: latency only)] [frames]
//      tests/gui/with-x.sh --no-tray <build>/bench/streams_bench 1 10000 rss  (resident memory)
//      tests/gui/with-x.sh --no-tray <build>/bench/streams_bench 3 300 load [busy]  (beside busy processes,
//      by default half as many as the cores this process may use; run it under taskset to choose the cores)
// CPU per frame compares like with like only at the same frame rate, so each
// line gives our rate over ffmpeg's (`fps_of_ffmpeg`; for the moving share
// the frames the display received) and says whether it is within 10 %
// (`same_rate`). A moving share's CPU is divided by the frames the display
// received, as ffmpeg's is by the frames it encoded: frames captured while
// the encoder falls behind are never sent.

#include "AcceptAnyDisplay.h"
#include "BusyProcesses.h"
#include "DesktopFrameProvider.h"
#include "DisplaySimulator.h"
#include "EncoderThreads.h"
#include "IConnection.h"
#include "IFrameProvider.h"
#include "IImageStream.h"
#include "ILogStore.h"
#include "ILogger.h"
#include "IRefCountImpl.h"
#include "LogLevels.h"
#include "MediaStreamImpl.h"
#include "NativeThread.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "Rounds.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"
#include "capture_ffmpeg.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using Clock = std::chrono::steady_clock;
using namespace capturebench;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The user at the display who holds the shared element.
const UUID kOwner("3c5d7e9f-1a2b-4c3d-8e4f-5a6b7c8d9e0f");
const UUID kVp8Type("d98ce903-af15-11e1-afa6-0800200c9a66");

// The marker: eight squares of 32 pixels in a row, white for a set bit.
constexpr int kMarkLeft = 64;
constexpr int kMarkTop = 64;
constexpr int kMarkSquare = 32;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// --- the display side, in the child ---------------------------------------

// Draws on the screen from a thread of its own: a still desktop, a window
// with text that moves every frame, or the marker with a new number at
// random moments (the time of each paint noted just before it).
class ScreenPainter {
public:
    enum Mode { Idle, Still, Moving, Marks };

    ScreenPainter() : m_thread([this] { Run(); }) {}
    ~ScreenPainter()
    {
        m_stop = true;
        m_thread.join();
    }

    // Returns once the new mode's first picture is on the screen.
    void SetMode(Mode mode)
    {
        const int generation = m_applied.load() + 1;
        m_mode = mode;
        m_wanted = generation;
        while (m_applied.load() < generation) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    int64_t PaintTime(int mark) const { return mark > 0 && mark < 256 ? m_painted[mark].load() : 0; }

private:
    void Run()
    {
        Display* x = XOpenDisplay(nullptr);
        if (x == nullptr) {
            return;
        }
        Window root = DefaultRootWindow(x);
        GC gc = XCreateGC(x, root, 0, nullptr);
        Pixmap desktop = MakePixmap(x, kWidth, kHeight, [](int px, int py) {
            return (40u << 16) | static_cast<uint32_t>(60 + py * 30 / kHeight) << 8 |
                   static_cast<uint32_t>(120 + px * 40 / kWidth);
        });
        // Five pages of text, the lines moving down one step per page.
        std::vector<Pixmap> pages;
        for (int page = 0; page < 5; ++page) {
            pages.push_back(MakePixmap(x, 640, 480, [page](int px, int py) {
                const bool ink = ((px / 6 + py / 14 + page) % 5) == 0 && (py % 14) < 9;
                return ink ? 0x1E1E1Eu : 0xEBEBEBu;
            }));
        }
        std::mt19937 random(11);
        std::uniform_int_distribution<int> pause(60, 140);
        int applied = 0;
        int frame = 0;
        int mark = 0;
        int blockX = -1;
        int blockY = -1;
        Clock::time_point next = Clock::now();
        while (!m_stop.load()) {
            const int wanted = m_wanted.load();
            const Mode mode = m_mode.load();
            if (wanted != applied) {
                XCopyArea(x, desktop, root, gc, 0, 0, kWidth, kHeight, 0, 0);
                blockX = -1;
                mark = 0;
                next = Clock::now();
            }
            if (mode == Moving && Clock::now() >= next) {
                if (blockX >= 0) {
                    XCopyArea(x, desktop, root, gc, blockX, blockY, 640, 480, blockX, blockY);
                }
                blockX = (100 + 12 * frame) % (kWidth - 640);
                blockY = (80 + 6 * frame) % (kHeight - 480);
                XCopyArea(x, pages[static_cast<size_t>(frame % 5)], root, gc, 0, 0, 640, 480, blockX, blockY);
                ++frame;
                next += std::chrono::microseconds(33333);
            } else if (mode == Marks && Clock::now() >= next && mark < 255) {
                ++mark;
                m_painted[mark].store(NowNs());
                for (int bit = 0; bit < 8; ++bit) {
                    XSetForeground(x, gc, (mark >> bit) & 1 ? 0xFFFFFFu : 0);
                    XFillRectangle(x, root, gc, kMarkLeft + bit * kMarkSquare, kMarkTop, kMarkSquare, kMarkSquare);
                }
                next = Clock::now() + std::chrono::milliseconds(pause(random));
            }
            XSync(x, False);
            if (wanted != applied) {
                applied = wanted;
                m_applied = applied;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (Pixmap p : pages) {
            XFreePixmap(x, p);
        }
        XFreePixmap(x, desktop);
        XFreeGC(x, gc);
        XCloseDisplay(x);
    }

    template <class Colour>
    static Pixmap MakePixmap(Display* x, int width, int height, Colour colour)
    {
        const int screen = DefaultScreen(x);
        auto* data = static_cast<char*>(std::malloc(static_cast<size_t>(width) * height * 4));
        XImage* image =
            XCreateImage(x, DefaultVisual(x, screen), static_cast<unsigned>(DefaultDepth(x, screen)), ZPixmap, 0, data,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        for (int py = 0; py < height; ++py) {
            for (int px = 0; px < width; ++px) {
                XPutPixel(image, px, py, colour(px, py));
            }
        }
        Pixmap pixmap = XCreatePixmap(x, DefaultRootWindow(x), static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), static_cast<unsigned>(DefaultDepth(x, screen)));
        GC gc = XCreateGC(x, pixmap, 0, nullptr);
        XPutImage(x, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFreeGC(x, gc);
        XDestroyImage(image);
        return pixmap;
    }

    std::atomic<bool> m_stop{false};
    std::atomic<Mode> m_mode{Idle};
    std::atomic<int> m_wanted{0};
    std::atomic<int> m_applied{0};
    std::atomic<int64_t> m_painted[256] = {};
    std::thread m_thread;
};

// Decodes the frames as they arrive and reads the marker's number.
class MarkReader {
public:
    MarkReader() { m_open = vpx_codec_dec_init(&m_codec, vpx_codec_vp8_dx(), nullptr, 0) == VPX_CODEC_OK; }
    ~MarkReader()
    {
        if (m_open) {
            vpx_codec_destroy(&m_codec);
        }
    }
    MarkReader(const MarkReader&) = delete;
    MarkReader& operator=(const MarkReader&) = delete;

    // The number the decoded frame shows; -1 when it does not decode.
    int Read(const std::string& packet)
    {
        if (!m_open || vpx_codec_decode(&m_codec, reinterpret_cast<const uint8_t*>(packet.data()),
                                        static_cast<unsigned>(packet.size()), nullptr, 0) != VPX_CODEC_OK) {
            return -1;
        }
        vpx_codec_iter_t iter = nullptr;
        int mark = -1;
        while (vpx_image_t* image = vpx_codec_get_frame(&m_codec, &iter)) {
            if (image->d_w < kMarkLeft + 8 * kMarkSquare || image->d_h < kMarkTop + kMarkSquare) {
                continue;
            }
            mark = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int px = kMarkLeft + bit * kMarkSquare + kMarkSquare / 2;
                const int py = kMarkTop + kMarkSquare / 2;
                if (image->planes[VPX_PLANE_Y][py * image->stride[VPX_PLANE_Y] + px] > 128) {
                    mark |= 1 << bit;
                }
            }
        }
        return mark;
    }

private:
    vpx_codec_ctx_t m_codec{};
    bool m_open = false;
};

bool ReadLine(int fd, std::string* line)
{
    line->clear();
    char c = 0;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') {
            return true;
        }
        line->push_back(c);
    }
    return false;
}

// The display first says its port and the element the share writes to, on
// one line. Commands from the parent, one a line: "still", "moving" or "marks" (the
// painter's mode; answered once it is on the screen), "count" (the frames
// received since the last report) and "report" (those frames and the
// marker's paint-to-arrival and paint-to-decoded times, answered as one line).
int RunDisplay(int toParent, int fromParent)
{
    sim::DisplaySimulator display;
    if (Failed(display.Start())) {
        return 1;
    }
    auto* receiver = new sim::SimMediaStreamReceiver();
    display.RegisterStub(sim::SimPort::Stream, sim::SIM_IID_MEDIA_STREAM, receiver);
    // A display drops what arrives for an element it does not hold, and this
    // bench drives the media stream without the media manager that would
    // ask for one: the display makes it.
    const UUID element = display.MediaManager().AddElement(kOwner, sim::SIM_MEDIA_TYPE_VP8);
    // The frames go to this thread as they arrive, not kept by the receiver;
    // decoding here leaves the display's answer to each write undelayed.
    std::mutex arrivedLock;
    std::condition_variable arrivedChanged;
    std::vector<sim::SimMediaEvent> pending;
    receiver->SetSink(element, [&](const sim::SimMediaEvent& event) {
        std::lock_guard<std::mutex> lock(arrivedLock);
        pending.push_back(event);
        arrivedChanged.notify_one();
    });
    const std::string port = std::to_string(display.BasePort()) + " " + element.ToString() + "\n";
    if (write(toParent, port.data(), port.size()) < 0) {
        return 1;
    }
    ScreenPainter painter;
    std::unique_ptr<MarkReader> reader;
    size_t frames = 0;
    size_t bytes = 0;
    int lastMark = 0;
    int64_t firstFrameAt = 0;
    std::vector<double> arrived;  // paint to the frame's arrival
    std::vector<double> decoded;  // paint to the frame decoded here
    for (;;) {
        pollfd command{fromParent, POLLIN, 0};
        if (poll(&command, 1, 0) > 0) {
            std::string line;
            if (!ReadLine(fromParent, &line)) {
                break;
            }
            std::string answer = "ok\n";
            if (line == "count") {
                answer = std::to_string(frames) + "\n";
            } else if (line == "report") {
                painter.SetMode(ScreenPainter::Idle);
                char text[200];
                std::snprintf(text, sizeof text, "%zu %zu %.1f %.1f %.1f %.1f %.1f %zu\n", frames, bytes,
                              Percentile(arrived, 50), Percentile(arrived, 95), Percentile(arrived, 100),
                              Percentile(decoded, 50), Percentile(decoded, 95), arrived.size());
                answer = text;
                frames = 0;
                bytes = 0;
                arrived.clear();
                decoded.clear();
                reader.reset();
            } else {
                const bool marks = line == "marks";
                // A new stream starts with a key frame.
                reader.reset(marks ? new MarkReader() : nullptr);
                lastMark = 0;
                firstFrameAt = 0;
                painter.SetMode(marks ? ScreenPainter::Marks
                                      : (line == "moving" ? ScreenPainter::Moving : ScreenPainter::Still));
            }
            if (write(toParent, answer.data(), answer.size()) < 0) {
                break;
            }
        }
        std::vector<sim::SimMediaEvent> events;
        {
            std::unique_lock<std::mutex> lock(arrivedLock);
            arrivedChanged.wait_for(lock, std::chrono::milliseconds(20), [&] { return !pending.empty(); });
            events.swap(pending);
        }
        for (const sim::SimMediaEvent& event : events) {
            sim::SimVideoFrame frame;
            if (!sim::SimMediaStreamReceiver::ParseVideoFrame(event, &frame)) {
                continue;
            }
            ++frames;
            bytes += frame.packet.size();
            const int mark = reader ? reader->Read(frame.packet) : -1;
            const int64_t arrival =
                std::chrono::duration_cast<std::chrono::nanoseconds>(event.arrival.time_since_epoch()).count();
            if (firstFrameAt == 0) {
                firstFrameAt = arrival;
            }
            if (mark > lastMark) {
                // Marks painted before the stream's first frame arrived
                // measure the start-up, not the share.
                const int64_t painted = painter.PaintTime(mark);
                if (painted > firstFrameAt) {
                    arrived.push_back(static_cast<double>(arrival - painted) / 1e6);
                    decoded.push_back(static_cast<double>(NowNs() - painted) / 1e6);
                }
                lastMark = mark;
            }
        }
    }
    // No call arrives once the display stops, so the sink's references to
    // this frame's locals end here.
    display.Stop();
    receiver->Release();
    return 0;
}

// --- the client side --------------------------------------------------------

struct DisplayLink {
    int toChild = -1;
    int fromChild = -1;

    std::string Ask(const std::string& command)
    {
        const std::string line = command + "\n";
        std::string answer;
        if (write(toChild, line.data(), line.size()) < 0 || !ReadLine(fromChild, &answer)) {
            return "";
        }
        return answer;
    }
};

struct Received {
    size_t frames = 0;
    size_t bytes = 0;
    double p50 = 0;  // paint to arrival
    double p95 = 0;
    double max = 0;
    double decodedP50 = 0;  // paint to decoded
    double decodedP95 = 0;
    size_t samples = 0;
};

Received Report(DisplayLink& link)
{
    Received r;
    std::sscanf(link.Ask("report").c_str(), "%zu %zu %lf %lf %lf %lf %lf %zu", &r.frames, &r.bytes, &r.p50, &r.p95,
                &r.max, &r.decodedP50, &r.decodedP95, &r.samples);
    return r;
}

// A share of which no frame reached the display: its figures would say
// that it cost nothing.
struct NothingArrived {
    std::string mode;
};

// One live share of the screen in the painter's mode: the CPU window from
// the warmup-th pass to `frames` passes later, what the display received,
// and, with `reportRss`, a line of the resident memory every 1000 passes.
struct ShareRun {
    CpuWindow cpu;  // its frames are the capture's passes
    // Frames the display received in the CPU window: the capture keeps its
    // pace while the encoder falls behind, so its passes are not the
    // share's frames.
    long delivered = 0;
    Received received;
    double faultsPerFrame = 0;  // page faults of this process
};

long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

long ResidentKb()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::atol(line + 6);
        }
    }
    if (f != nullptr) {
        std::fclose(f);
    }
    return kb;
}

ShareRun Share(DisplayLink& link, IConnection* connection, const UUID& element, const char* mode, long warmup,
               long frames, bool reportRss = false)
{
    link.Ask(mode);
    DesktopFrameProvider provider;
    RefHolder<MediaStreamImpl> media;
    media.Attach(new MediaStreamImpl());
    media->Initialize(connection, element, true);
    uint32_t size[2] = {0, 0};
    media->GetDisplayResolutionDimensions(size);
    IImageStream* raw = nullptr;
    LossyImageStream::CreateInstance(&raw, size[0], size[1], &kVp8Type);
    RefHolder<IImageStream> stream;
    stream.Attach(raw);
    stream->Initialize(media.Get(), 3, &provider);

    ShareRun run;
    while (provider.Passes() < warmup) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const CpuMark start = CpuMark::Own(provider.Passes());
    const long deliveredBefore = std::atol(link.Ask("count").c_str());
    const long faults = MinorFaults();
    long nextRss = 1000;
    while (provider.Passes() < start.frames + frames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (reportRss && provider.Passes() >= nextRss) {
            std::printf("streams_rss frames=%ld rss_kB=%ld\n", provider.Passes(), ResidentKb());
            std::fflush(stdout);
            nextRss += 1000;
        }
    }
    run.cpu = CpuMark::Own(provider.Passes()).Since(start);
    run.delivered = std::atol(link.Ask("count").c_str()) - deliveredBefore;
    run.faultsPerFrame =
        static_cast<double>(MinorFaults() - faults) / static_cast<double>(std::max(1L, run.cpu.frames));
    stream.Reset();
    run.received = Report(link);
    if (run.received.frames == 0) {
        throw NothingArrived{mode};
    }
    return run;
}

// ffmpeg's x11grab at 30 fps into libvpx with the encoder's settings: the
// same bit rate, threads, real-time deadline, speed (cpu-used 0, the
// library default), key-frame distance and quantiser range, which ffmpeg
// would otherwise replace with its defaults (12 and 2..31). Every grabbed
// frame is encoded once, as ours are: into ivf ffmpeg would otherwise repeat
// frames to keep 30 fps when it falls behind, and count the cheap repeats as
// frames.
CpuWindow Ffmpeg(DisplayLink& link, const char* mode, int threads, long warmup, long frames)
{
    link.Ask(mode);
    char output[512];
    std::snprintf(output, sizeof output,
                  "-fps_mode passthrough -pix_fmt yuv420p -c:v libvpx -deadline realtime -cpu-used 0 "
                  "-threads %d -b:v %dk -lag-in-frames 0 -auto-alt-ref 0 -g 128 -qmin 4 -qmax 63 -f ivf -y /dev/null",
                  threads, kWidth * kHeight * 256 / 320 / 240);
    const CpuWindow window = FfmpegX11GrabWindow(kWidth, kHeight, "30", output, warmup, frames);
    Report(link);
    return window;
}

struct Contest {
    std::vector<double> ourClient, ourServer, ourTotal, ourFps, theirClient, theirServer, theirTotal, theirFps, ratios,
        clientRatios, kbps;
    std::vector<double> sent;
    std::vector<double> faults;
    // A moving share's frames are those that reach the display; a still one
    // sends nothing after its first second by design, so its frames are the
    // capture's.
    bool byDelivered = false;

    void Add(const ShareRun& share, const CpuWindow& theirs)
    {
        CpuWindow ours = share.cpu;
        if (byDelivered) {
            ours.frames = share.delivered;
        }
        ourClient.push_back(ours.ClientMsPerFrame());
        ourServer.push_back(ours.ServerMsPerFrame());
        ourTotal.push_back(ours.TotalMsPerFrame());
        ourFps.push_back(ours.Fps());
        theirClient.push_back(theirs.ClientMsPerFrame());
        theirServer.push_back(theirs.ServerMsPerFrame());
        theirTotal.push_back(theirs.TotalMsPerFrame());
        theirFps.push_back(theirs.Fps());
        ratios.push_back(theirs.TotalMsPerFrame() > 0 ? ours.TotalMsPerFrame() / theirs.TotalMsPerFrame() : 0);
        clientRatios.push_back(theirs.ClientMsPerFrame() > 0 ? ours.ClientMsPerFrame() / theirs.ClientMsPerFrame() : 0);
        sent.push_back(static_cast<double>(share.received.frames));
        faults.push_back(share.faultsPerFrame);
        kbps.push_back(ours.seconds > 0 ? static_cast<double>(share.received.bytes) * 8 / 1000 / ours.seconds : 0);
    }
    void Print(const char* name, int threads, int cores, int busy) const
    {
        // Rates are speeds, so our share of ffmpeg's is ours over theirs.
        const bench::Spread rateOfFfmpeg = bench::SpreadOf(bench::Ratios(ourFps, theirFps));
        std::printf(
            "%s_%dx%d %s sent=%.0f client_ms=%.2f xserver_ms=%.2f total_ms=%.2f %s "
            "ffmpeg_client_ms=%.2f ffmpeg_xserver_ms=%.2f ffmpeg_total_ms=%.2f ratio=%.2f ratio_min=%.2f "
            "ratio_max=%.2f client_ratio=%.2f %s same_rate=%s threads=%d cores=%d busy_processes=%d "
            "kbit_per_s=%.0f page_faults_per_frame=%.0f rounds=%zu\n",
            name, kWidth, kHeight, bench::Field("fps", bench::SpreadOf(ourFps), "%.1f").c_str(), Median(sent),
            Median(ourClient), Median(ourServer), Median(ourTotal),
            bench::Field("ffmpeg_fps", bench::SpreadOf(theirFps), "%.1f").c_str(), Median(theirClient),
            Median(theirServer), Median(theirTotal), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end()), Median(clientRatios),
            bench::Field("fps_of_ffmpeg", rateOfFfmpeg, "%.2f").c_str(),
            std::abs(rateOfFfmpeg.median - 1.0) <= 0.1 ? "yes" : "no", threads, cores, busy, Median(kbps),
            Median(faults), ratios.size());
        std::fflush(stdout);
    }
};

// Collects the stage timers' summary lines ("<name> <avg> AVG - ...").
class TimerLines : public ILogStore, public IRefCountImpl {
public:
    void Write(uint32_t, const std::string&, const std::string&, int64_t, uint32_t, int32_t,
               const std::string& message) override
    {
        const size_t avg = message.find(" AVG - ");
        if (avg == std::string::npos || message.find("VP8 Encode: ") != 0) {
            return;
        }
        const size_t space = message.rfind(' ', avg - 1);
        const double value = std::atof(message.c_str() + space + 1);
        // A timer's destruction adds a sample measured from its never-set
        // own start; the window that holds it is not a frame's cost.
        if (value > 1000.0) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        auto& s = m_sums[message.substr(12, space - 12)];
        s.first += value;
        s.second += 1;
    }
    std::map<std::string, std::pair<double, int>> Sums()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_sums;
    }

private:
    std::mutex m_lock;
    std::map<std::string, std::pair<double, int>> m_sums;
};

}  // namespace

int main(int argc, char** argv)
{
    // 0 rounds: the latency and the stages only.
    const int rounds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3;
    const long frames = argc > 2 ? std::max(30L, std::atol(argv[2])) : 300;
    const bool memoryRun = argc > 3 && std::string(argv[3]) == "rss";
    const bool underLoad = argc > 3 && std::string(argv[3]) == "load";
    const int cores = static_cast<int>(platform::GetAvailableCores());
    const int busy = !underLoad ? 0 : (argc > 4 ? std::max(0, std::atoi(argv[4])) : std::max(1, cores / 2));
    if (std::getenv("DISPLAY") == nullptr || XServerPid() <= 0) {
        std::fprintf(stderr, "streams_bench: run it under tests/gui/with-x.sh (needs DISPLAY and the server's pid)\n");
        return 1;
    }

    int down[2];
    int up[2];
    if (pipe(down) != 0 || pipe(up) != 0) {
        return 1;
    }
    // The display first, before this process has threads of its own.
    const pid_t child = fork();
    if (child == 0) {
        close(down[1]);
        close(up[0]);
        _exit(RunDisplay(up[1], down[0]));
    }
    close(down[0]);
    close(up[1]);
    DisplayLink link;
    link.toChild = down[1];
    link.fromChild = up[0];
    std::string portLine;
    ReadLine(link.fromChild, &portLine);
    const int port = std::atoi(portLine.c_str());
    const size_t space = portLine.find(' ');
    const UUID element(space == std::string::npos ? "" : portLine.c_str() + space + 1);
    if (port <= 0 || element.IsNil()) {
        std::fprintf(stderr, "display did not start\n");
        return 1;
    }

    IConnection* connection = nullptr;
    if (Failed(Connection::CreateInstance(0x7F000001u, static_cast<uint16_t>(port), &connection, false, "", false)) ||
        Failed(connection->Initialize(5000)) || Failed(connection->Authenticate("MODERATOR", "", "Bench"))) {
        std::fprintf(stderr, "could not connect to the display\n");
        return 1;
    }
    // ffmpeg's libvpx gets the thread count our encoder asks for here: the
    // same rule on the same cores (the children inherit this affinity).
    const int threads = static_cast<int>(EncoderThreadsForCores(platform::GetAvailableCores()));

    int result = 0;
    try {
        if (memoryRun) {
            const ShareRun r = Share(link, connection, element, "moving", 30, frames, true);
            std::printf("streams_memory frames=%ld fps=%.1f\n", r.cpu.frames, r.cpu.Fps());
        } else {
            // Started after the display and the connection, before any round.
            tavrelo::test::BusyProcesses load(busy);
            const std::string suffix = underLoad ? "_load" + std::to_string(busy) : "";
            // Rounds alternate which contender goes first, so that load from
            // elsewhere falls on both alike. A still screen settles after about
            // a second (its first 32 frames are sent).
            Contest moving;
            moving.byDelivered = true;
            Contest still;
            for (int round = 0; round < rounds; ++round) {
                for (const bool isMoving : {true, false}) {
                    const char* mode = isMoving ? "moving" : "still";
                    const long warmup = isMoving ? 30 : 60;
                    ShareRun ours;
                    CpuWindow theirs;
                    for (int turn = 0; turn < 2; ++turn) {
                        if ((turn + round) % 2 == 0) {
                            ours = Share(link, connection, element, mode, warmup, frames);
                        } else {
                            theirs = Ffmpeg(link, mode, threads, warmup, frames);
                        }
                    }
                    (isMoving ? moving : still).Add(ours, theirs);
                }
            }
            if (rounds > 0) {
                moving.Print(("streams_moving" + suffix).c_str(), threads, cores, busy);
                still.Print(("streams_still" + suffix).c_str(), threads, cores, busy);
            }

            // From the paint on the screen to the frame that shows it arriving at
            // the display (and decoded there).
            const ShareRun marks = Share(link, connection, element, "marks", 30, std::max(frames, 450L));
            const double goal = 66.0;
            std::printf(
                "streams_paint_to_arrival%s p50_ms=%.1f p95_ms=%.1f max_ms=%.1f decoded_p50_ms=%.1f "
                "decoded_p95_ms=%.1f samples=%zu goal_p95_ms=%.0f ratio=%.2f\n",
                suffix.c_str(), marks.received.p50, marks.received.p95, marks.received.max, marks.received.decodedP50,
                marks.received.decodedP95, marks.received.samples, goal, marks.received.p95 / goal);
            std::fflush(stdout);

            // Per-stage averages from the stages' own timers (their per-frame
            // lines need verbosity 1, so this run is separate from the CPU one).
            ILogger* logger = nullptr;
            GetLogger(&logger);
            auto* lines = new TimerLines();
            logger->AddLogStore(lines);
            logger->SetVerbosity(1);
            Share(link, connection, element, "moving", 30, 300);
            logger->SetVerbosity(0);
            logger->RemoveLogStore(lines);
            std::printf("streams_stages");
            for (const auto& s : lines->Sums()) {
                std::string name = s.first;
                std::replace(name.begin(), name.end(), ' ', '_');
                std::printf(" %s_ms=%.2f", name.c_str(), s.second.first / s.second.second);
            }
            std::printf("\n");
            lines->Release();
            logger->Release();
        }
    } catch (const NothingArrived& nothing) {
        std::fprintf(stderr, "streams_bench: the display received no frame of the %s share\n", nothing.mode.c_str());
        result = 1;
    }
    connection->Release();
    close(link.toChild);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}
