/*
 * Runs ProcessControl against real programs: starting them, waiting, asking for their state and
 * killing them by id or by name. StartSleeper starts a long-running copy of sleep and records its
 * id, so that TearDown can kill whatever a case leaves behind; RunToEnd starts a short program and
 * waits for its exit code. Several cases read /proc and therefore need Linux. The last two cases
 * check the static helpers that split an argument string and compare program names, without
 * starting anything.
 */
#include "OpenFileLimit.h"
#include "ProcessControl.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace tavrelo;
using tavrelo::test::ReadFile;
using tavrelo::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Field 6 of /proc/<pid>/stat: the session id.
long SessionOf(uint32_t pid)
{
    std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name in field 2 may itself hold blanks and parentheses, so parsing starts after
    // the last ')'. In "42 (a b) S 1 42 40" the +2 lands on S, and the fourth value read, 40, is
    // the session. The process must still exist.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    rest >> state >> ppid >> pgrp >> session;
    return session;
}

class ProcessControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy of sleep under a name no other process has.
        m_sleeper = m_dir.Path() + "/tvsleeper";
        // copy_file carries the permissions over, so the copy can be executed as it is.
        fs::copy_file("/bin/sleep", m_sleeper);
    }

    uint32_t StartSleeper(const std::string& seconds = "30", bool detached = false)
    {
        uint32_t pid = 0;
        // Sleep soon waits and so counts as idle, which lets the start succeed. Programs that end
        // at once go through RunToEnd instead.
        EXPECT_EQ(m_control.StartProcess(m_sleeper, &pid, {seconds}, "", {}, detached), RESULT_OK);
        EXPECT_NE(pid, 0u);
        m_started.push_back(pid);
        return pid;
    }

    void TearDown() override
    {
        // The list also holds processes that a case has already ended, so a failing kill is
        // expected here and its result is ignored.
        for (uint32_t pid : m_started) {
            m_control.KillProcess(pid);
        }
    }

    // Starts a program that ends at once and returns its exit code.
    int32_t RunToEnd(const std::string& program, const std::vector<std::string>& args, const std::string& folder = "",
                     const std::map<std::string, std::string>& env = {})
    {
        uint32_t pid = 0;
        // The result is left unchecked because a program this short may end before it counts as
        // idle, and the start then reports failure. The id is set even so, and the wait needs
        // nothing else.
        m_control.StartProcess(program, &pid, args, folder, env, false);
        EXPECT_NE(pid, 0u) << program;
        int32_t code = -1;
        EXPECT_EQ(m_control.WaitForProcessExit(pid, &code, 10000), RESULT_OK);
        return code;
    }

    TempFolder m_dir;
    std::string m_sleeper;
    ProcessControl m_control;
    std::vector<uint32_t> m_started;
};

TEST_F(ProcessControlTest, StartWaitAndKill)
{
    const uint32_t pid = StartSleeper();
    int32_t state = -1;
    EXPECT_EQ(m_control.GetProcessState(pid, &state), RESULT_OK);
    // State 0 means running; after the kill below the same call gives 5 for a process that has
    // ended.
    EXPECT_EQ(state, 0);

    int32_t code = 0;
    // A time-out is no error: after 20 ms the wait returns RESULT_OK with 254 as the code, so a
    // caller must look at the code to learn that the process still runs.
    EXPECT_EQ(m_control.WaitForProcessExit(pid, &code, 20), RESULT_OK);
    EXPECT_EQ(code, 254);  // still running

    EXPECT_EQ(m_control.KillProcess(pid), RESULT_OK);
    EXPECT_EQ(m_control.WaitForProcessExit(pid, &code, 5000), RESULT_OK);
    // Death by a signal is reported as shells do it, 128 plus the signal number; SIGKILL is 9,
    // which gives 137.
    EXPECT_EQ(code, 128 + 9);
    EXPECT_EQ(m_control.GetProcessState(pid, &state), RESULT_OK);
    EXPECT_EQ(state, 5);
    // The process has ended and been waited for, so there is nothing left to kill. Id 0 is refused
    // as well; to the system's kill call it would mean the caller's whole process group.
    EXPECT_EQ(m_control.KillProcess(pid), RESULT_FAIL);
    EXPECT_EQ(m_control.EndProcess(0), RESULT_FAIL);
}

