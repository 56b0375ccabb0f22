// Leaving a display of 1,000 posts, and one of 4,096, and joining one of
// 50 at once.

// Last: it brings the X library.
#include "SessionBench.h"

namespace sessionbench {

// Each round joins one of the two large displays, leaves it, joins the small one at once and
// leaves that too. Rejoin returns the longest unanswered ping from the first leave until the
// second join is complete; what happens in the second leave goes into Leave's maps, keyed by the
// first display's post count.
void RunRejoin(SessionBench& fixture)
{
    const tavrelo::sim::SimConfig& config = *fixture.config;
    const int rounds = fixture.rounds;
    int& failures = fixture.failures;
    tavrelo::sim::DisplaySimulator thousand(config);
    tavrelo::sim::DisplaySimulator most(config);
    tavrelo::sim::DisplaySimulator next(config);
    constexpr int kNextPosts = 50;
    // Keyed by the simulator's address, so that counted can find the posts of whichever display it
    // is given.
    std::map<tavrelo::sim::DisplaySimulator*, std::vector<UUID>> posts;
    posts[&thousand] = fixture.AddPosts(thousand, 1000);
    posts[&most] = fixture.AddPosts(most, 4096);
    // The ids are not kept: for the second display Rejoin only waits until the scene holds 50
    // items.
    fixture.AddPosts(next, kNextPosts);
    if (Failed(thousand.Start()) || Failed(most.Start()) || Failed(next.Start())) {
        std::fprintf(stderr, "no displays to rejoin\n");
        ++failures;
    } else {
        Leave leave = fixture.LeaveCase();
        const auto counted = [&](tavrelo::sim::DisplaySimulator& held) {
            const double stall = leave.Rejoin(held, posts[&held], next, kNextPosts);
            // Both displays record calls in every round, so both are cleared, or the records would
            // pile up over the rounds. Rejoin has returned by then, so the clearing falls outside
            // its figures.
            held.ClearCalls();
            next.ClearCalls();
            return stall;
        };
        const std::vector<std::vector<double>> series =
            bench::Interleave(rounds, {[&] { return counted(thousand); }, [&] { return counted(most); }});
        if (series.empty()) {
            ++failures;
        } else {
            // The last four figures count rejoins and are not times. The second_ figures can rest
            // on fewer rounds than ping_stall, because a rejoin whose hand-back did not end adds
            // nothing to them but still returns its stall.
            std::printf(
                "rejoin_1000_and_4096_then_50_media %s %s %s %s %s %s "
                "still_giving_back_at_second_leave_1000=%d "
                "still_giving_back_at_second_leave_4096=%d collected_within_second_leave_1000=%d "
                "collected_within_second_leave_4096=%d\n",
                bench::Field("ping_stall_1000_ms", bench::SpreadOf(series[0]), "%.1f").c_str(),
                bench::Field("ping_stall_4096_ms", bench::SpreadOf(series[1]), "%.1f").c_str(),
                bench::Field("second_leave_ping_stall_1000_ms",
                             bench::SpreadOf(leave.secondLeavePingMs[posts[&thousand].size()]), "%.1f")
                    .c_str(),
                bench::Field("second_leave_ping_stall_4096_ms",
                             bench::SpreadOf(leave.secondLeavePingMs[posts[&most].size()]), "%.1f")
                    .c_str(),
                bench::Field("second_handback_ping_stall_1000_ms",
                             bench::SpreadOf(leave.secondHandBackPingMs[posts[&thousand].size()]), "%.1f")
                    .c_str(),
                bench::Field("second_handback_ping_stall_4096_ms",
                             bench::SpreadOf(leave.secondHandBackPingMs[posts[&most].size()]), "%.1f")
                    .c_str(),
                leave.stillGivingBackAtSecondLeave[posts[&thousand].size()],
                leave.stillGivingBackAtSecondLeave[posts[&most].size()],
                leave.collectedWithinSecondLeave[posts[&thousand].size()],
                leave.collectedWithinSecondLeave[posts[&most].size()]);
            std::fflush(stdout);
        }
    }
    thousand.Stop();
    most.Stop();
    next.Stop();
}

}  // namespace sessionbench
