/*
 * Holds what the cases share beside the timing itself: process clocks and load, the wait for a
 * heap release, trace output, and the fixture's methods that fill a simulated display or prepare a
 * Leave. Posts are dealt to the first 29 initial users in turn, so posts 0 and 29 have the same
 * owner.
 */
#include "SessionBench.h"

#include <cstdlib>
#include <ctime>

namespace sessionbench {

double ProcessCpuMs()
{
    // This clock adds up the time of all threads, so a join can use more CPU milliseconds than
    // have passed.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void HandBack()
{
    tavrelo::platform::HeapReleaser& releaser = tavrelo::platform::HeapReleaser::ForProcess();
    // Read before the request: read after it, a release already finished would be missed and the
    // loop could wait forever.
    const uint64_t before = releaser.Releases();
    releaser.RequestNow();
    while (releaser.Releases() == before) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TraceMoment(const char* what)
{
    if (getenv("SESSION_BENCH_TRACE") != nullptr) {
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        std::fprintf(stderr, "%s at monotonic %ld.%06ld\n", what, static_cast<long>(mono.tv_sec), mono.tv_nsec / 1000);
    }
}

double LoadAverage()
{
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::vector<UUID> SessionBench::AddPosts(tavrelo::sim::DisplaySimulator& held, int count) const
{
    const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
    std::vector<UUID> posts;
    for (int i = 0; i < count; ++i) {
        posts.push_back(
            held.MediaManager().AddElement(config->initialUsers[static_cast<size_t>(i % kOtherUsers)].userId, image));
    }
    return posts;
}

void SessionBench::AddPicturedPosts(tavrelo::sim::DisplaySimulator& held, const std::string& jpeg) const
{
    const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
    const auto picture = std::make_shared<const std::string>(jpeg);
    for (int i = 0; i < kMostPosts; ++i) {
        held.MediaManager().SetThumbnail(
            held.MediaManager().AddElement(config->initialUsers[static_cast<size_t>(i % kOtherUsers)].userId, image),
            640, 480, picture);
    }
}

// Lends the fixture's scene and probes by pointer, with empty result maps.
Leave SessionBench::LeaveCase() const
{
    Leave leave;
    leave.scene = scene;
    leave.probe = probe;
    leave.ping = ping;
    leave.display = join->display;
    return leave;
}

}  // namespace sessionbench
