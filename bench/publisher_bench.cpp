// The publisher against the simulator, with a capture object of its own that
// hands out one prepared frame (so the figures are the publisher's, not the
// screen's). Prints one line per case with its reference and ratio:
//   provide_frame_<size>   instructions per ProvideFrame call (callgrind),
//                          against the call at 640x480
//   whitelist_lookup_100   one robust-list look-up among 100 programs,
//                          against a list of one
//   pointer_queue          two shares for a while against a display that
//                          answers each pointer report in 100 ms: resident
//                          memory against the start, and the latency of an
//                          Unpublish posted at the end against one report
// Run: <build>/bench/publisher_bench [seconds]   (default 60)

#include "PixelBuffer.h"
#include "PixelScrapeManager.h"
#include "PublisherBenchSession.h"
#include "SimMediaControl.h"
#include "TestProcess.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using namespace publisherbench;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<int32_t> g_width{640};
std::atomic<int32_t> g_height{480};
std::atomic<uint64_t> g_captures{0};

// One prepared BGRA frame for every capture; the pointer always inside.
class PreparedFrames : public pixelscrape::IPixelScrapeManager, public IRefCountImpl {
public:
    PreparedFrames()
    {
        const int32_t bytes = g_width.load() * g_height.load() * 4;
        m_frame.Attach(new RefCountedBuffer(bytes));
        std::memset(m_frame->GetBuffer(), 0x40, static_cast<size_t>(bytes));
    }
    RESULT GetWindowContent(pixelscrape::PixelBuffer* buffer, WindowHandle) override { return Hand(buffer); }
    RESULT GetDesktopContents(pixelscrape::PixelBuffer* buffer, int) override { return Hand(buffer); }
    RESULT GetMousePos(float* x, float* y, WindowHandle) override
    {
        *x = 0.5f;
        *y = 0.5f;
        return RESULT_OK;
    }
    RESULT GetWindowProcessName(WindowHandle, std::string& name) override
    {
        name = "/usr/bin/shared-program";
        return RESULT_OK;
    }
    bool UsesRobustScrapingMethod(WindowHandle) override { return false; }

private:
    RESULT Hand(pixelscrape::PixelBuffer* buffer)
    {
        g_captures.fetch_add(1);
        buffer->storage = m_frame.Get();
        buffer->width = g_width.load();
        buffer->height = g_height.load();
        buffer->format = 3;
        return RESULT_OK;
    }
    RefHolder<RefCountedBuffer> m_frame;
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The child under callgrind: a desktop share, then calls of its own.
int ProvideFrameChild(int32_t width, int32_t height, int calls)
{
    g_width = width;
    g_height = height;
    Session session;
    if (!session.Open()) {
        return 1;
    }
    UUID asked;
    if (Failed(session.publisher->Publish(PublishDesktop_t(), asked))) {
        return 1;
    }
    UUID desktop;
    while (!session.publisher->GetPublishedDesktopId(desktop)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < calls; ++i) {
        int32_t w = 0;
        int32_t h = 0;
        int32_t stride = 0;
        RefCountedBuffer* pixels = nullptr;
        if (session.publisher->ProvideFrame(desktop, &w, &h, &stride, &pixels) == RESULT_OK) {
            pixels->Release();
        }
    }
    session.publisher->UnpublishAll();
    // Every ProvideFrame so far, the live stream's included.
    std::printf("calls=%llu\n", static_cast<unsigned long long>(g_captures.load()));
    return 0;
}

// Instructions per call, from the child's callgrind totals; 0 when
// valgrind cannot run.
double InstructionsPerCall(const char* self, int32_t width, int32_t height)
{
    test::TempFolder folder("publisher-callgrind-");
    const std::string out = folder.Path("callgrind.out");
    const std::string command =
        "valgrind --tool=callgrind --collect-atstart=no "
        "--toggle-collect='*Publisher::ProvideFrame*' --callgrind-out-file=" +
        out + " " + self + " --callgrind-child " + std::to_string(width) + " " + std::to_string(height) +
        " 300 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    unsigned long long calls = 0;
    char line[256];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::sscanf(line, "calls=%llu", &calls);
    }
    if (pipe == nullptr || pclose(pipe) != 0 || calls == 0) {
        return 0;
    }
    std::ifstream in(out);
    std::string text;
    unsigned long long instructions = 0;
    while (std::getline(in, text)) {
        if (text.rfind("totals:", 0) == 0 || text.rfind("summary:", 0) == 0) {
            instructions = std::strtoull(text.c_str() + text.find(':') + 1, nullptr, 10);
        }
    }
    return static_cast<double>(instructions) / static_cast<double>(calls);
}

