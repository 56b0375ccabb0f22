#include "SpinWait.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tavrelo {
namespace {

using std::chrono::microseconds;

// Yields that get the core back at once, or only after another thread had
// it, whatever the machine runs meanwhile.
bool KeepTheCore()
{
    return false;
}

bool LoseTheCore()
{
    return true;
}

TEST(SpinWait, StopsAtTheFirstTrueAnswer)
{
    SpinWait::AllowSpins();
    int asked = 0;
    EXPECT_TRUE(SpinWait::Until([&] { return ++asked == 3; }, std::chrono::seconds(10), 2, KeepTheCore));
    EXPECT_EQ(3, asked);

    // Another thread's store ends a spin whose bound is far away.
    std::atomic<bool> done{false};
    std::thread setter([&] { done.store(true); });
    EXPECT_TRUE(SpinWait::Until([&] { return done.load(); }, std::chrono::seconds(10), 2, KeepTheCore));
    setter.join();
}

TEST(SpinWait, GivesUpAfterItsBound)
{
    SpinWait::AllowSpins();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SpinWait::Until([] { return false; }, microseconds(2000), 2, KeepTheCore));
    EXPECT_GE(std::chrono::steady_clock::now() - start, microseconds(2000));
}

TEST(SpinWait, OneCoreAsksOnceAndDoesNotSpin)
{
    int asked = 0;
    EXPECT_FALSE(SpinWait::Until([&] { return ++asked > 1; }, std::chrono::seconds(10), 1));
    EXPECT_EQ(1, asked);
    EXPECT_FALSE(SpinWait::Until([&] { return false; }, microseconds(0), 8));
}

// A yield after which the core came back only much later went to another
// thread that wanted it: the spin ends at once, and after two such losses
// in quick succession the process's waiters sleep at once for a while.
TEST(SpinWait, YieldsThatLoseTheCoreStopTheSpins)
{
    SpinWait::AllowSpins();
    int asked = 0;
    EXPECT_FALSE(SpinWait::Until([&] { return ++asked > 1000; }, std::chrono::milliseconds(300), 2, LoseTheCore));
    EXPECT_EQ(2, asked);
    // One loss alone: a spin whose yields keep the core goes on.
    asked = 0;
    EXPECT_TRUE(SpinWait::Until([&] { return ++asked == 3; }, std::chrono::seconds(10), 2, KeepTheCore));
    EXPECT_EQ(3, asked);

    asked = 0;
    EXPECT_FALSE(SpinWait::Until([&] { return ++asked > 1000; }, std::chrono::milliseconds(300), 2, LoseTheCore));
    EXPECT_EQ(2, asked);
    // Another thread's spin asks once and stops.
    asked = 0;
    std::thread([&] {
        EXPECT_FALSE(SpinWait::Until([&] { return ++asked > 1000; }, std::chrono::seconds(10), 2, KeepTheCore));
    }).join();
    EXPECT_EQ(1, asked);
    SpinWait::AllowSpins();
}

// The cores a spin may count on are those the thread may run on, not those
// the machine has online.
TEST(SpinWait, ACoreCountIsTheCoresTheThreadMayRunOn)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(allowed), &allowed));
    EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&allowed)), platform::GetAvailableCores());

    unsigned confined = 0;
    std::thread one([&] {
        cpu_set_t only;
        CPU_ZERO(&only);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &only);
                break;
            }
        }
        if (pthread_setaffinity_np(pthread_self(), sizeof(only), &only) == 0) {
            confined = platform::GetAvailableCores();
        }
    });
    one.join();
    EXPECT_EQ(1u, confined);
}

}  // namespace
}  // namespace tavrelo
