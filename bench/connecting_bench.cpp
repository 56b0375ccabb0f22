// The connecting screen's logic on a real discovery object, fed at full
// speed through the listener's entry point (no socket): random display ids,
// each datagram with 60 random tags. The reference is the same logic holding
// a full table (2,048 displays with 60 tags each) with nothing arriving, over
// the same time. Every run is a process of its own, so that neither side
// inherits the other's heap; the two alternate in interleaved rounds.
//   connecting_flood_rss_peak / _end: resident memory, highest during the
//     flood and the time after it / at the end of the time after it.
//   connecting_flood_stall_during / _after: the longest time the GUI thread
//     did not come back to its event loop (a 10 ms timer's heartbeat, watched
//     from another thread), during the flood / in the time after it, which
//     holds its last refresh. Each beat allocates, as every pass of real
//     GUI work does, blocks too large for the thread's own cache, so that a
//     thread holding the heap's lock stalls it too.
//   connecting_flood_stall_settled: the same from two refresh periods after
//     the flood on, once its last refresh is done: what is left is idle.
// `connecting_bench 25 10` floods for 25 s and watches 10 s after it.
#include "DiscoveryBackedClientLayer.h"
#include "DiscoveryImpl.h"
#include "IDiscoveryListener.h"
#include "RefHolder.h"
#include "Rounds.h"
#include "TestProcess.h"
#include "VantorraConnectingQmlLogic.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::test::ResidentKb;
using tavrelo::vantorra::client::test::DiscoveryBackedClientLayer;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTagsPerDatagram = 60;
// The flood's last refresh is done within two refresh periods.
constexpr int64_t kSettleMs = 2 * VantorraConnectingQmlLogic::kRefreshPeriodMs;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

DiscoveryAnnouncement RandomRecord(std::mt19937_64& random)
{
    DiscoveryAnnouncement record;
    const uint64_t n = random();
    char id[40];
    std::snprintf(id, sizeof(id), "%08x-0000-4000-8000-%012llx", static_cast<unsigned>(n >> 48),
                  static_cast<unsigned long long>(n & 0xFFFFFFFFFFFFull));
    record.id = UUID(std::string(id));
    record.name = "Flood " + std::to_string(n % 100000);
    record.ipv4 = 0xC0A80005u;
    record.port = 53100;
    record.flags = 0x10500u;
    record.attributes = "TG=";
    for (int i = 0; i < kTagsPerDatagram; ++i) {
        record.attributes += (i == 0 ? "" : ",") + std::to_string(random() % 1000000) + ":" + std::to_string(i % 4);
    }
    record.attributes += ";";
    return record;
}

struct Figures;
// Prints and ends the process when the GUI thread does not get back.
std::function<void(const Figures&)> g_onBacklog;

struct Figures {
    long peakKb = 0;
    long endKb = 0;
    int64_t stallDuringMs = 0;
    int64_t stallAfterMs = 0;
    int64_t stallSettledMs = 0;
    uint64_t datagrams = 0;
    bool backlog = false;  // the GUI thread had not caught up at the end
};

