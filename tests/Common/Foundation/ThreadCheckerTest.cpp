/*
 * Checks which thread a checker accepts as its owner and how a call from another thread is
 * refused. One helper runs the check on a short-lived second thread; builds with NDEBUG catch the
 * resulting log line through a sink, while the others expect the process to abort.
 */
#include "FoundationLogSink.h"
#include "ThreadChecker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace tavrelo {
namespace {

bool CheckOnOtherThread(ThreadChecker& checker)
{
    bool result = true;
    std::thread other([&] { result = THREAD_CHECK(checker); });
    other.join();
    return result;
}

TEST(ThreadChecker, OwnerIsTheFirstThreadToCheckUntilDetachedOrRebound)
{
    ThreadChecker checker;
    // No Bind came before, so this check itself makes the thread the owner, and it stays so after
    // the thread has ended.
    std::thread first([&] { EXPECT_TRUE(checker.IsCurrent()); });
    first.join();
    EXPECT_FALSE(checker.IsCurrent());

    checker.Detach();
    EXPECT_TRUE(checker.IsCurrent());
    EXPECT_TRUE(THREAD_CHECK(checker));

    std::thread rebind([&] { checker.Bind(); });
    rebind.join();
    EXPECT_FALSE(checker.IsCurrent());
}

#ifdef NDEBUG

std::string g_logged;

void Capture(uint32_t level, uint32_t, const char*, int32_t, const char* function, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    g_logged = std::to_string(level) + " " + function + ": " + text;
}

TEST(ThreadChecker, ReleaseBuildLogsACallOnAnotherThreadAndRefusesIt)
{
    ThreadChecker checker;
    checker.Bind();
    SetFoundationLogSink(&Capture);
    EXPECT_FALSE(CheckOnOtherThread(checker));
    SetFoundationLogSink(nullptr);
    EXPECT_EQ(0u, g_logged.find("8 ")) << g_logged;  // at level Severe
    EXPECT_NE(std::string::npos, g_logged.find("CheckOnOtherThread")) << g_logged;
    EXPECT_NE(std::string::npos, g_logged.find("Called on thread ")) << g_logged;
    EXPECT_TRUE(THREAD_CHECK(checker));
}

#else

TEST(ThreadCheckerDeathTest, DebugBuildAbortsOnACallOnAnotherThread)
{
    // Runs the dying statement in a freshly started copy of the test program, since that statement
    // itself creates a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadChecker checker;
    checker.Bind();
    EXPECT_DEATH(CheckOnOtherThread(checker), "");
    // The abort took place in the child process, so the checker here is unchanged.
    EXPECT_TRUE(THREAD_CHECK(checker));
}

#endif

}  // namespace
}  // namespace tavrelo
