/*
 * Checks what the function guard macros leave in the crash log when an exception passes through
 * guarded functions. Small throwing functions feed the tests: on its way up the exception meets
 * one guard after another, each guard adds a line, and the exception goes on to the test. The
 * fixture points the data root at a temporary folder, so each test starts without a log, and
 * ReadLines splits the file for matching against patterns.
 */
#include "CrashLog.h"
#include "FunctionGuard.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace tavrelo;
using tavrelo::test::TempFolder;

namespace {

struct Custom {
    int code;
};

// The innermost of three nested guards. The constant after each function holds the line number of
// its FUNCTION_GUARD_END, counted back from the constant's own line, so a line put in between
// needs a new offset.
void Inner()
{
    FUNCTION_GUARD_BEGIN
    throw std::runtime_error("boom");
    FUNCTION_GUARD_END
}
const int kInnerEnd = __LINE__ - 2;

int Middle()
{
    FUNCTION_GUARD_BEGIN
    Inner();
    return 1;
    FUNCTION_GUARD_END
}
const int kMiddleEnd = __LINE__ - 2;

int Outer()
{
    FUNCTION_GUARD_BEGIN
    return Middle();
    FUNCTION_GUARD_END
}
const int kOuterEnd = __LINE__ - 2;

void ThrowsLogic()
{
    FUNCTION_GUARD_BEGIN
    throw std::logic_error("bad logic");
    FUNCTION_GUARD_END
}

class Thrower {
public:
    // Inside the class the plain name means this method, so the throw needs :: to reach the
    // struct.
    void Custom(int code)
    {
        FUNCTION_GUARD_BEGIN
        throw ::Custom{code};
        FUNCTION_GUARD_END
    }
};
const int kCustomEnd = __LINE__ - 3;

int Fine()
{
    FUNCTION_GUARD_BEGIN
    return 7;
    FUNCTION_GUARD_END
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string text = test::ReadFile(path);
    size_t start = 0;
    // With "a\r\nb\r\n" start goes 0, 3, 6 and ends at the text size of 6. A tail without CR LF
    // leaves start short of the size.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
}

class CrashLogTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("VANTORRA_DATA_ROOT", m_root.Path().c_str(), 1); }
    void TearDown() override { unsetenv("VANTORRA_DATA_ROOT"); }
    std::string LogPath() const { return m_root.Path() + "/Tavrelo/CrashLog.txt"; }

    TempFolder m_root;
};

TEST_F(CrashLogTest, PathIsUnderTheDataRoot)
{
    EXPECT_EQ(CrashLog::GetPath(), LogPath());
    EXPECT_TRUE(std::filesystem::is_directory(m_root.Path() + "/Tavrelo"));
}

TEST_F(CrashLogTest, NestedGuardsWriteOneLineEachInnermostFirst)
{
    try {
        Outer();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");  // reaches the caller unchanged
    }
    const auto lines = ReadLines(LogPath());
    ASSERT_EQ(lines.size(), 3u);
    const int ends[] = {kInnerEnd, kMiddleEnd, kOuterEnd};
    for (size_t i = 0; i < 3; ++i) {
        const std::regex expected(
            R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d: Std runtime error: boom, File: .*CrashLogTest\.cpp Line#:)" +
            std::to_string(ends[i]));
        EXPECT_TRUE(std::regex_match(lines[i], expected)) << lines[i];
    }
}

TEST_F(CrashLogTest, OtherKindsOfException)
{
    EXPECT_THROW(ThrowsLogic(), std::logic_error);
    try {
        Thrower().Custom(42);
        FAIL() << "no exception";
    } catch (const Custom& c) {
        EXPECT_EQ(c.code, 42);
    }
    const auto lines = ReadLines(LogPath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d: Std Exception: bad logic, File: .*CrashLogTest\.cpp Line#:\d+)")))
        << lines[0];
    // A type outside std::exception takes the dump format instead: four-digit year, milliseconds,
    // tab-separated columns and the text CATCH.
    const std::regex dump(
        R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}\t\d+\tCRASH DUMP\t\{anonymous\}::Thrower::Custom\tCATCH\t.*CrashLogTest\.cpp\t)" +
        std::to_string(kCustomEnd));
    EXPECT_TRUE(std::regex_match(lines[1], dump)) << lines[1];
}

TEST_F(CrashLogTest, FallbackDumpLineNamesTheQualifiedFunction)
{
    // Called directly, so the line still has the CR LF that ReadLines cuts off in the other tests.
    // The return type and the parameter list must be gone from the function column.
    const std::string line =
        CrashLog::CrashDumpLine("int tavrelo::vantorra::client::ClientLayer::ConfigureLogger(const char*)",
                                "<bad user message - please check the caller>", "ClientLayer.cpp", 12);
    EXPECT_TRUE(
        std::regex_match(line, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}\t-?\d+\tCRASH DUMP\t)"
                                          R"(tavrelo::vantorra::client::ClientLayer::ConfigureLogger\t)"
                                          R"(<bad user message - please check the caller>\tClientLayer\.cpp\t12\r\n)")))
        << line;
}

TEST_F(CrashLogTest, NormalReturnWritesNothing)
{
    EXPECT_EQ(Fine(), 7);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(CrashLogTest, DeletedLogIsCreatedAgain)
{
    EXPECT_THROW(Inner(), std::runtime_error);
    // A stream held open since the first throw would go on writing to the removed file, and no new
    // one would appear.
    std::filesystem::remove(LogPath());
    EXPECT_THROW(Inner(), std::runtime_error);
    EXPECT_EQ(ReadLines(LogPath()).size(), 1u);
}

TEST_F(CrashLogTest, UnwritableFolderStillPropagatesTheException)
{
    // A data root that is a file: no folder can be made under it, even as root.
    const std::string blocker = m_root.Path() + "/blocker";
    std::ofstream(blocker) << "x";
    setenv("VANTORRA_DATA_ROOT", blocker.c_str(), 1);
    // None of the three guards can write here, and each must still pass the exception on.
    EXPECT_THROW(Outer(), std::runtime_error);
    try {
        Thrower().Custom(1);
    } catch (const Custom&) {
    }
    EXPECT_FALSE(std::filesystem::exists(blocker + "/Tavrelo"));
}

}  // namespace
