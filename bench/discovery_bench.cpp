// Discovery benchmark. Figures are the best of several runs; freed memory
// stays with the allocator (see main).
//   discovery_absorb: 1,000 displays, one datagram each, parsed by the
//     listener's parser and taken into the discovery tables (with a tag).
//   discovery_sweep: one expiry pass over N entries, all kept and all
//     expired; per_entry_ns should stay flat as N grows (linear cost).
//   mru_ranking: one ranking pass of the recent-displays model over 16
//     displays x 30 time stamps in its store file.

#include "ConnectionMRUModel.h"
#include "DiscoveryDatagramParser.h"
#include "DiscoveryImpl.h"
#include "RefHolder.h"

#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

namespace {

using Clock = std::chrono::steady_clock;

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
    for (int n : {1000, 2000, 4000, 8000, 16000}) {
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
            "growth_vs_1000=%.2f\n",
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

}  // namespace

int main()
{
    // Keep glibc from handing freed memory back to the system during a
    // sweep: with thousands of entries freed at once its trimming, not the
    // sweep, would be measured.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
    BenchAbsorb();
    BenchSweep();
    BenchRanking();
    return 0;
}
