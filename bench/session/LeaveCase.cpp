// The end of a session of 1,000 posts and of one of 4,096: in the default
// view, then with the canvas on screen.

// Last: it brings the X library.
#include "SessionBench.h"

namespace sessionbench {

// Both displays are filled and started once, then joined and left anew in each round. Stall
// returns the longest stall until the items are gone, which becomes the series; the later parts of
// the same leave are read from the maps it fills in Leave.
void RunLeave(SessionBench& fixture, const std::vector<View>& views)
{
    const tavrelo::sim::SimConfig& config = *fixture.config;
    const int rounds = fixture.rounds;
    int& failures = fixture.failures;
    tavrelo::sim::DisplaySimulator thousand(config);
    tavrelo::sim::DisplaySimulator most(config);
    const std::vector<UUID> thousandPosts = fixture.AddPosts(thousand, 1000);
    const std::vector<UUID> mostPosts = fixture.AddPosts(most, 4096);
    if (Failed(thousand.Start()) || Failed(most.Start())) {
        std::fprintf(stderr, "no displays to leave\n");
        ++failures;
    } else {
        for (View view : views) {
            fixture.view->Choose(view);
            // A new Leave for each view starts with empty maps, so the canvas figures hold no
            // rounds of the default view.
            Leave leave = fixture.LeaveCase();
            const std::vector<std::vector<double>> series = bench::Interleave(
                rounds,
                {[&] { return leave.Stall(thousand, thousandPosts); }, [&] { return leave.Stall(most, mostPosts); }});
            if (series.empty()) {
                ++failures;
                break;
            }
            // The maps are keyed by post count, 1000 and 4096 here. A std::map keeps references
            // valid when a later lookup inserts another key, so gone1000 survives the next line.
            const std::vector<double>& gone1000 = leave.goneMs[thousandPosts.size()];
            const std::vector<double>& gone4096 = leave.goneMs[mostPosts.size()];
            // The last figure is a count of leaves, not a time, and the bound itself is not over:
            // pings of 240, 250 and 260 ms give 1.
            std::printf(
                "leave_1000_and_4096_media%s %s %s %s %s %s %s %s %s %s %s ping_stall_4096_over_250_ms=%d\n",
                ViewSuffix(view), bench::Field("stall_1000_ms", bench::SpreadOf(series[0]), "%.1f").c_str(),
                bench::Field("stall_4096_ms", bench::SpreadOf(series[1]), "%.1f").c_str(),
                bench::RatioField(series[1], series[0]).c_str(),
                bench::Field("gone_1000_ms", bench::SpreadOf(gone1000), "%.1f").c_str(),
                bench::Field("gone_4096_ms", bench::SpreadOf(gone4096), "%.1f").c_str(),
                bench::Field("gone_ratio", bench::SpreadOf(bench::Ratios(gone4096, gone1000)), "%.2f").c_str(),
                bench::Field("handback_stall_1000_ms", bench::SpreadOf(leave.handBackStallMs[thousandPosts.size()]),
                             "%.1f")
                    .c_str(),
                bench::Field("handback_stall_4096_ms", bench::SpreadOf(leave.handBackStallMs[mostPosts.size()]), "%.1f")
                    .c_str(),
                bench::Field("ping_stall_1000_ms", bench::SpreadOf(leave.pingStallMs[thousandPosts.size()]), "%.1f")
                    .c_str(),
                bench::Field("ping_stall_4096_ms", bench::SpreadOf(leave.pingStallMs[mostPosts.size()]), "%.1f")
                    .c_str(),
                OverCount(leave.pingStallMs[mostPosts.size()], 250));
            std::fflush(stdout);
        }
        // The cases share one view chooser, so the default is restored here, also after the break.
        fixture.view->Choose(View::Share);
    }
    thousand.Stop();
    most.Stop();
}

}  // namespace sessionbench
