// Discovery benchmark. Figures are the best of several runs; freed memory
// stays with the allocator (see main).
//   discovery_absorb: 1,000 displays, one datagram each, parsed by the
//     listener's parser and taken into the discovery tables (with a tag).
//   discovery_sweep: one expiry pass over N entries (up to the table's cap),
//     all kept and all expired; per_entry_ns should stay flat as N grows.
//   mru_ranking: one ranking pass of the recent-displays model over 16
//     displays x 30 time stamps in its store file.
//   discovery_flood: new ids at full speed into a discovery object (the
//     listener's entry point, sweep thread running) for 30 s (`discovery_bench
//     flood SECONDS` sets it): resident memory at the end against what a full
//     table costs, and the latency of GetDiscoveredCount and GetDiscovered
//     during the flood against the same calls on a quiet table.
//   discovery_listener_latency: a datagram on loopback to the listener's
//     port until its observer has it, one at a time with the listener idle in
//     between, against the same on a plain UDP socket.

#include "ConnectionMRUModel.h"
#include "DiscoveryDatagramParser.h"
#include "DiscoveryImpl.h"
#include "IDiscoveryListener.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "Rounds.h"
#include "TestProcess.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::test::ResidentKb;

namespace {

using Clock = std::chrono::steady_clock;
using bench::Percentile;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string IdText(int n)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%08x-0000-4000-8000-%012x", n, n);
    return text;
}

std::string Datagram(int n)
{
    char head[160];
    std::snprintf(head, sizeof(head), "DISC4bb66990-daad-11e3-9c1a-0800200c9a66-%x-%hx-%x-Display %d\n",
                  0xC0A80000u + static_cast<unsigned>(n % 250), static_cast<unsigned short>(53100), 0x10500u, n);
    return std::string(head) + IdText(n + 1) + "\nTG=Floor%3A" + std::to_string(n % 8) + ":1,Lab:2;";
}

struct BenchDiscovery {
    RefHolder<DiscoveryImpl> impl;
    std::shared_ptr<std::atomic<uint64_t>> now = std::make_shared<std::atomic<uint64_t>>(1000000);

    BenchDiscovery()
    {
        IDiscovery* raw = nullptr;
        vantorra::client::Discovery::CreateInstance(&raw);
        impl.Attach(dynamic_cast<DiscoveryImpl*>(raw));
        auto clock = now;
        impl->SetClock([clock] { return clock->load(); });
        impl->Initialize("127.0.0.1", 1);
    }
};

void BenchAbsorb()
{
    constexpr int displays = 1000;
    std::vector<std::string> datagrams;
    for (int n = 0; n < displays; ++n) {
        datagrams.push_back(Datagram(n));
    }
    DiscoveryDatagramParser parser(UUID("4bb66990-daad-11e3-9c1a-0800200c9a66"));
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        BenchDiscovery d;
        const auto start = Clock::now();
        for (const std::string& text : datagrams) {
            DiscoveryAnnouncement record;
            if (parser.Parse(text.data(), text.size(), &record)) {
                d.impl->OnDiscoveryInternal(&record, 0);
            }
        }
        best = std::min(best, Ms(Clock::now() - start));
        int count = 0;
        d.impl->GetDiscoveredCount(&count);
        if (count != displays) {
            std::printf("discovery_absorb ERROR count=%d\n", count);
        }
    }
    std::printf("discovery_absorb displays=%d total_ms=%.3f per_datagram_us=%.2f\n", displays, best,
                best * 1000.0 / displays);
}

void BenchSweep()
{
    double firstPerEntry = 0;
    // Up to the cap: the table never holds more.
    for (int n : {256, 512, 1024, 2048}) {
        double kept = 1e30;
        double expired = 1e30;
        for (int run = 0; run < 3; ++run) {
            BenchDiscovery d;
            for (int i = 0; i < n; ++i) {
                DiscoveryAnnouncement record;
                record.id = UUID(IdText(i + 1));
                record.name = "Display " + std::to_string(i);
                record.ipv4 = 0xC0A80005u;
                record.port = 53100;
                record.flags = 0x10500u;
                record.attributes = "TG=Lab:1;";
                d.impl->OnDiscoveryInternal(&record, 0);
            }
            auto start = Clock::now();
            d.impl->ExpireEntries();
            kept = std::min(kept, Ms(Clock::now() - start));
            d.now->fetch_add(DiscoveryImpl::DATAGRAM_TIME_TO_LIVE_MS + 1);
            start = Clock::now();
            d.impl->ExpireEntries();
            expired = std::min(expired, Ms(Clock::now() - start));
        }
        const double perEntry = expired * 1e6 / n;
        if (firstPerEntry == 0) {
            firstPerEntry = perEntry;
        }
        std::printf(
            "discovery_sweep entries=%d kept_ms=%.3f expired_ms=%.3f per_entry_ns=%.1f "
            "growth_vs_256=%.2f\n",
            n, kept, expired, perEntry, perEntry / firstPerEntry);
    }
}