// One run: the logic on a fresh discovery object; `feed` runs on its own
// thread for floodSeconds, then the GUI thread is watched afterSeconds more.
template <class Feed>
Figures Run(int floodSeconds, int afterSeconds, Feed feed)
{
    RefHolder<DiscoveryImpl> discovery;
    {
        IDiscovery* raw = nullptr;
        Discovery::CreateInstance(&raw);
        discovery.Attach(dynamic_cast<DiscoveryImpl*>(raw));
        discovery->Initialize("127.0.0.1", 1);
    }
    RefHolder<VantorraConnectingQmlLogic> logic;
    logic.Attach(new VantorraConnectingQmlLogic(std::make_unique<DiscoveryBackedClientLayer>(discovery.Get())));
    logic->Initialize();

    std::atomic<int64_t> heartbeat{NowMs()};
    QTimer beat;
    std::vector<std::unique_ptr<char[]>> blocks(16);
    size_t nextBlock = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        for (int i = 0; i < 4; ++i, nextBlock = (nextBlock + 1) % blocks.size()) {
            blocks[nextBlock] = std::make_unique<char[]>(2048 + 64 * (nextBlock % 4));
        }
        heartbeat.store(NowMs());
    });
    beat.start(10);

    Figures figures;
    std::atomic<bool> flooding{true};
    std::atomic<bool> done{false};
    std::thread flood([&] { figures.datagrams = feed(discovery.Get(), flooding); });
    std::thread watch([&] {
        const int64_t start = NowMs();
        const int64_t floodEnd = start + floodSeconds * 1000;
        const int64_t end = floodEnd + afterSeconds * 1000;
        for (int64_t now = start; now < end; now = NowMs()) {
            if (now >= floodEnd) {
                flooding.store(false);
            }
            const int64_t stall = now - heartbeat.load();
            int64_t& worst = now < floodEnd ? figures.stallDuringMs : figures.stallAfterMs;
            worst = std::max(worst, stall);
            if (now - stall >= floodEnd + kSettleMs) {
                figures.stallSettledMs = std::max(figures.stallSettledMs, stall);
            }
            figures.peakKb = std::max(figures.peakKb, ResidentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        flooding.store(false);
        figures.endKb = ResidentKb();
        figures.backlog = NowMs() - heartbeat.load() > 1000;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        // A GUI thread buried under queued work may take minutes to reach
        // the quit: report what was measured and leave.
        for (int i = 0; i < 1000 && !done.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!done.load() && g_onBacklog) {
            figures.backlog = true;
            g_onBacklog(figures);
        }
    });
    QCoreApplication::exec();
    done.store(true);
    flood.join();
    watch.join();
    logic.Reset();
    discovery->StopDiscovery();
    return figures;
}

uint64_t QuietFeed(DiscoveryImpl* discovery, const std::atomic<bool>&)
{
    std::mt19937_64 random(7);
    for (size_t n = 0; n < DiscoveryImpl::MAX_DISPLAYS; ++n) {
        const DiscoveryAnnouncement record = RandomRecord(random);
        discovery->OnDiscovery(&record);
    }
    return static_cast<uint64_t>(DiscoveryImpl::MAX_DISPLAYS);
}

uint64_t FloodFeed(DiscoveryImpl* discovery, const std::atomic<bool>& on)
{
    std::mt19937_64 random(11);
    uint64_t sent = 0;
    while (on.load()) {
        const DiscoveryAnnouncement record = RandomRecord(random);
        discovery->OnDiscovery(&record);
        ++sent;
    }
    return sent;
}

// One run in a child process of its own; false when the child failed.
bool RunInChild(int argc, char** argv, int floodSeconds, int afterSeconds, bool flood, Figures* figures)
{
    int channel[2];
    if (pipe(channel) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        close(channel[0]);
        auto report = [&](const Figures& measured) {
            (void)!write(channel[1], &measured, sizeof(measured));
            std::_Exit(0);
        };
        // The GUI thread buried under queued work: what was measured goes.
        g_onBacklog = report;
        QCoreApplication app(argc, argv);
        report(flood ? Run(floodSeconds, afterSeconds, FloodFeed) : Run(floodSeconds, afterSeconds, QuietFeed));
        std::_Exit(1);
    }
    close(channel[1]);
    const bool read = ::read(channel[0], figures, sizeof(*figures)) == static_cast<ssize_t>(sizeof(*figures));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One line: our figure and the reference's, each as median, min and max, and
// the per-round ratio.
void PrintLine(const char* name, const std::vector<double>& ours, const std::vector<double>& quiet)
{
    std::printf("%s %s %s %s\n", name, bench::Field("ours", bench::SpreadOf(ours), "%.0f").c_str(),
                bench::Field("quiet", bench::SpreadOf(quiet), "%.0f").c_str(), bench::RatioField(ours, quiet).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const int floodSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int afterSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;

    std::vector<Figures> flooded;
    std::vector<Figures> quiet;
    auto side = [&](bool flood) {
        return [&, flood] {
            Figures figures;
            if (!RunInChild(argc, argv, floodSeconds, afterSeconds, flood, &figures)) {
                return -1.0;
            }
            (flood ? flooded : quiet).push_back(figures);
            return 1.0;
        };
    };
    if (bench::Interleave(rounds, {side(true), side(false)}).empty()) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    auto series = [](const std::vector<Figures>& runs, double (*figure)(const Figures&)) {
        std::vector<double> values;
        for (const Figures& run : runs) {
            values.push_back(figure(run));
        }
        return values;
    };
    const auto peakKb = [](const Figures& f) { return static_cast<double>(f.peakKb); };
    const auto endKb = [](const Figures& f) { return static_cast<double>(f.endKb); };
    const auto duringMs = [](const Figures& f) { return static_cast<double>(f.stallDuringMs); };
    const auto afterMs = [](const Figures& f) { return static_cast<double>(f.stallAfterMs); };
    const auto settledMs = [](const Figures& f) { return static_cast<double>(f.stallSettledMs); };
    const auto datagrams = [](const Figures& f) { return static_cast<double>(f.datagrams); };
    const auto backlog = [](const Figures& f) { return f.backlog ? 1.0 : 0.0; };

    // A run whose GUI thread had not caught up at its end ("backlog").
    const std::vector<double> backlogs = series(flooded, backlog);
    std::printf("connecting_flood flood_s=%d after_s=%d rounds=%d %s backlog_runs=%d\n", floodSeconds, afterSeconds,
                rounds, bench::Field("datagrams", bench::SpreadOf(series(flooded, datagrams)), "%.0f").c_str(),
                static_cast<int>(std::count(backlogs.begin(), backlogs.end(), 1.0)));
    PrintLine("connecting_flood_rss_peak_kb", series(flooded, peakKb), series(quiet, peakKb));
    PrintLine("connecting_flood_rss_end_kb", series(flooded, endKb), series(quiet, endKb));
    PrintLine("connecting_flood_stall_during_ms", series(flooded, duringMs), series(quiet, duringMs));
    PrintLine("connecting_flood_stall_after_ms", series(flooded, afterMs), series(quiet, afterMs));
    PrintLine("connecting_flood_stall_settled_ms", series(flooded, settledMs), series(quiet, settledMs));
    return 0;
}
