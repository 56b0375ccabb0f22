/*
 * Tests the logger from the macro call down to the store. A log macro checks level mask and
 * verbosity, then the formatted line goes to each listed store, where a CaptureStore keeps it for
 * the test to read back. Tests that read lines open with a ScopedCapture, which swaps in a fresh
 * process logger, because the macros take no logger argument. The others cover the logger's
 * lifetime and the helpers that format labels, timestamps and function names.
 */
#include "CaptureStore.h"
#include "LogLevels.h"
#include "Event.h"
#include "Logger.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

using namespace tavrelo;

namespace {

RESULT ReturnTrace(RESULT r, const char* text)
{
    return LOG_RETURN(r, "%s", text);
}

RESULT ReturnTraceWithoutText(RESULT r)
{
    return LOG_RETURN(r);
}

struct Probe {
    void Method(int) { LOG_WRITE(LOG_LEVEL_SEVERE, 0, "from a method"); }
};

}  // namespace

TEST(LoggerTest, FilterByLevelMaskAndVerbosity)
{
    struct Case {
        uint32_t mask;
        uint32_t maxVerbosity;
        uint32_t level;
        uint32_t verbosity;
        bool written;
    };
    // A line passes when its level is in the mask and its verbosity is not above the maximum: 3
    // passes at 3, 1 fails at 0. A mask of 0 stops even severe lines.
    const Case cases[] = {
        {LOG_LEVEL_ALL, 0, LOG_LEVEL_SEVERE, 0, true},
        {LOG_LEVEL_ALL, 0, LOG_LEVEL_SEVERE, 1, false},
        {LOG_LEVEL_ALL, 3, LOG_LEVEL_SPEW, 3, true},
        {0, 0, LOG_LEVEL_CONFIG, 0, false},
        {0, 0, LOG_LEVEL_SEVERE, 0, false},
        {0, 0, LOG_LEVEL_SPEW, 0, false},
        {LOG_LEVEL_SEVERE, 0, LOG_LEVEL_WARNING, 0, false},
        {LOG_LEVEL_SEVERE, 0, LOG_LEVEL_SEVERE, 0, true},
        {LOG_LEVEL_SEVERE | LOG_LEVEL_WARNING, 0, LOG_LEVEL_WARNING, 0, true},
    };
    for (const Case& c : cases) {
        // A new logger for each case keeps one case's mask and verbosity out of the next.
        ScopedCapture capture;
        capture.logger->SetLevelMask(c.mask);
        capture.logger->SetVerbosity(c.maxVerbosity);
        int evaluated = 0;
        LOG_WRITE(c.level, c.verbosity, "line %d", ++evaluated);
        EXPECT_EQ(capture.store->Lines().size(), c.written ? 1u : 0u)
            << "mask " << c.mask << " level " << c.level << " verbosity " << c.verbosity;
        // The arguments of a filtered-out line are not even evaluated.
        EXPECT_EQ(evaluated, c.written ? 1 : 0);
    }
}

TEST(LoggerTest, WrittenLineCarriesCallSite)
{
    ScopedCapture capture;
    Probe().Method(1);
    const auto lines = capture.store->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_LEVEL_SEVERE);
    EXPECT_EQ(lines[0].message, "from a method");
    EXPECT_EQ(lines[0].function, "{anonymous}::Probe::Method");
    EXPECT_NE(lines[0].file.find("LoggerTest.cpp"), std::string::npos);
    EXPECT_GT(lines[0].line, 0);
}

TEST(LoggerTest, ReturnTrace)
{
    ScopedCapture capture;
    // A success is filtered out with the defaults, and yields its result.
    EXPECT_EQ(ReturnTrace(RESULT_OK, "done"), RESULT_OK);
    EXPECT_TRUE(capture.store->Lines().empty());

    // Successes are traced as spew, which the default verbosity of 0 drops; failures are traced as
    // severe.
    capture.logger->SetVerbosity(3);
    EXPECT_EQ(ReturnTrace(RESULT_OK, "done"), RESULT_OK);
    EXPECT_EQ(ReturnTrace(RESULT_INCOMPATIBLE_SERVER, "x"), RESULT_INCOMPATIBLE_SERVER);
    EXPECT_EQ(ReturnTraceWithoutText(RESULT_INVALID_ARG), RESULT_INVALID_ARG);
    EXPECT_EQ(ReturnTraceWithoutText(RESULT_FAIL), RESULT_FAIL);

    const auto lines = capture.store->Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, LOG_LEVEL_SPEW);
    EXPECT_EQ(lines[0].message, "RETURN Result: 0x0 - done");
    EXPECT_EQ(lines[1].level, LOG_LEVEL_SEVERE);
    EXPECT_EQ(lines[1].message, "RETURN Result: 0x8001006b - x");
    EXPECT_EQ(lines[2].message, "RETURN Result: 0x80000003 - ");
    EXPECT_EQ(lines[3].message, "RETURN Result: 0x80000000 - ");
    EXPECT_EQ(lines[1].function, "{anonymous}::ReturnTrace");
}