// A program started after this one raised its limit on open files gets the
// limit this one was given.
TEST_F(ProcessControlTest, StartedProgramsGetTheOpenFileLimitThisOneWasGiven)
{
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    // The soft limit can rise no higher than the hard one, so the case needs a hard limit above
    // 256 to see any raise.
    ASSERT_GT(files.rlim_max, 256u);
    files.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    // Lifts the soft limit from 256 to the hard limit and remembers the 256 as given, the value
    // the started program must get back.
    const platform::OpenFileLimit_t limit = platform::RaiseOpenFileLimit();
    EXPECT_EQ(limit.error, 0);
    EXPECT_EQ(limit.given, 256u);
    EXPECT_EQ(limit.soft, files.rlim_max);

    const uint32_t pid = StartSleeper();
    std::string limits = ReadFile("/proc/" + std::to_string(pid) + "/limits");
    // Cuts out the one row that counts. Its title is three words, so in "Max open files 256 4096
    // files" the soft limit is the fourth word and the hard limit the fifth.
    limits = limits.substr(limits.find("Max open files"));
    std::istringstream fields(limits.substr(0, limits.find('\n')));
    std::string max, open, filesWord, soft, hard;
    fields >> max >> open >> filesWord >> soft >> hard;
    EXPECT_EQ(soft, "256");
    EXPECT_EQ(hard, std::to_string(files.rlim_max));
}

TEST_F(ProcessControlTest, ExitCodesOfShortPrograms)
{
    // A program that ends before it ever waits for anything never becomes
    // idle: the start fails, but the id is set and the exit code readable.
    uint32_t pid = 0;
    EXPECT_EQ(m_control.StartProcess("/bin/sh", &pid, {"-c", "exit 3"}, "", {}, false), RESULT_FAIL);
    ASSERT_NE(pid, 0u);
    int32_t code = 0;
    EXPECT_EQ(m_control.WaitForProcessExit(pid, &code, 5000), RESULT_OK);
    EXPECT_EQ(code, 3);
    int32_t state = 0;
    m_control.GetProcessState(pid, &state);
    EXPECT_EQ(state, 5);
    // RunProcess needs a start that succeeded.
    EXPECT_EQ(m_control.RunProcess("/bin/true", &code, {}, "", {}, false, 1000), RESULT_FAIL);
    // A program found through PATH.
    EXPECT_EQ(RunToEnd("sh", {"-c", "exit 4"}), 4);
}

TEST_F(ProcessControlTest, ArgumentsTravelAsAVector)
{
    // Blanks, quotes and shell characters reach the program unchanged and
    // are never interpreted by a shell.
    const std::string tricky = "a b \"c\" $HOME; `id` | x";
    // The first argument after the script becomes $0, so "sh" fills that place and the two tricky
    // texts are $1 and $2. Exit code 7 needs them equal and exactly two in number; a split at the
    // blanks would change the count and give 1.
    EXPECT_EQ(
        RunToEnd("/bin/sh", {"-c", "[ \"$1\" = \"$2\" ] && [ $# -eq 2 ] && exit 7; exit 1", "sh", tricky, tricky}), 7);
    // Here too "sh" is $0, and the two empty texts after it are still counted, hence 2.
    EXPECT_EQ(RunToEnd("/bin/sh", {"-c", "exit $#", "sh", "", ""}), 2);  // empty arguments stay
}

