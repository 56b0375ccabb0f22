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
