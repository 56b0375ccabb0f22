// The live share path end to end: synthetic frames -> capture thread -> CSC,
// encode, network, hash -> media stream -> simulator over loopback.
// The simulator runs in a child process so that the client's CPU time is
// measured alone. Prints one line per case.

#include "AcceptAnyDisplay.h"
#include "DateTime.h"
#include "DisplaySimulator.h"
#include "IConnection.h"
#include "IFrameProvider.h"
#include "IImageStream.h"
#include "ILogStore.h"
#include "ILogger.h"
#include "IRefCountImpl.h"
#include "LogLevels.h"
#include "MediaStreamImpl.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "SimMediaStreamReceiver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
const UUID kElement("3c5d7e9f-1a2b-4c3d-8e4f-5a6b7c8d9e0f");
const UUID kVp8Type("d98ce903-af15-11e1-afa6-0800200c9a66");

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long ResidentKb()
{
    FILE* f = fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::atol(line + 6);
        }
    }
    if (f != nullptr) {
        fclose(f);
    }
    return kb;
}

// Moving content: a dark desktop with a window-sized block and a bar that
// move every frame. A cycle of prepared frames keeps the provider cheap.
std::vector<std::vector<uint8_t>> MakeFrames(int count, bool moving)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 4);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t* p = &f[(static_cast<size_t>(y) * kWidth + x) * 4];
                p[0] = static_cast<uint8_t>(120 + (x * 40) / kWidth);
                p[1] = static_cast<uint8_t>(60 + (y * 30) / kHeight);
                p[2] = 40;
                p[3] = 255;
            }
        }
        const int shift = moving ? i : 0;
        const uint32_t bx = (100 + 12 * static_cast<uint32_t>(shift)) % (kWidth - 640);
        const uint32_t by = (80 + 6 * static_cast<uint32_t>(shift)) % (kHeight - 480);
        for (uint32_t y = by; y < by + 480; ++y) {
            for (uint32_t x = bx; x < bx + 640; ++x) {
                uint8_t* p = &f[(static_cast<size_t>(y) * kWidth + x) * 4];
                const bool text = ((x / 6 + y / 14 + static_cast<uint32_t>(shift)) % 5) == 0 && (y % 14) < 9;
                p[0] = text ? 30 : 235;
                p[1] = text ? 30 : 235;
                p[2] = text ? 30 : 235;
            }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

class CycleProvider : public IFrameProvider {
public:
    explicit CycleProvider(std::vector<std::vector<uint8_t>> frames)
    {
        for (auto& f : frames) {
            auto* b = new RefCountedBuffer(static_cast<int32_t>(f.size()));
            std::memcpy(b->GetBuffer(), f.data(), f.size());
            m_buffers.push_back(b);
        }
    }
    ~CycleProvider() override
    {
        for (auto* b : m_buffers) {
            b->Release();
        }
    }
    int32_t ProvideFrame(const UUID&, int32_t* width, int32_t* height, int32_t* stride,
                         RefCountedBuffer** pixels) override
    {
        const size_t n = m_passes.fetch_add(1);
        RefCountedBuffer* b = m_buffers[n % m_buffers.size()];
        b->AddRef();
        *width = static_cast<int32_t>(kWidth);
        *height = static_cast<int32_t>(kHeight);
        *stride = static_cast<int32_t>(kWidth * 4);
        *pixels = b;
        return 0;
    }
    size_t Passes() const { return m_passes.load(); }

private:
    std::vector<RefCountedBuffer*> m_buffers;
    std::atomic<size_t> m_passes{0};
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

// --- the display, in the child ------------------------------------------

int RunDisplay(int toParent, int fromParent)
{
    sim::DisplaySimulator display;
    if (Failed(display.Start())) {
        return 1;
    }
    auto* receiver = new sim::SimMediaStreamReceiver();
    display.RegisterStub(sim::SimPort::Stream, sim::SIM_IID_MEDIA_STREAM, receiver);
    const std::string port = std::to_string(display.BasePort()) + "\n";
    if (write(toParent, port.data(), port.size()) < 0) {
        return 1;
    }
    // One request per case: "<stream start ms>\n"; answers with the writes
    // received and the latency figures, and forgets them.
    for (;;) {
        char line[64] = {0};
        size_t used = 0;
        while (used < sizeof line - 1) {
            const ssize_t n = read(fromParent, line + used, 1);
            if (n <= 0) {
                display.Stop();
                receiver->Release();
                return 0;
            }
            if (line[used++] == '\n') {
                break;
            }
        }
        const int64_t start = std::atoll(line);
        const auto events = receiver->Events();
        receiver->Clear();
        const auto steadyNow = std::chrono::steady_clock::now();
        const int64_t wallNow = static_cast<int64_t>(GetSystemTimeMs());
        std::vector<double> latencies;
        size_t bytes = 0;
        for (const auto& e : events) {
            sim::SimVideoFrame frame;
            if (!sim::SimMediaStreamReceiver::ParseVideoFrame(e, &frame)) {
                continue;
            }
            bytes += frame.packet.size();
            if (frame.hasCaptureTime) {
                const int64_t arrival =
                    wallNow - std::chrono::duration_cast<std::chrono::milliseconds>(steadyNow - e.arrival).count();
                latencies.push_back(static_cast<double>(arrival - (start + static_cast<int64_t>(frame.captureTime))));
            }
        }
        std::sort(latencies.begin(), latencies.end());
        double avg = 0;
        for (double l : latencies) {
            avg += l;
        }
        avg = latencies.empty() ? 0 : avg / static_cast<double>(latencies.size());
        const double p95 = latencies.empty() ? 0 : latencies[latencies.size() * 95 / 100];
        char answer[160];
        const int n = std::snprintf(answer, sizeof answer, "%zu %zu %.1f %.1f\n", events.size(), bytes, avg, p95);
        if (write(toParent, answer, static_cast<size_t>(n)) < 0) {
            return 1;
        }
    }
}

// CPU seconds of every thread of this process, for finding where it goes.
void DumpThreadCpu()
{
    const long ticks = sysconf(_SC_CLK_TCK);
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = tasks != nullptr ? readdir(tasks) : nullptr) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
        FILE* f = fopen(path, "r");
        if (f == nullptr) {
            continue;
        }
        char buf[1024] = {0};
        const size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = 0;
        const char* close = std::strrchr(buf, ')');
        unsigned long ut = 0;
        unsigned long st = 0;
        if (close != nullptr &&
            std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st) == 2 &&
            ut + st > 0) {
            std::printf("  thread %d cpu_s=%.2f\n", tid, static_cast<double>(ut + st) / static_cast<double>(ticks));
        }
    }
    if (tasks != nullptr) {
        closedir(tasks);
    }
}

