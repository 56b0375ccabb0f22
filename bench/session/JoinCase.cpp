// Joins of 50 to 1,000 posts and 30 users, against the same items made
// alone: in the default view, then with the canvas on screen.

// Last: it brings the X library.
#include "SessionBench.h"

namespace sessionbench {

// Joins of the scene take turns with the reference that builds the same items from their
// component, one printed line per size and view. Ours and Reference return the times in series[0]
// and series[1]; their stalls and guard counts gather in the shared Join's vectors, so each line
// needs both.
void RunJoin(SessionBench& fixture, const std::vector<View>& views)
{
    const int rounds = fixture.rounds;
    int& failures = fixture.failures;
    Join& join = *fixture.join;
    for (View view : views) {
        fixture.view->Choose(view);
        for (int media : {50, 200, 800, 1000}) {
            // This leaves only the sizes: the next view meets the same check at its first size, so
            // one failure ends the printing for both views.
            if (failures != 0) {
                break;
            }
            join.media = media;
            // The rounds append to these vectors; uncleared, the spread for 200 posts would still
            // contain the stalls for 50.
            join.stalls.clear();
            join.pingStalls.clear();
            join.referenceStalls.clear();
            join.guarded.clear();
            const std::vector<std::vector<double>> series =
                bench::Interleave(rounds, {[&] { return join.Ours(); }, [&] { return join.Reference(); }});
            if (series.empty()) {
                ++failures;
                break;
            }
            std::printf("join_%d_media_30_users%s %s %s %s %s %s %s gui_guarded_calls=%.0f\n", media, ViewSuffix(view),
                        bench::Field("ms", bench::SpreadOf(series[0]), "%.1f").c_str(),
                        bench::Field("stall_ms", bench::SpreadOf(join.stalls), "%.1f").c_str(),
                        bench::Field("ping_stall_ms", bench::SpreadOf(join.pingStalls), "%.1f").c_str(),
                        bench::Field("reference_ms", bench::SpreadOf(series[1]), "%.1f").c_str(),
                        bench::Field("reference_stall_ms", bench::SpreadOf(join.referenceStalls), "%.1f").c_str(),
                        bench::RatioField(series[0], series[1]).c_str(), bench::SpreadOf(join.guarded).median);
            std::fflush(stdout);
        }
    }
    fixture.view->Choose(View::Share);
}

}  // namespace sessionbench