void BenchRanking()
{
    char pattern[] = "/tmp/discovery-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return;
    }
    const std::string dir = pattern;
    setenv("VANTORRA_DATA_ROOT", dir.c_str(), 1);
    {
        RefHolder<ConnectionMRUModel> model;
        model.Attach(new ConnectionMRUModel());
        auto now = std::make_shared<std::atomic<uint64_t>>(1765500000000ull);
        model->SetWallClock([now] { return now->load(); });
        model->Initialize("127.0.0.1", "");
        // Oldest first, so that no ranking pass in between sees a future time.
        for (int stamp = 30; stamp >= 1; --stamp) {
            for (int d = 0; d < 16; ++d) {
                DisplayInformation info;
                info.id = UUID(IdText(d + 1));
                info.name = "Display " + std::to_string(d);
                info.ipv4 = 0x7F000001u;
                info.port = 53100;
                now->store(1765500000000ull - static_cast<uint64_t>(stamp) * 3600000ull - static_cast<uint64_t>(d));
                model->CacheConnection(info, "", {});
            }
        }
        now->store(1765500000000ull);
        double best = 1e30;
        for (int run = 0; run < 10; ++run) {
            const auto start = Clock::now();
            model->ThreadFunc();
            best = std::min(best, Ms(Clock::now() - start));
        }
        std::vector<DisplayInformation> list;
        const auto start = Clock::now();
        model->GetMRUList(&list);
        const double listMs = Ms(Clock::now() - start);
        std::printf("mru_ranking displays=16 stamps_each=30 ranked=%zu pass_ms=%.3f list_ms=%.3f listed=%zu\n",
                    model->GetRankedList().size(), best, listMs, list.size());
        model->WaitForProbes(10000);
    }
    const std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) {
        std::printf("mru_ranking WARNING could not remove %s\n", dir.c_str());
    }
}

DiscoveryAnnouncement FloodRecord(uint64_t n)
{
    DiscoveryAnnouncement record;
    char id[40];
    std::snprintf(id, sizeof(id), "%08x-0000-4000-8000-%012llx", static_cast<unsigned>(n >> 32),
                  static_cast<unsigned long long>(n & 0xFFFFFFFFFFFFull));
    record.id = UUID(std::string(id));
    record.name = "Flood display " + std::to_string(n);
    record.ipv4 = 0xC0A80005u;
    record.port = 53100;
    record.flags = 0x10500u;
    record.attributes = "TG=Lab:1,Floor%3A" + std::to_string(n % 8) + ":2;";
    return record;
}

