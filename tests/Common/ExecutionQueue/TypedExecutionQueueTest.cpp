/*
 * Checks a queue of typed items that ProcessQueue hands, in posting order, to the handler it is
 * given. Post can refuse an item by count or by bytes, and a refused item is neither kept nor
 * counted. The tests cover items posted from inside the handler, a handler that throws, and
 * several producers posting while one thread drains.
 */
#include "TypedExecutionQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavrelo {
namespace {

struct Call {
    int producer = 0;
    int sequence = 0;
    std::shared_ptr<int> held;  // stands for a reference the item carries
};

TEST(TypedExecutionQueue, RunsInPostingOrderIncludingItemsPostedWhileRunning)
{
    TypedExecutionQueue<Call> queue;
    EXPECT_EQ(0u, queue.ProcessQueue([](Call&) { FAIL(); }));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.Post({0, i, nullptr}));
    }
    std::vector<int> ran;
    // ProcessQueue returns the number of items run: the three posted above plus the one posted by
    // the first of them.
    const size_t count = queue.ProcessQueue([&](Call& call) {
        ran.push_back(call.sequence);
        if (call.sequence == 0) {
            queue.Post({0, 3, nullptr});  // runs after the items queued before it
        }
    });
    EXPECT_EQ(4u, count);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ran);
    EXPECT_TRUE(queue.Empty());
}

TEST(TypedExecutionQueue, LimitRefusesWithoutQueueing)
{
    TypedExecutionQueue<Call> queue;
    auto held = std::make_shared<int>(0);
    ASSERT_TRUE(queue.Post({0, 0, held}, 2));
    ASSERT_TRUE(queue.Post({0, 1, held}, 2));
    EXPECT_FALSE(queue.Post({0, 2, held}, 2));
    // One reference here and one in each of the two queued items make 3.
    EXPECT_EQ(3, held.use_count());  // the refused item was not kept
    EXPECT_EQ(2u, queue.ProcessQueue([](Call&) {}));
    EXPECT_TRUE(queue.Post({0, 3, held}, 2));
    queue.Clear();
    EXPECT_EQ(1, held.use_count());  // dropped items let go of what they held
}

// Bytes count from the posting until the item has run or was dropped, the
// one running included; an item alone is taken whatever its size.
TEST(TypedExecutionQueue, ByteBoundCountsItemsUntilTheyHaveRun)
{
    TypedExecutionQueue<Call> queue;
    constexpr uint64_t kMax = 100;
    // The arguments after the item are its bytes, the item limit (0 refuses nothing here) and the
    // byte bound. 250 exceeds 100 but is taken because nothing else is queued.
    ASSERT_TRUE(queue.Post({0, 0, nullptr}, 250, 0, kMax));  // alone
    EXPECT_FALSE(queue.Post({0, 1, nullptr}, 1, 0, kMax));
    EXPECT_TRUE(queue.Post({0, 2, nullptr}, 0, 0, kMax));  // counts nothing
    std::vector<bool> refusedWhileRunning;
    queue.ProcessQueue([&](Call& call) {
        if (call.sequence == 0) {
            // The running item's 250 bytes still count, so even 1 more byte is refused.
            refusedWhileRunning.push_back(!queue.Post({0, 3, nullptr}, 1, 0, kMax));
        }
    });
    EXPECT_EQ(std::vector<bool>{true}, refusedWhileRunning);
    EXPECT_EQ(0u, queue.Bytes());
    ASSERT_TRUE(queue.Post({0, 4, nullptr}, 60, 0, kMax));
    ASSERT_TRUE(queue.Post({0, 5, nullptr}, 40, 0, kMax));
    // 60 + 40 reaches the bound of 100 exactly, which is allowed; 1 more is not.
    EXPECT_FALSE(queue.Post({0, 6, nullptr}, 1, 0, kMax));
    queue.Clear();
    EXPECT_EQ(0u, queue.Bytes());
    EXPECT_TRUE(queue.Post({0, 7, nullptr}, 100, 0, kMax));
}

TEST(TypedExecutionQueue, AThrowingItemLeavesTheRestQueuedInOrder)
{
    TypedExecutionQueue<Call> queue;
    for (int i = 0; i < 4; ++i) {
        queue.Post({0, i, nullptr});
    }
    std::vector<int> ran;
    EXPECT_THROW(queue.ProcessQueue([&](Call& call) {
        ran.push_back(call.sequence);
        if (call.sequence == 1) {
            throw std::runtime_error("stub failed");
        }
    }),
                 std::runtime_error);
    // The item that threw is gone and is not run again; 2 and 3 are still queued, so 4 goes behind
    // them.
    queue.Post({0, 4, nullptr});
    queue.ProcessQueue([&](Call& call) { ran.push_back(call.sequence); });
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), ran);
}

TEST(TypedExecutionQueue, ConcurrentProducersLoseNothingAndKeepTheirOwnOrder)
{
    constexpr int PRODUCERS = 4;
    constexpr int ITEMS = 5000;
    TypedExecutionQueue<Call> queue;
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < ITEMS; ++i) {
                queue.Post({p, i, nullptr});
            }
            ++finished;
        });
    }
    std::vector<int> next(PRODUCERS, 0);
    int outOfOrder = 0;
    size_t total = 0;
    auto drain = [&] {
        total += queue.ProcessQueue([&](Call& call) {
            // next holds the sequence expected from each producer, as only the order within one
            // producer is fixed. Continuing from the number seen makes one gap count once.
            outOfOrder += call.sequence != next[call.producer];
            next[call.producer] = call.sequence + 1;
        });
    };
    // Drains while the producers post, then what is left.
    while (finished.load() < PRODUCERS) {
        drain();
        std::this_thread::yield();
    }
    for (auto& producer : producers) {
        producer.join();
    }
    // A producer raises finished after its last Post, so by now all 20000 items have been posted,
    // and this call takes those still queued.
    drain();
    EXPECT_EQ(static_cast<size_t>(PRODUCERS * ITEMS), total);
    EXPECT_EQ(0, outOfOrder);
}

}  // namespace
}  // namespace tavrelo
