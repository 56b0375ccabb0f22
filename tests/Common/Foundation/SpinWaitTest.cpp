#include "SpinWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tavrelo {
namespace {

using std::chrono::microseconds;

TEST(SpinWait, StopsAtTheFirstTrueAnswer)
{
    int asked = 0;
    EXPECT_TRUE(SpinWait::Until([&] { return ++asked == 3; }, std::chrono::seconds(10), 2));
    EXPECT_EQ(3, asked);

    // Another thread's store ends a spin whose bound is far away.
    std::atomic<bool> done{false};
    std::thread setter([&] { done.store(true); });
    EXPECT_TRUE(SpinWait::Until([&] { return done.load(); }, std::chrono::seconds(10), 2));
    setter.join();
}

TEST(SpinWait, GivesUpAfterItsBound)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SpinWait::Until([] { return false; }, microseconds(2000), 2));
    EXPECT_GE(std::chrono::steady_clock::now() - start, microseconds(2000));
}

TEST(SpinWait, OneCoreAsksOnceAndDoesNotSpin)
{
    int asked = 0;
    EXPECT_FALSE(SpinWait::Until([&] { return ++asked > 1; }, std::chrono::seconds(10), 1));
    EXPECT_EQ(1, asked);
    EXPECT_FALSE(SpinWait::Until([&] { return false; }, microseconds(0), 8));
}

}  // namespace
}  // namespace tavrelo