void ProvideFrameCase(const char* self)
{
    const double small = InstructionsPerCall(self, 640, 480);
    const double large = InstructionsPerCall(self, 1920, 1080);
    if (small == 0 || large == 0) {
        std::printf("provide_frame skipped: valgrind could not run\n");
        return;
    }
    std::printf("provide_frame_640x480 instructions_per_call=%.0f ratio=1.00\n", small);
    std::printf("provide_frame_1920x1080 instructions_per_call=%.0f reference_640x480=%.0f ratio=%.2f\n", large, small,
                large / small);
}

// One look-up of a program that is not listed, as every frame of an
// unlisted window makes it, in a list of `entries` programs.
double LookupMicroseconds(IDataStore* store, int entries)
{
    store->DeleteKey("Whitelist");
    store->AddKey("", "Whitelist");
    for (int i = 0; i < entries; ++i) {
        store->AddValueBool("Whitelist", "\\usr\\lib\\program-" + std::to_string(i) + "\\bin\\app", true);
    }
    constexpr int kLookups = 2000;
    bool listed = false;
    // The best of several rounds, the first among them: the machine's other
    // work only adds.
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < kLookups; ++i) {
            store->GetValueExists("Whitelist", "\\usr\\bin\\shared-program", &listed);
        }
        const double us = Seconds(Clock::now() - start) * 1e6 / kLookups;
        best = round == 0 || us < best ? us : best;
    }
    return best;
}

void WhitelistCase(Session& session)
{
    const double one = LookupMicroseconds(session.store.Get(), 1);
    const double hundred = LookupMicroseconds(session.store.Get(), 100);
    session.store->DeleteKey("Whitelist");
    std::printf("whitelist_lookup_100 us=%.1f reference_1_entry_us=%.1f ratio=%.2f\n", hundred, one, hundred / one);
}

void PointerQueueCase(Session& session, int seconds)
{
    constexpr uint32_t kReportMs = 100;
    session.display.DelayReplies(sim::SIM_IID_MEDIA_CONTROL, 6, kReportMs);
    UUID asked;
    session.publisher->Publish(PublishDesktop_t(), asked);
    PublishWindow_t window;
    window.window = 0x1234;
    session.publisher->Publish(window, asked);
    while (session.display.MediaManager().Elements().size() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The encoders and the connection's buffers settle first.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long startKb = test::ResidentKb();
    const uint64_t capturesBefore = g_captures.load();
    long midKb = 0;
    for (int s = 0; s < seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        midKb = s == seconds / 2 ? test::ResidentKb() : midKb;
    }
    const long endKb = test::ResidentKb();
    const uint64_t frames = g_captures.load() - capturesBefore;
    const size_t reports = session.display.CallsTo(sim::SIM_IID_MEDIA_CONTROL, 6).size();

    UUID desktop;
    session.publisher->GetPublishedDesktopId(desktop);
    const auto posted = Clock::now();
    session.publisher->Unpublish(desktop);
    while (session.display.MediaManager().HasElement(desktop)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double latencyMs = Seconds(Clock::now() - posted) * 1000;
    session.publisher->UnpublishAll();
    session.display.DelayReplies(sim::SIM_IID_MEDIA_CONTROL, 6, 0);
    std::printf(
        "pointer_queue_%ds frames=%llu pointer_reports=%zu rss_start_kb=%ld rss_half_kb=%ld rss_end_kb=%ld "
        "rss_ratio=%.2f\n",
        seconds, static_cast<unsigned long long>(frames), reports, startKb, midKb, endKb,
        startKb > 0 ? static_cast<double>(endKb) / static_cast<double>(startKb) : 0.0);
    // Ahead of the Unpublish wait at most one report per share.
    std::printf("pointer_queue_unpublish latency_ms=%.0f reference_one_report_ms=%u ratio=%.2f\n", latencyMs, kReportMs,
                latencyMs / kReportMs);
}

}  // namespace

// The publisher's capture object, in place of the screen's.
namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

RESULT PixelScrapeManager::CreateInstance(IPixelScrapeManager** out)
{
    *out = new PreparedFrames();
    return RESULT_OK;
}

RESULT PixelScrapeManager::GetDesktopScreenInfo(std::vector<ScreenInfo_t>& screens)
{
    screens.assign(1, ScreenInfo_t{0, true, 0, 0, g_width.load(), g_height.load()});
    return RESULT_OK;
}

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--callgrind-child") == 0) {
        return ProvideFrameChild(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    char self[4096] = {0};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        return 1;
    }
    ProvideFrameCase(self);
    Session session;
    if (!session.Open()) {
        return 1;
    }
    WhitelistCase(session);
    PointerQueueCase(session, seconds);
    return 0;
}
