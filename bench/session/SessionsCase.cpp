// Sessions of the model's most posts with pictures, one after another.

// Last: it brings the X library.
#include "SessionBench.h"

namespace sessionbench {

void RunSessions(SessionBench& fixture)
{
    const tavrelo::sim::SimConfig& config = *fixture.config;
    const int rounds = fixture.rounds;
    int& failures = fixture.failures;
    Join& join = *fixture.join;
    bench::WindowPingProbe& ping = *fixture.ping;
    const std::string jpeg = tavrelo::test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/thumb-640x480.jpg");
    tavrelo::sim::DisplaySimulator most(config);
    constexpr int kPosts = kMostPosts;
    // Enough to tell memory that stays flat from memory that grows;
    // more rounds run more sessions, to see where growth levels off.
    const int sessionCount = std::max(5, rounds);
    fixture.AddPicturedPosts(most, jpeg);
    if (jpeg.empty() || Failed(most.Start())) {
        std::fprintf(stderr, "no display of %d posts with pictures\n", kPosts);
        ++failures;
    } else {
        Sessions sessions;
        sessions.join = &join;
        sessions.ping = &ping;
        join.media = kPosts;
        join.Settle();
        const long beforeMb = tavrelo::test::ResidentKb() / 1024;
        for (int session = 1; session <= sessionCount && failures == 0; ++session) {
            Sessions::Figures f;
            if (!sessions.One(most, kPosts, &f)) {
                std::fprintf(stderr, "session %d of %d posts did not complete\n", session, kPosts);
                ++failures;
            }
            // Tens of thousands of calls a session, even without their bytes.
            most.ClearCalls();
            std::printf(
                "session_%d_media_640x480_thumbnails session=%d idle_ping_ms=%.1f join_ms=%.0f "
                "join_ping_stall_ms=%.1f settle_ping_stall_ms=%.1f leave_ping_stall_ms=%.1f handback_ms=%.0f "
                "before_mb=%ld peak_mb=%ld mb_2s=%ld mb_5s=%ld mb_10s=%ld\n",
                kPosts, session, f.idlePingMs, f.joinMs, f.joinPingMs, f.settlePingMs, f.leavePingMs, f.handBackMs,
                beforeMb, f.peakMb, f.mb2s, f.mb5s, f.mb10s);
            std::fflush(stdout);
        }
    }
    most.Stop();
}

}  // namespace sessionbench