struct DisplayLink {
    int toChild = -1;
    int fromChild = -1;
    pid_t child = -1;

    std::string ReadLine()
    {
        std::string line;
        char c;
        while (read(fromChild, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
};

struct CaseResult {
    double seconds = 0;
    double cpu = 0;
    size_t passes = 0;
    size_t received = 0;
    size_t bytes = 0;
    double latencyAvg = 0;
    double latencyP95 = 0;
    long rssStart = 0;
    long rssEnd = 0;
    double steadyCpu0 = 0;
    size_t steadyPasses0 = 0;
    double steadyCpuPerFrame = 0;
};

CaseResult RunCase(DisplayLink& link, IConnection* connection, bool moving, size_t frames, bool timestamps,
                   bool reportRss)
{
    CycleProvider provider(MakeFrames(moving ? 30 : 1, moving));
    RefHolder<MediaStreamImpl> media;
    media.Attach(new MediaStreamImpl());
    media->Initialize(connection, kElement, true);
    uint32_t size[2] = {0, 0};
    media->GetDisplayResolutionDimensions(size);
    IImageStream* raw = nullptr;
    LossyImageStream::CreateInstance(&raw, size[0], size[1], &kVp8Type);
    RefHolder<IImageStream> stream;
    stream.Attach(raw);

    CaseResult r;
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    stream->Initialize(media.Get(), 3, &provider);
    if (timestamps) {
        stream->SetTimestampsEnabled(true);
    }
    // The stream's start time is set by the capture thread's first pass.
    while (provider.Passes() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int64_t streamTime = 0;
    stream->GetStreamTime(&streamTime);
    const int64_t start = static_cast<int64_t>(GetSystemTimeMs()) - streamTime;
    size_t nextRss = 1000;
    bool steadyTaken = false;
    while (provider.Passes() < frames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A still picture settles after its first 32 frames or so.
        if (!steadyTaken && provider.Passes() >= 40) {
            r.steadyCpu0 = CpuSeconds(RUSAGE_SELF);
            r.steadyPasses0 = provider.Passes();
            steadyTaken = true;
        }
        if (reportRss && provider.Passes() >= nextRss) {
            const long kb = ResidentKb();
            if (r.rssStart == 0) {
                r.rssStart = kb;
            }
            r.rssEnd = kb;
            std::printf("streams_rss frames=%zu rss_kB=%ld\n", provider.Passes(), kb);
            std::fflush(stdout);
            nextRss += 1000;
        }
    }
    if (std::getenv("STREAMS_BENCH_THREADS") != nullptr) {
        DumpThreadCpu();
    }
    stream.Reset();
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = CpuSeconds(RUSAGE_SELF);
    r.cpu = cpu1 - cpu0;
    if (steadyTaken && provider.Passes() > r.steadyPasses0) {
        r.steadyCpuPerFrame = (cpu1 - r.steadyCpu0) / static_cast<double>(provider.Passes() - r.steadyPasses0);
    }
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.passes = provider.Passes();

    const std::string request = std::to_string(start) + "\n";
    if (write(link.toChild, request.data(), request.size()) < 0) {
        return r;
    }
    std::sscanf(link.ReadLine().c_str(), "%zu %zu %lf %lf", &r.received, &r.bytes, &r.latencyAvg, &r.latencyP95);
    return r;
}

// ffmpeg with libvpx in real-time mode on the same raw BGRA frames: the same
// bit rate, speed setting (cpu-used 0, the library default) and threads, and
// the library's own key-frame distance and quantiser range, which ffmpeg
// would otherwise replace with its defaults (12 and 2..31).
double FfmpegCpuPerFrame(bool moving, size_t frames, int threads)
{
    const auto source = MakeFrames(moving ? 30 : 1, moving);
    char command[512];
    std::snprintf(command, sizeof command,
                  "ffmpeg -loglevel error -f rawvideo -pix_fmt bgra -s %ux%u -r 30 -i - -pix_fmt yuv420p "
                  "-c:v libvpx -deadline realtime -cpu-used 0 -threads %d -b:v %uk -lag-in-frames 0 "
                  "-auto-alt-ref 0 -g 128 -qmin 4 -qmax 63 -f ivf -y /dev/null",
                  kWidth, kHeight, threads, kWidth * kHeight * 256 / 320 / 240);
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    FILE* pipe = popen(command, "w");
    if (pipe == nullptr) {
        return -1;
    }
    for (size_t i = 0; i < frames; ++i) {
        const auto& f = source[i % source.size()];
        if (fwrite(f.data(), 1, f.size(), pipe) != f.size()) {
            break;
        }
    }
    pclose(pipe);
    return (CpuSeconds(RUSAGE_CHILDREN) - cpu0) / static_cast<double>(frames);
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t frames = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 300;
    const bool memoryRun = argc > 2 && std::string(argv[2]) == "rss";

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
    link.child = child;
    const int port = std::atoi(link.ReadLine().c_str());
    if (port <= 0) {
        std::fprintf(stderr, "display did not start\n");
        return 1;
    }

    IConnection* connection = nullptr;
    if (Failed(Connection::CreateInstance(0x7F000001u, static_cast<uint16_t>(port), &connection, false, "", false)) ||
        Failed(connection->Initialize(5000)) || Failed(connection->Authenticate("MODERATOR", "", "Bench"))) {
        std::fprintf(stderr, "could not connect to the display\n");
        return 1;
    }
    const unsigned cpus = std::thread::hardware_concurrency();
    const int threads = cpus >= 8 ? 3 : (cpus < 4 ? 1 : 2);

    if (memoryRun) {
        const CaseResult r = RunCase(link, connection, true, frames, false, true);
        std::printf("streams_memory frames=%zu rss_first_kB=%ld rss_last_kB=%ld growth_kB=%ld fps=%.1f\n", r.passes,
                    r.rssStart, r.rssEnd, r.rssEnd - r.rssStart, static_cast<double>(r.passes) / r.seconds);
    } else {
        for (const bool moving : {true, false}) {
            const CaseResult r = RunCase(link, connection, moving, frames, true, false);
            // Moving: every frame is encoded, so the whole run; still: the
            // steady state once the pipeline has stopped sending.
            const double ours = moving ? r.cpu / static_cast<double>(r.passes) : r.steadyCpuPerFrame;
            const double theirs = FfmpegCpuPerFrame(moving, frames, threads);
            std::printf(
                "streams_%s frames=%zu fps=%.1f sent=%zu cpu_ms_per_frame=%.2f ffmpeg_cpu_ms_per_frame=%.2f "
                "ratio=%.2f latency_avg_ms=%.1f latency_p95_ms=%.1f kbit_per_s=%.0f\n",
                moving ? "moving" : "static", r.passes, static_cast<double>(r.passes) / r.seconds, r.received,
                ours * 1000, theirs * 1000, theirs > 0 ? ours / theirs : 0.0, r.latencyAvg, r.latencyP95,
                static_cast<double>(r.bytes) * 8 / 1000 / r.seconds);
            std::fflush(stdout);
        }
        // Per-stage averages from the stages' own timers (their per-frame
        // lines need verbosity 1, so this run is separate from the CPU one).
        ILogger* logger = nullptr;
        GetLogger(&logger);
        auto* lines = new TimerLines();
        logger->AddLogStore(lines);
        logger->SetVerbosity(1);
        RunCase(link, connection, true, 300, false, false);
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
    connection->Release();
    close(link.toChild);
    int status = 0;
    waitpid(child, &status, 0);
    return 0;
}