// Calls GetDiscoveredCount about every millisecond and GetDiscovered every
// hundredth time until told to stop; latencies in microseconds.
struct Prober {
    std::vector<double> count;
    std::vector<double> list;
    void Run(IDiscovery* discovery, const std::atomic<bool>& stop)
    {
        std::vector<DiscoveredDisplay> displays;
        for (uint64_t i = 0; !stop.load(); ++i) {
            int n = 0;
            auto start = Clock::now();
            discovery->GetDiscoveredCount(&n);
            count.push_back(Ms(Clock::now() - start) * 1000.0);
            if (i % 100 == 0) {
                start = Clock::now();
                discovery->GetDiscovered(&displays, 1);
                list.push_back(Ms(Clock::now() - start) * 1000.0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

void BenchFlood(int seconds)
{
    // Reference: a table filled to the cap, nothing else going on.
    long fullTableKb = 0;
    Prober quiet;
    {
        const long before = ResidentKb();
        BenchDiscovery d;
        for (uint64_t n = 0; n < DiscoveryImpl::MAX_DISPLAYS; ++n) {
            const DiscoveryAnnouncement record = FloodRecord(n);
            d.impl->OnDiscoveryInternal(&record, 0);
        }
        fullTableKb = ResidentKb() - before;
        std::atomic<bool> stop{false};
        std::thread probe([&] { quiet.Run(d.impl.Get(), stop); });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        stop.store(true);
        probe.join();
    }

    RefHolder<DiscoveryImpl> impl;
    {
        IDiscovery* raw = nullptr;
        vantorra::client::Discovery::CreateInstance(&raw);
        impl.Attach(dynamic_cast<DiscoveryImpl*>(raw));
        impl->Initialize("127.0.0.1", 1);  // real clock, sweep thread running
    }
    const long before = ResidentKb();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread flood([&] {
        for (uint64_t n = 1ull << 32; !stop.load(); ++n) {
            const DiscoveryAnnouncement record = FloodRecord(n);
            impl->OnDiscovery(&record);
            sent.fetch_add(1, std::memory_order_relaxed);
        }
    });
    Prober busy;
    std::thread probe([&] { busy.Run(impl.Get(), stop); });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop.store(true);
    flood.join();
    probe.join();
    const long growth = ResidentKb() - before;
    int held = 0;
    impl->GetDiscoveredCount(&held);

    std::printf(
        "discovery_flood seconds=%d datagrams=%llu per_s=%.0f held=%d rss_growth_kb=%ld full_table_kb=%ld "
        "ratio=%.2f\n",
        seconds, static_cast<unsigned long long>(sent.load()), sent.load() / static_cast<double>(seconds), held, growth,
        fullTableKb, fullTableKb > 0 ? growth / static_cast<double>(fullTableKb) : 0.0);
    const double quietCountP99 = Percentile(quiet.count, 99);
    const double quietListP99 = Percentile(quiet.list, 99);
    std::printf("discovery_flood_count_latency p50_us=%.2f p99_us=%.2f max_us=%.1f quiet_p99_us=%.2f ratio=%.2f\n",
                Percentile(busy.count, 50), Percentile(busy.count, 99), Percentile(busy.count, 100),
                quietCountP99, quietCountP99 > 0 ? Percentile(busy.count, 99) / quietCountP99 : 0.0);
    std::printf("discovery_flood_list_latency p50_us=%.1f p99_us=%.1f max_us=%.1f quiet_p99_us=%.1f ratio=%.2f\n",
                Percentile(busy.list, 50), Percentile(busy.list, 99), Percentile(busy.list, 100), quietListP99,
                quietListP99 > 0 ? Percentile(busy.list, 99) / quietListP99 : 0.0);
}

// Signals each announcement it receives.
class Waiter : public IDiscoveryListener::IDiscoveryListenerNotify, public IRefCountImpl {
public:
    RESULT OnDiscovery(const DiscoveryAnnouncement*) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_seen;
        m_changed.notify_all();
        return RESULT_OK;
    }
    bool WaitFor(uint64_t seen)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(3), [&] { return m_seen >= seen; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_seen = 0;
};

int UdpSocket(uint16_t bindPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(bindPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bindPort != 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendTo(int fd, uint16_t port, const std::string& text)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

void BenchListenerLatency()
{
    constexpr int rounds = 100;
    // A service id of the bench's own: listeners of other programs on the
    // port ignore these datagrams.
    const std::string service = "0be0c0de-0000-4000-8000-000000000001";
    const std::string datagram = "DISC" + service + "-c0a80105-cf6c-500-Bench\n" + IdText(1) + "\nTG=Lab:1;";
    IDiscoveryListener* raw = nullptr;
    NetworkDiscoveryListener::CreateNetworkDiscoveryListener(1600, UUID(service), &raw);
    RefHolder<IDiscoveryListener> listener;
    listener.Attach(raw);
    RefHolder<Waiter> waiter;
    waiter.Attach(new Waiter());
    listener->AddNotify(waiter.Get());
    listener->Start(-1);
    const int sender = UdpSocket(0);
    // The socket is bound on the listener's first pass.
    uint64_t seen = 0;
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i) {
        SendTo(sender, DISCOVERY_PORT, datagram);
        ready = waiter->WaitFor(seen + 1);
    }
    seen = 1;
    std::vector<double> latencies;
    int lost = 0;
    for (int i = 0; i < rounds && ready; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the listener idles
        const auto start = Clock::now();
        SendTo(sender, DISCOVERY_PORT, datagram);
        if (waiter->WaitFor(seen + 1)) {
            latencies.push_back(Ms(Clock::now() - start) * 1000.0);
            seen += 1;
        } else {
            ++lost;  // another program's socket on the port took it
        }
    }
    listener->Stop();
    listener->RemoveNotify(waiter.Get());

    // Reference: a plain socket blocked in recv on a port of its own.
    const int receiver = UdpSocket(0);
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(receiver, reinterpret_cast<sockaddr*>(&any), sizeof(any));
    ::getsockname(receiver, reinterpret_cast<sockaddr*>(&bound), &length);
    const uint16_t port = ntohs(bound.sin_port);
    std::vector<double> plain;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        char buffer[2048];
        double latency = 0;
        std::thread reader([&] { ::recv(receiver, buffer, sizeof(buffer), 0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the reader waits in recv
        const auto start = Clock::now();
        SendTo(sender, port, datagram);
        reader.join();
        latency = Ms(Clock::now() - start) * 1000.0;
        plain.push_back(latency);
    }
    ::close(receiver);
    ::close(sender);
    const double plainP50 = Percentile(plain, 50);
    std::printf(
        "discovery_listener_latency rounds=%zu lost=%d p50_us=%.1f p99_us=%.1f max_us=%.1f "
        "plain_udp_p50_us=%.1f ratio=%.2f\n",
        latencies.size(), lost, Percentile(latencies, 50), Percentile(latencies, 99), Percentile(latencies, 100),
        plainP50, plainP50 > 0 ? Percentile(latencies, 50) / plainP50 : 0.0);
}

}  // namespace

// `discovery_bench flood SECONDS` runs the flood alone, for that long.
int main(int argc, char** argv)
{
    // Keep glibc from handing freed memory back to the system during a
    // sweep: with thousands of entries freed at once its trimming, not the
    // sweep, would be measured.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
    if (argc == 3 && std::string(argv[1]) == "flood") {
        BenchFlood(std::max(1, std::atoi(argv[2])));
        return 0;
    }
    // First, while resident memory still says what the table costs.
    BenchFlood(30);
    BenchAbsorb();
    BenchSweep();
    BenchRanking();
    BenchListenerLatency();
    return 0;
}