TEST(LoggerTest, ReturnAtLevelUsesVerbosityThreeForSpew)
{
    ScopedCapture capture;
    // The line is dropped, yet the macro still yields the result it was given.
    EXPECT_EQ(LOG_RETURN_AT_LEVEL(RESULT_DATASTORE_KEY_NOT_FOUND, LOG_LEVEL_SPEW), RESULT_DATASTORE_KEY_NOT_FOUND);
    EXPECT_TRUE(capture.store->Lines().empty());
    capture.logger->SetVerbosity(3);
    LOG_RETURN_AT_LEVEL(RESULT_DATASTORE_KEY_NOT_FOUND, LOG_LEVEL_SPEW);
    LOG_RETURN_AT_LEVEL(RESULT_FAIL, LOG_LEVEL_WARNING);
    const auto lines = capture.store->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LOG_LEVEL_SPEW);
    EXPECT_EQ(lines[0].message, "RETURN Result: 0x80010008 - ");
    EXPECT_EQ(lines[1].level, LOG_LEVEL_WARNING);
}

TEST(LoggerTest, DecisionIsTakenWhenTheRecordIsMade)
{
    ScopedCapture capture;
    // Made while the mask still lets warnings through. The change of mask reaches only the record
    // made after it, so a check moved into Log would fail here.
    LogRecord record(LOG_LEVEL_WARNING, 0, __FILE__, __LINE__, __PRETTY_FUNCTION__);
    capture.logger->SetLevelMask(LOG_LEVEL_SEVERE);
    record.Log("still written");
    LogRecord later(LOG_LEVEL_WARNING, 0, __FILE__, __LINE__, __PRETTY_FUNCTION__);
    later.Log("dropped");
    const auto lines = capture.store->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "still written");
}

TEST(LoggerTest, StoreListing)
{
    ScopedCapture capture;
    // Creating the store leaves its count at 1, and that reference belongs to the test until the
    // last line.
    CaptureStore* second = new CaptureStore();
    capture.logger->AddLogStore(second);
    capture.logger->AddLogStore(second);  // listed once, one reference
    EXPECT_EQ(second->AddRef(), 3);       // ours + the logger's + this one
    second->Release();

    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "to both");
    EXPECT_EQ(capture.store->Lines().size(), 1u);
    EXPECT_EQ(second->Lines().size(), 1u);

    EXPECT_EQ(capture.logger->RemoveLogStore(second), RESULT_OK);
    EXPECT_EQ(second->AddRef(), 2);  // the logger holds no reference any more
    second->Release();
    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "first only");
    EXPECT_EQ(second->Lines().size(), 1u);

    // Removing a store that is not listed changes nothing.
    EXPECT_EQ(capture.logger->RemoveLogStore(second), RESULT_OK);
    // A count of 0 shows that removing the unlisted store took no reference away; otherwise the
    // store would be gone before this call.
    EXPECT_EQ(second->Release(), 0);
}

TEST(LoggerTest, StoresMayChangeWhileOtherThreadsLog)
{
    ScopedCapture capture;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load()) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "busy");
        }
    });
    // At least 200 rounds, and more until 100 lines have arrived, so the writer is known to have
    // logged during the test.
    for (int i = 0; i < 200 || capture.store->Lines().size() < 100; ++i) {
        CaptureStore* extra = new CaptureStore();
        capture.logger->AddLogStore(extra);
        capture.logger->RemoveLogStore(extra);
        // With the logger's reference gone, this drops the test's own while the writer may be in
        // the middle of a line; the writer must not be left with a dangling pointer to the store.
        extra->Release();
    }
    stop.store(true);
    // The writer must end before capture goes, and a std::thread still joinable when destroyed
    // ends the process.
    writer.join();
    EXPECT_GE(capture.store->Lines().size(), 100u);
}

TEST(LoggerTest, ReleaseLoggerGivesAFreshLogger)
{
    ILogger* first = nullptr;
    GetLogger(&first);
    first->SetVerbosity(5);
    ReleaseLogger();
    uint32_t verbosity = 0;
    first->GetVerbosity(&verbosity);  // our reference keeps the old one alive
    EXPECT_EQ(verbosity, 5u);
    ILogger* second = nullptr;
    GetLogger(&second);
    // Both loggers are alive at this point, so their addresses cannot be equal through reuse of
    // memory.
    EXPECT_NE(first, second);
    second->GetVerbosity(&verbosity);
    EXPECT_EQ(verbosity, 0u);
    uint32_t mask = 0;
    second->GetLevelMask(&mask);
    EXPECT_EQ(mask, LOG_LEVEL_ALL);
    first->Release();
    second->Release();
}

