// The process's first join, before any other: a join and a leave of a
// display of the model's most posts with pictures, in the default view or
// with the canvas on screen (a process has one first join: one view a run).

#include <sys/mman.h>
#include <unistd.h>

// Last: it brings the X library.
#include "SessionBench.h"

namespace sessionbench {

namespace {

// What the first write to a page of fresh memory costs, in microseconds a
// page: each page a join touches for the first time costs that once.
double FirstTouchMicrosecondsAPage()
{
    constexpr size_t kBytes = size_t{32} << 20;
    void* block = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return -1;
    }
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* bytes = static_cast<volatile char*>(block);
    QElapsedTimer clock;
    clock.start();
    for (size_t at = 0; at < kBytes; at += page) {
        bytes[at] = 1;
    }
    const double us = clock.nsecsElapsed() / 1e3;
    munmap(block, kBytes);
    return us / static_cast<double>(kBytes / page);
}

void First(SessionBench& fixture, View view)
{
    const tavrelo::sim::SimConfig& config = *fixture.config;
    int& failures = fixture.failures;
    Join& join = *fixture.join;
    bench::WindowPingProbe& ping = *fixture.ping;
    const std::string jpeg = tavrelo::test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/thumb-640x480.jpg");
    tavrelo::sim::DisplaySimulator most(config);
    fixture.AddPicturedPosts(most, jpeg);
    if (jpeg.empty() || Failed(most.Start())) {
        std::fprintf(stderr, "no display of %d posts with pictures\n", kMostPosts);
        ++failures;
    } else {
        fixture.view->Choose(view);
        Sessions sessions;
        sessions.join = &join;
        sessions.ping = &ping;
        join.media = kMostPosts;
        const double load = LoadAverage();
        Sessions::Figures f;
        // A hand-back not over within the session's 10 s reads -1.
        sessions.One(most, kMostPosts, &f);
        if (f.joinMs < 0) {
            std::fprintf(stderr, "the first join of %d posts did not complete\n", kMostPosts);
            ++failures;
        }
        most.ClearCalls();
        std::printf(
            "first_join_%d_media_640x480_thumbnails%s idle_ping_ms=%.1f join_ms=%.0f join_ping_stall_ms=%.1f "
            "join_ping_stall_ended_at_ms=%.0f "
            "settle_ping_stall_ms=%.1f leave_ping_stall_ms=%.1f handback_ms=%.0f peak_mb=%ld load_1min=%.2f "
            "first_touch_us_a_page=%.1f\n",
            kMostPosts, ViewSuffix(view), f.idlePingMs, f.joinMs, f.joinPingMs, f.joinPingEndedAtMs, f.settlePingMs,
            f.leavePingMs, f.handBackMs, f.peakMb, load, FirstTouchMicrosecondsAPage());
        std::fflush(stdout);
    }
    most.Stop();
    fixture.view->Choose(View::Share);
}

}  // namespace

void RunFirst(SessionBench& fixture)
{
    First(fixture, View::Share);
}

void RunFirstCanvas(SessionBench& fixture)
{
    First(fixture, View::Canvas);
}

}  // namespace sessionbench