TEST_F(ProcessControlTest, EnvironmentAndWorkingFolder)
{
    const std::string out = m_dir.Path() + "/env.txt";
    // With variables given, the program gets exactly those.
    EXPECT_EQ(RunToEnd("/usr/bin/env", {"/bin/sh", "-c", "/usr/bin/env > \"$OUT\""}, "", {{"A", "1"}, {"OUT", out}}),
              0);
    const std::string env = ReadFile(out);
    EXPECT_NE(env.find("A=1\n"), std::string::npos) << env;
    // HOME or PATH in the child's list would mean that variables of the test leaked in. Those a
    // shell may add by itself, such as PWD, are not checked.
    EXPECT_EQ(env.find("HOME="), std::string::npos) << env;
    EXPECT_EQ(env.find("PATH="), std::string::npos) << env;

    // Without, it inherits ours.
    setenv("TAVRELO_PROCESS_TEST", "inherited", 1);
    // The outcome of the comparison is the script's exit code, so 0 means the variable arrived.
    EXPECT_EQ(RunToEnd("/bin/sh", {"-c", "[ \"$TAVRELO_PROCESS_TEST\" = inherited ]"}), 0);
    unsetenv("TAVRELO_PROCESS_TEST");

    fs::create_directory(m_dir.Path() + "/work dir");
    // The file name is relative, so the place where here.txt appears shows the working folder, and
    // its content names that folder again.
    EXPECT_EQ(RunToEnd("/bin/sh", {"-c", "pwd > here.txt"}, m_dir.Path() + "/work dir"), 0);
    EXPECT_EQ(ReadFile(m_dir.Path() + "/work dir/here.txt"), m_dir.Path() + "/work dir\n");
}

TEST_F(ProcessControlTest, RelativeProgramPathIsTheCallersNotTheWorkingFolders)
{
    // Two programs of one relative name: one beside the caller, one in the
    // working folder given to the start.
    auto writeTool = [&](const std::string& folder, const std::string& says) {
        fs::create_directories(folder + "/bin");
        const std::string tool = folder + "/bin/tool";
        // The script tells which copy ran by writing its own word to the file named in its first
        // argument.
        std::ofstream(tool) << "#!/bin/sh\necho " << says << " > \"$1\"\n";
        fs::permissions(tool, fs::perms::owner_all);
    };
    writeTool(m_dir.Path(), "caller");
    writeTool(m_dir.Path() + "/work", "work");
    const std::string out = m_dir.Path() + "/which.txt";
    // The current folder belongs to the whole process, so it is put back at the end. The checks in
    // between are EXPECT and not ASSERT, since a failed ASSERT would return before that.
    const fs::path before = fs::current_path();
    fs::current_path(m_dir.Path());
    for (const char* path : {"bin/tool", "./bin/tool"}) {
        SCOPED_TRACE(path);
        // Without this, the answer of the first round could make the second one pass.
        fs::remove(out);
        EXPECT_EQ(RunToEnd(path, {out}, m_dir.Path() + "/work"), 0);
        EXPECT_EQ(ReadFile(out), "caller\n");
    }
    fs::current_path(before);
}

TEST_F(ProcessControlTest, FailedStarts)
{
    // 99 is a marker: a start that launches nothing must overwrite it with 0, so that no caller
    // goes on with an old id. This differs from a program that ran and ended too early, whose id
    // stays set.
    uint32_t pid = 99;
    EXPECT_EQ(m_control.StartProcess(m_dir.Path() + "/missing", &pid, {}, "", {}, false), RESULT_FAIL);
    EXPECT_EQ(pid, 0u);
    pid = 99;
    EXPECT_EQ(m_control.StartProcess("", &pid, {}, "", {}, false), RESULT_FAIL);
    EXPECT_EQ(pid, 0u);
    pid = 99;
    // The program itself can run; the missing working folder alone must make the start fail.
    EXPECT_EQ(m_control.StartProcess(m_sleeper, &pid, {"1"}, m_dir.Path() + "/no-such-folder", {}, false), RESULT_FAIL);
    EXPECT_EQ(pid, 0u);
    int32_t code = 0;
    EXPECT_EQ(m_control.WaitForProcessExit(0, &code, 10), RESULT_FAIL);
}