TEST(LoggerTest, LevelLabels)
{
    EXPECT_EQ(LevelLabel(LOG_LEVEL_CONFIG), "* Config      *");
    EXPECT_EQ(LevelLabel(LOG_LEVEL_INFORMATION), "* Information *");
    EXPECT_EQ(LevelLabel(LOG_LEVEL_WARNING), "* Warning     *");
    EXPECT_EQ(LevelLabel(LOG_LEVEL_SEVERE), "* Severe      *");
    EXPECT_EQ(LevelLabel(LOG_LEVEL_SPEW), "* Spew        *");
    EXPECT_EQ(LevelLabel(LOG_LEVEL_ALL), "* All         *");
    // 3 combines two level bits and 0 holds none, so neither has a label.
    EXPECT_EQ(LevelLabel(3), "");
    EXPECT_EQ(LevelLabel(0), "");
    // Equal widths keep the log columns in line: the longest name has 11 letters, and the star and
    // space on either side add 4, which makes 15.
    for (uint32_t level : {1u, 2u, 4u, 8u, 16u, 0xFFFFFFFFu}) {
        EXPECT_EQ(LevelLabel(level).size(), 15u);
    }
}

TEST(LoggerTest, TimestampFormat)
{
    // The timestamp is in local time, so the zone is fixed first; tzset makes the C library take
    // up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2016-12-02 11:10:05 UTC
    EXPECT_EQ(FormatLogTimestamp(1480677005), "12/02/2016 11:10:05.000");
    const std::string now = FormatLogTimestamp(0);
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3})"))) << now;
    unsetenv("TZ");
    tzset();
}

TEST(LoggerTest, QualifiedFunctionNames)
{
    // The return type, the parameters and a trailing "[with T = int]" go, while template arguments
    // of the class stay. Spaces and commas inside angle brackets do not split the name, and the <
    // or () of an operator belongs to it. A name without a signature comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"void tavrelo::Foo::Bar(int)", "tavrelo::Foo::Bar"},
        {"tavrelo::Foo::Foo()", "tavrelo::Foo::Foo"},
        {"static int tavrelo::Foo::Make(const std::string&)", "tavrelo::Foo::Make"},
        {"const char* tavrelo::X::Name() const", "tavrelo::X::Name"},
        {"std::map<int, std::basic_string<char> > a::b(std::pair<int, int>)", "a::b"},
        {"void tavrelo::Box<T>::Put(T) [with T = int]", "tavrelo::Box<T>::Put"},
        {"bool tavrelo::Key::operator<(const tavrelo::Key&) const", "tavrelo::Key::operator<"},
        {"void tavrelo::F::operator()(int)", "tavrelo::F::operator()"},
        {"tavrelo::CreateFileStore", "tavrelo::CreateFileStore"},
        {"LogPerformanceTimer::Log", "LogPerformanceTimer::Log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QualifiedFunctionName(c.first), c.second) << c.first;
    }
}

// Foundation sits below the logger and reaches it only through the hook the
// logger installs; a thread that overruns its stop time-out must still leave
// its warning in the log.
TEST(LoggerTest, FoundationLinesReachTheLogger)
{
    ScopedCapture capture;
    struct Sleeper : Thread {
        Sleeper() : Thread(false) { SetStopTimeout(20); }
        // Stop is called here because the thread runs this class's ThreadFunc and uses inside,
        // which is destroyed right after this body. It also ends the thread if the ASSERT below
        // returns early.
        ~Sleeper() override { Stop(); }
        bool ThreadFunc() override
        {
            // Tells the test that a pass has begun; the sleep of 1000 ms then far outlasts the
            // stop time-out of 20 ms.
            inside.Set();
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            return false;
        }
        Event inside{true, false};
    } sleeper;
    sleeper.ThreadStart(1000);
    // Stopped while a pass runs, so the stop wait must overrun.
    ASSERT_TRUE(sleeper.inside.Wait(10000));
    sleeper.Stop();
    const auto lines = capture.store->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_LEVEL_WARNING);
    EXPECT_EQ(lines[0].message, "Thread did not stop within 20 ms; waiting for it to end");
    EXPECT_EQ(lines[0].function, "tavrelo::Thread::StopAndJoin");
}
