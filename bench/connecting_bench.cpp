// The connecting screen's logic on a real discovery object, fed at full
// speed through the listener's entry point (no socket): random display ids,
// each datagram with 60 random tags.
//   connecting_flood_rss: resident memory, highest during the flood and at
//     the end of the time after it, against the same logic holding a full
//     table (2,048 displays with 60 tags each) with nothing arriving.
//   connecting_flood_stall: the longest time the GUI thread did not come
//     back to its event loop (a 10 ms timer's heartbeat, watched from another
//     thread), during and after the flood, against the quiet table.
// `connecting_bench 25 10` floods for 25 s and watches 10 s after it.
#include "DiscoveryImpl.h"
#include "FakeConnectingClientLayer.h"
#include "IDiscoveryListener.h"
#include "RefHolder.h"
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
#include <random>
#include <string>
#include <thread>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::test::ResidentKb;
using tavrelo::vantorra::client::test::FakeConnectingClientLayer;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTagsPerDatagram = 60;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The recording client layer with the discovery object's displays and tags.
class DiscoveryBackedLayer : public FakeConnectingClientLayer {
public:
    explicit DiscoveryBackedLayer(DiscoveryImpl* discovery) : m_discovery(discovery) {}
    RESULT AddDiscoveryNotification(IDiscovery::INotify* notify) override { return m_discovery->AddNotify(notify); }
    RESULT RemoveDiscoveryNotification(IDiscovery::INotify* notify) override
    {
        return m_discovery->RemoveNotify(notify);
    }
    bool GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* list) override
    {
        return Succeeded(m_discovery->GetDiscovered(list, 1));
    }
    int32_t GetDiscoveredCount() override
    {
        int count = 0;
        m_discovery->GetDiscoveredCount(&count);
        return count;
    }
    bool GetDiscoveredTags(std::vector<IDiscovery::Tag>* tags) override
    {
        return Succeeded(m_discovery->GetDiscoveredTags(tags, 0, 1));
    }

private:
    DiscoveryImpl* m_discovery;
};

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
    logic.Attach(new VantorraConnectingQmlLogic(std::make_unique<DiscoveryBackedLayer>(discovery.Get())));
    logic->Initialize();

    std::atomic<int64_t> heartbeat{NowMs()};
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { heartbeat.store(NowMs()); });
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

void Print(int floodSeconds, int afterSeconds, const Figures& flood, const Figures& quiet)
{
    std::printf(
        "connecting_flood_rss flood_s=%d after_s=%d datagrams=%llu peak_kb=%ld end_kb=%ld quiet_kb=%ld "
        "ratio=%.2f\n",
        floodSeconds, afterSeconds, static_cast<unsigned long long>(flood.datagrams), flood.peakKb, flood.endKb,
        quiet.endKb, static_cast<double>(flood.endKb) / static_cast<double>(quiet.endKb));
    std::printf("connecting_flood_stall during_ms=%lld after_ms=%lld backlog=%d quiet_ms=%lld ratio=%.1f\n",
                static_cast<long long>(flood.stallDuringMs), static_cast<long long>(flood.stallAfterMs),
                flood.backlog ? 1 : 0, static_cast<long long>(quiet.stallAfterMs),
                static_cast<double>(std::max(flood.stallDuringMs, flood.stallAfterMs)) /
                    static_cast<double>(std::max<int64_t>(1, quiet.stallAfterMs)));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int floodSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int afterSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QCoreApplication app(argc, argv);

    // Reference: a full table taken in once, then nothing.
    const Figures quiet = Run(1, afterSeconds, [](DiscoveryImpl* discovery, const std::atomic<bool>&) {
        std::mt19937_64 random(7);
        for (size_t n = 0; n < DiscoveryImpl::MAX_DISPLAYS; ++n) {
            const DiscoveryAnnouncement record = RandomRecord(random);
            discovery->OnDiscovery(&record);
        }
        return static_cast<uint64_t>(DiscoveryImpl::MAX_DISPLAYS);
    });
    g_onBacklog = [&](const Figures& flood) {
        Print(floodSeconds, afterSeconds, flood, quiet);
        std::_Exit(0);
    };
    const Figures flood = Run(floodSeconds, afterSeconds, [](DiscoveryImpl* discovery, const std::atomic<bool>& on) {
        std::mt19937_64 random(11);
        uint64_t sent = 0;
        while (on.load()) {
            const DiscoveryAnnouncement record = RandomRecord(random);
            discovery->OnDiscovery(&record);
            ++sent;
        }
        return sent;
    });

    Print(floodSeconds, afterSeconds, flood, quiet);
    return 0;
}
