// Joining and leaving a display of posts with pictures: what stays.

// Last: it brings the X library.
#include "SessionBench.h"

namespace sessionbench {

// Joins and leaves the same display up to five times. The resident memory before is read once,
// ahead of the first round, so after_mb can be compared from round to round against a fixed base.
void RunMemory(SessionBench& fixture)
{
    const tavrelo::sim::SimConfig& config = *fixture.config;
    int& failures = fixture.failures;
    Join& join = *fixture.join;
    const std::string jpeg = tavrelo::test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/thumb-640x480.jpg");
    tavrelo::sim::DisplaySimulator held(config);
    if (jpeg.empty() || Failed(held.Start())) {
        std::fprintf(stderr, "no display with thumb-640x480.jpg\n");
        ++failures;
    } else {
        const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
        constexpr int kPosts = 400;
        for (int i = 0; i < kPosts; ++i) {
            const UUID owner = config.initialUsers[static_cast<size_t>(i % kOtherUsers)].userId;
            held.MediaManager().SetThumbnail(held.MediaManager().AddElement(owner, image), 640, 480, jpeg);
        }
        // The join waits for exactly this many items. A count left by another case, such as 1000,
        // would never be met by 400 posts, and the wait would run to its 120 s limit.
        join.media = kPosts;
        // The simulator with its pictures lives in this process and is already filled, so its
        // memory is part of the base.
        const long beforeMb = tavrelo::test::ResidentKb() / 1024;
        for (int round = 1; round <= 5 && failures == 0; ++round) {
            long peakMb = 0;
            long afterMb = 0;
            double stallMs = 0;
            // A round that fails has still been disconnected and still prints its line; the loop
            // condition then ends the case.
            if (!join.JoinAndLeave(held, kPosts, &peakMb, &afterMb, &stallMs)) {
                std::fprintf(stderr, "join and leave %d: the join did not complete\n", round);
                ++failures;
            }
            // Even without their bytes, the round's calls would stay.
            held.ClearCalls();
            std::printf(
                "join_leave_400_media_640x480_thumbnails round=%d before_mb=%ld peak_mb=%ld "
                "after_mb=%ld leave_stall_ms=%.1f\n",
                round, beforeMb, peakMb, afterMb, stallMs);
            std::fflush(stdout);
        }
        held.Stop();
    }
}

}  // namespace sessionbench
