// The tags panel open over the connecting screen, with 200 discovered tags
// and 2,000 listed displays (software renderer):
//   tags_rebuild_200    the discovered tags fetched anew to the next frame,
//                       beside a frame with nothing changed;
//   tags_apply_200_2000 a click's applyTag (filter, stored setting, display
//                       list refresh, tag rebuild) to the next frame, beside
//                       the same frame with nothing changed;
//   tags_apply_filtering_200_2000
//                       the same where the filter leaves only the displays
//                       that carry the tag (1 in 2 to 1 in 8), as the client
//                       layer's does.
// Every round counts, the first too; it is also given on its own (first_ms),
// with the page faults a round took (faults, median) and, on a line of its
// own, what a first touch of a fresh page costs on this machine: where that
// is dear, memory given back and taken again shows in every figure.
// Run under an X server: tests/gui/with-x.sh <build>/bench/tagspanel_bench
#include "ClientLayer.h"
#include "Rounds.h"
#include "SceneHarness.h"
#include "TempFolder.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using bench::Field;
using bench::Median;
using bench::SpreadOf;
using tavrelo::vantorra::client::test::Discovered;
using tavrelo::vantorra::client::test::SceneHarness;

namespace {

constexpr int kRounds = 9;
constexpr int kTags = 200;
constexpr int kDisplays = 2000;

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Microseconds per page to write the first byte of each of fresh anonymous
// pages; the median of a few passes.
double FirstTouchMicrosPerPage()
{
    constexpr size_t kPages = 2048;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<double> passes;
    for (int pass = 0; pass < 5; ++pass) {
        void* region = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) {
            return 0;
        }
        madvise(region, kPages * page, MADV_NOHUGEPAGE);
        auto* bytes = static_cast<volatile char*>(region);
        QElapsedTimer timer;
        timer.start();
        for (size_t i = 0; i < kPages; ++i) {
            bytes[i * page] = 1;
        }
        passes.push_back(timer.nsecsElapsed() / 1e3 / kPages);
        munmap(region, kPages * page);
    }
    return Median(passes);
}

std::vector<long> g_faults;

// Runs the event loop until the window shows its next frame (bounded).
double MsToNextFrame(QQuickWindow* window, const std::function<void()>& change)
{
    bool swapped = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    const long faults = MinorFaults();
    QElapsedTimer timer;
    timer.start();
    change();
    window->update();
    while (!swapped && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QObject::disconnect(connection);
    const double ms = timer.nsecsElapsed() / 1e6;
    g_faults.push_back(MinorFaults() - faults);
    return ms;
}

// The faults of the round just measured.
double LastFaults()
{
    return static_cast<double>(g_faults.back());
}

void PrintLine(const char* name, const std::vector<double>& ms, const std::vector<double>& faults,
               const std::vector<double>& idle)
{
    std::printf("%s %s first_ms=%.2f faults=%.0f idle_frame_ms=%.2f ratio=%.1f\n", name,
                Field("ms", SpreadOf(ms), "%.2f").c_str(), ms.front(), Median(faults), Median(idle),
                Median(ms) / Median(idle));
    // Each figure leaves at once, also into a pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    tavrelo::test::TempFolder root("tagspanel-bench-");
    setenv("VANTORRA_DATA_ROOT", root.Path().c_str(), 1);
    ClientLayer::GetInstance()->SetDisplayName("Bench");
    ClientLayer::GetInstance()->SetIsFirstRun(false);

    // Ended before the client layer it uses, by the harness itself.
    auto harness = std::make_unique<SceneHarness>();
    SceneHarness& scene = *harness;
    scene.Load();
    scene.view->resize(1280, 800);
    scene.view->show();
    for (int i = 0; i < kDisplays; ++i) {
        scene.clientLayer->discovered.push_back(Discovered(static_cast<uint32_t>(i), "Room " + std::to_string(i)));
    }
    for (int i = 0; i < kTags; ++i) {
        IDiscovery::Tag tag("Tag " + std::to_string(i), static_cast<uint8_t>(i % 4));
        tag.count = static_cast<uint32_t>(i % 5 == 0 ? 0 : kDisplays / (1 + i % 50));
        scene.clientLayer->discoveredTags.push_back(tag);
    }
    scene.connectingLogic->refreshDiscovery();
    QQuickItem* panel = scene.Root()->findChild<QQuickItem*>(QStringLiteral("tagsPanel"));
    if (panel == nullptr) {
        std::fprintf(stderr, "no tags panel\n");
        return 1;
    }
    panel->setProperty("pIsExpanded", true);
    QQuickWindow* window = scene.view.get();
    MsToNextFrame(window, [&] { emit scene.connectingLogic->fetchDiscoveredTagsSignal(); });
    MsToNextFrame(window, [] {});

    const std::vector<DiscoveredDisplay> all = scene.clientLayer->discovered;
    std::vector<double> rebuild;
    std::vector<double> apply;
    std::vector<double> filtering;
    std::vector<double> idle;
    std::vector<double> rebuildFaults;
    std::vector<double> applyFaults;
    std::vector<double> filteringFaults;
    for (int i = 0; i < kRounds; ++i) {
        rebuild.push_back(MsToNextFrame(window, [&] { emit scene.connectingLogic->fetchDiscoveredTagsSignal(); }));
        rebuildFaults.push_back(LastFaults());
        idle.push_back(MsToNextFrame(window, [] {}));
        const QString tag = QStringLiteral("Tag %1").arg(1 + i);
        apply.push_back(MsToNextFrame(window, [&] { scene.connectingLogic->applyTag(tag, 1, 10); }));
        applyFaults.push_back(LastFaults());
        MsToNextFrame(window, [&] { scene.connectingLogic->unApplyAllTags(); });

        // The displays that carry the tag: one in 2 + i.
        std::vector<DiscoveredDisplay> carrying;
        for (size_t d = 0; d < all.size(); d += static_cast<size_t>(2 + i % 7)) {
            carrying.push_back(all[d]);
        }
        filtering.push_back(MsToNextFrame(window, [&] {
            scene.clientLayer->discovered = carrying;
            scene.connectingLogic->applyTag(tag, 1, static_cast<int>(carrying.size()));
        }));
        filteringFaults.push_back(LastFaults());
        MsToNextFrame(window, [&] {
            scene.clientLayer->discovered = all;
            scene.connectingLogic->unApplyAllTags();
        });
    }
    PrintLine("tags_rebuild_200", rebuild, rebuildFaults, idle);
    PrintLine("tags_apply_200_2000", apply, applyFaults, idle);
    PrintLine("tags_apply_filtering_200_2000", filtering, filteringFaults, idle);
    std::printf("first_touch_us_per_page=%.1f\n", FirstTouchMicrosPerPage());
    std::fflush(stdout);

    harness.reset();
    ClientLayer::Finalize();
    return 0;
}