TEST_F(ProcessControlTest, FindAndKillByName)
{
    // Other test processes run sleepers at the same time: this one needs a
    // name of its own, since the search and the kill cover the whole system.
    const std::string id = std::to_string(getpid());
    // Linux keeps 15 characters of a program's name in its process table. The prefix plus a
    // process id of at most 7 digits makes 13, so nothing is cut off.
    m_sleeper = m_dir.Path() + "/tvkill" + id;
    fs::copy_file("/bin/sleep", m_sleeper);

    const uint32_t first = StartSleeper();
    const uint32_t second = StartSleeper();
    uint32_t found = 0;
    // Neither the capitals nor the .exe ending may keep the name from matching.
    EXPECT_EQ(m_control.FindProcessByName("TVKill" + id + ".exe", &found), RESULT_OK);
    EXPECT_EQ(found, std::max(first, second));  // the last in id order
    // Without the last digit the name is only a prefix. The search still returns RESULT_OK and
    // reports the missing match as id 0.
    EXPECT_EQ(m_control.FindProcessByName("tvkill" + id.substr(0, id.size() - 1), &found), RESULT_OK);
    EXPECT_EQ(found, 0u);  // no partial names

    // A name without a match counts as success, and the sleepers must be untouched by it.
    EXPECT_EQ(m_control.KillProcessesByName("nothing-has-this-name"), RESULT_OK);
    int32_t state = -1;
    m_control.GetProcessState(first, &state);
    EXPECT_EQ(state, 0);

    EXPECT_EQ(m_control.KillProcessesByName("TVKILL" + id), RESULT_OK);
    int32_t code = 0;
    EXPECT_EQ(m_control.WaitForProcessExit(first, &code, 5000), RESULT_OK);
    EXPECT_EQ(m_control.WaitForProcessExit(second, &code, 5000), RESULT_OK);
    m_control.GetProcessState(second, &state);
    EXPECT_EQ(state, 5);
}

// A killed child is gone when the kill returns: no zombie is left behind.
TEST_F(ProcessControlTest, KilledChildrenAreReapedAtOnce)
{
    const std::string id = std::to_string(getpid());
    m_sleeper = m_dir.Path() + "/tvreap" + id;
    fs::copy_file("/bin/sleep", m_sleeper);
    const std::function<void(uint32_t)> kills[] = {
        [&](uint32_t pid) { EXPECT_EQ(m_control.KillProcess(pid), RESULT_OK); },
        [&](uint32_t) { EXPECT_EQ(m_control.KillProcessesByName("tvreap" + id), RESULT_OK); },
    };
    for (const auto& kill : kills) {
        const uint32_t pid = StartSleeper();
        kill(pid);
        // A zombie keeps its /proc entry until its parent waits for it, so a missing entry proves
        // that the child was reaped. If the check fails, the printed stat line shows the state.
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << ReadFile("/proc/" + std::to_string(pid) + "/stat");
    }
}

TEST_F(ProcessControlTest, DetachedProcessGetsItsOwnSession)
{
    const uint32_t attached = StartSleeper("30", false);
    const uint32_t detached = StartSleeper("30", true);
    // An attached child stays in this test's session. A detached one leads a new session, whose id
    // is by definition the leader's process id.
    EXPECT_EQ(SessionOf(attached), static_cast<long>(getsid(0)));
    EXPECT_EQ(SessionOf(detached), static_cast<long>(detached));
}

TEST(ProcessControlHelpers, SplitArguments)
{
    // Blanks separate, double quotes group and can enclose an empty argument, and a backslash
    // makes a quote literal. Shell characters have no meaning: "a;rm" stays one argument.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"  -a   b ", {"-a", "b"}},
        {"\"C:/Program Files/x\" -v", {"C:/Program Files/x", "-v"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"\"\" x", {"", "x"}},
        {"a;rm -rf ~ $(id)", {"a;rm", "-rf", "~", "$(id)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessControl::SplitArguments(c.first), c.second) << c.first;
    }
}

TEST(ProcessControlHelpers, NameMatches)
{
    // An .exe ending is ignored on either side and in either case, so Setup.EXE equals setup.
    // Other endings belong to the name, which is why sleep.bin differs from sleep.
    EXPECT_TRUE(ProcessControl::NameMatches("sleep", "SLEEP"));
    EXPECT_TRUE(ProcessControl::NameMatches("sleep", "sleep.exe"));
    EXPECT_TRUE(ProcessControl::NameMatches("Setup.EXE", "setup"));
    EXPECT_FALSE(ProcessControl::NameMatches("sleep", "slee"));
    EXPECT_FALSE(ProcessControl::NameMatches("sleep.bin", "sleep"));
}

}  // namespace
