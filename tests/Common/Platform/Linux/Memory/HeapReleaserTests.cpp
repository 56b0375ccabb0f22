#include "HeapReleaser.h"

#include "EventLines.h"
#include "HeapReleaseWatch.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tavrelo::platform::HeapReleaser;
using tavrelo::test::HeapWalkRunning;
using tavrelo::test::HeapWalksDone;

// Hands back what is free now and waits until that release has run.
void HandBack()
{
    HeapReleaser& releaser = HeapReleaser::ForProcess();
    const uint64_t request = releaser.RequestNow();
    while (!releaser.Served(request)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Threads that all hold their blocks at once, as a session's do, each
// `bytes` in blocks below the size whose free makes the library trim,
// freed last first so that they join their arena's top, and ended.
void ThreadsThatComeAndGo(int threads, size_t bytes)
{
    constexpr size_t kBlock = 60 * 1024;
    std::mutex lock;
    std::condition_variable allHold;
    int holding = 0;
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&] {
            std::vector<void*> blocks;
            for (size_t made = 0; made < bytes; made += kBlock) {
                void* block = std::malloc(kBlock);
                std::memset(block, 1, kBlock);
                blocks.push_back(block);
            }
            std::unique_lock<std::mutex> guard(lock);
            ++holding;
            allHold.notify_all();
            allHold.wait(guard, [&] { return holding == threads; });
            guard.unlock();
            for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
                std::free(*it);
            }
        });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
}

// Threads that hold a few megabytes each at once and end, three times over,
// after a large block went back to the system (which raises the size below
// which the library keeps an arena's free top: with the OpenGL renderer the
// tops kept reached 7.5 MB): once the heap is handed back, the process holds at most the free tops
// of the arenas its threads share, however many threads there were, and the
// next threads use those tops again. Each thread in an arena of its own kept
// its top: one session's threads after another left tops in more arenas,
// up to eight per core.
TEST(HeapReleaserTest, ThreadsThatEndedLeaveAtMostTheTopsOfTheSharedArenas)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed in its quarantine";
#elif defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator has no arenas";
#endif
    // First, as the program makes it: before any thread starts.
    HeapReleaser::ForProcess();
    constexpr size_t kMb = 1024 * 1024;
    // Mapped of its own; its free sets the trim threshold at 6 MB.
    constexpr size_t kLarge = 3 * kMb;
    void* large = std::malloc(kLarge);
    std::memset(large, 1, kLarge);
    // Kept from the optimiser, which may drop a block nobody reads.
    asm volatile("" : : "r"(large) : "memory");
    std::free(large);
    HandBack();
    const long startKb = tavrelo::test::ResidentKb();
    ASSERT_GT(startKb, 0);

    constexpr int kThreads = 24;
    constexpr size_t kHeld = 4 * kMb;
    // A top below the threshold in each shared arena but the first, whose
    // top the release hands back, and room for the process's own.
    constexpr long kKeptKb = (HeapReleaser::kArenas - 1) * 2 * kLarge / 1024 + 8 * 1024;
    for (int round = 1; round <= 3; ++round) {
        ThreadsThatComeAndGo(kThreads, kHeld);
        HandBack();
        EXPECT_LE(tavrelo::test::ResidentKb() - startKb, kKeptKb) << "round " << round;
    }
}

// A release that comes due while work that hands pages back itself runs
// waits until the last such work is over, then runs.
TEST(HeapReleaserTest, AReleaseDueWhileHeldOffRunsOnceTheLastHoldEnds)
{
    HeapReleaser releaser(std::chrono::milliseconds(0));
    auto outer = std::make_unique<HeapReleaser::Hold>(releaser);
    uint64_t request = 0;
    {
        HeapReleaser::Hold inner(releaser);
        request = releaser.RequestNow();
        ASSERT_TRUE(tavrelo::test::WaitUntil([&] { return releaser.HeldOffReleases() == 1; }));
    }
    // One hold still lives.
    EXPECT_FALSE(releaser.Served(request));
    outer.reset();
    ASSERT_TRUE(tavrelo::test::WaitUntil([&] { return releaser.Served(request); }));
    EXPECT_EQ(releaser.Releases(), 1u);
    EXPECT_EQ(releaser.HeldOffReleases(), 1u);
}

// While a release walks the heap, a thread frees the small blocks it is
// done with without waiting for it: the window's thread, whose cache of a
// size was full, waited out the whole walk at a free. The walk is made long
// with pages to hand back between blocks still held.
TEST(HeapReleaserTest, SmallBlocksFreedWhileAReleaseRunsDoNotWaitForIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator has no arenas";
#endif
    HeapReleaser releaser(std::chrono::milliseconds(0));
    constexpr size_t kSmall = 64;
    constexpr size_t kSmallBlocks = 200000;
    int waits = 0;
    size_t freedWhileReleasing = 0;
    // A release too short to free anything in is made again with more pages.
    for (size_t holes = 4000; holes <= 16000 && freedWhileReleasing == 0; holes *= 2) {
        std::vector<void*> held;
        std::vector<void*> pages;
        for (size_t i = 0; i < holes; ++i) {
            void* page = std::malloc(16 * 1024);
            std::memset(page, 1, 16 * 1024);
            pages.push_back(page);
            // Keeps the pages freed around it from joining.
            held.push_back(std::malloc(32));
        }
        for (void* page : pages) {
            std::free(page);
        }
        std::vector<void*> small;
        for (size_t i = 0; i < kSmallBlocks; ++i) {
            small.push_back(std::malloc(kSmall));
        }
        const int releasedBefore = HeapWalksDone();
        releaser.RequestNow();
        while (!HeapWalkRunning() && HeapWalksDone() == releasedBefore) {
            std::this_thread::yield();
        }
        size_t next = 0;
        for (; next < small.size() && HeapWalkRunning(); ++next) {
            std::free(small[next]);
            ++freedWhileReleasing;
            // Begun while it ran, ended after it: the free waited for it.
            if (!HeapWalkRunning()) {
                ++waits;
            }
        }
        for (; next < small.size(); ++next) {
            std::free(small[next]);
        }
        for (void* block : held) {
            std::free(block);
        }
        ASSERT_TRUE(tavrelo::test::WaitUntil([&] { return HeapWalksDone() > releasedBefore; }));
    }
    ASSERT_GT(freedWhileReleasing, 0u) << "no release ran long enough to free a block in";
    EXPECT_EQ(waits, 0) << freedWhileReleasing << " blocks freed while a release ran";
}

}  // namespace
