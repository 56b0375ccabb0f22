// The quit signals in a program whose event loop is held up, as a hung quit
// or a GUI thread stuck in a wait holds it: the first signal asks for the
// normal quit, and a second one ends the process at once.

#include "TestShell.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The helper, started with the quit signals at their defaults (a shell
// starts background jobs with SIGINT ignored), or SIGHUP ignored as nohup
// starts a program, its output read by line.
class Helper {
public:
    // endWithinMs: the time limit of a quit signal, 0 for none; quitMs: the
    // time its quit takes once its loop has read the request.
    explicit Helper(int heldMs, int endWithinMs = 0, bool hangUpIgnored = false, int quitMs = 0)
    {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        std::string held = std::to_string(heldMs);
        std::string endWithin = std::to_string(endWithinMs);
        std::string quit = std::to_string(quitMs);
        char* const argv[] = {const_cast<char*>(QUIT_SIGNAL_HELPER), &held[0], &endWithin[0], &quit[0], nullptr};
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            signal(SIGTERM, SIG_DFL);
            signal(SIGINT, SIG_DFL);
            signal(SIGHUP, hangUpIgnored ? SIG_IGN : SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv(QUIT_SIGNAL_HELPER, argv);
            _exit(127);
        }
        close(out[1]);
        m_output = out[0];
    }
    ~Helper()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0) {
            close(m_output);
        }
    }

    bool Ready()
    {
        return m_pid > 0 && tavrelo::test::WaitForOutputLine(m_output, &m_pending, "ready", nullptr, 30000);
    }

    // Sends the signal and returns once the process has taken it from its
    // pending set, so that a second one cannot merge with it.
    bool Signal(int signalNumber)
    {
        if (kill(m_pid, signalNumber) != 0) {
            return false;
        }
        for (int i = 0; i < 1000; ++i) {
            if (!Pending(signalNumber)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The wait status once the process has ended within timeoutMs; -1 when
    // it is still running.
    int WaitForEnd(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    // The signal waits in the process's or its main thread's pending set
    // (/proc status, "ShdPnd" and "SigPnd", hexadecimal masks).
    bool Pending(int signalNumber)
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        const unsigned long long bit = 1ull << (signalNumber - 1);
        while (std::getline(status, line)) {
            if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
                if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
                    return true;
                }
            }
        }
        return false;
    }

    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_pending;
};

// The held-up loop outlasts the test by far; without the second signal's
// own way out the process would run for it.
constexpr int kHeldForMs = 120000;
// Generous for a sanitizer build on busy cores; the fault was "never".
constexpr int kEndsWithinMs = 10000;

TEST(QuitSignalNotifier, ASecondSignalEndsAProcessWhoseEventLoopIsHeldUp)
{
    const struct {
        int first;
        int second;
    } cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}, {SIGTERM, SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        Helper helper(kHeldForMs);
        ASSERT_TRUE(helper.Ready());
        ASSERT_TRUE(helper.Signal(c.first));
        ASSERT_TRUE(helper.Signal(c.second));
        const int status = helper.WaitForEnd(kEndsWithinMs);
        ASSERT_NE(status, -1) << "still running after the second signal";
        ASSERT_TRUE(WIFSIGNALED(status));
        // The two handlers can run at once on two of the program's threads:
        // the one that counts second ends the process with its own signal,
        // which on a loaded machine can be the one that arrived first.
        EXPECT_TRUE(WTERMSIG(status) == c.second || WTERMSIG(status) == c.first) << WTERMSIG(status);
    }
}

// One signal alone still waits for the event loop and quits normally, with
// a time limit too when the loop comes back within it. The limit counts
// again once the loop has read the request: a loop held up for 2.5 s of a
// 6 s limit still has the whole of it for a quit that takes 4 s (counted
// from the signal, the limit would end it 0.5 s before the quit is done),
// with room for the process's own exit on a busy machine.
TEST(QuitSignalNotifier, OneSignalQuitsNormallyOnceTheLoopRuns)
{
    const struct {
        int signalNumber;
        int heldMs;
        int endWithinMs;
        int quitMs;
    } cases[] = {{SIGTERM, 300, 0, 0},
                 {SIGTERM, 300, 5000, 0},
                 {SIGINT, 300, 5000, 0},
                 {SIGHUP, 300, 5000, 0},
                 {SIGTERM, 2500, 6000, 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signalNumber) + " held " + std::to_string(c.heldMs) + " ms, limit " +
                     std::to_string(c.endWithinMs) + " ms, quit " + std::to_string(c.quitMs) + " ms");
        Helper helper(c.heldMs, c.endWithinMs, false, c.quitMs);
        ASSERT_TRUE(helper.Ready());
        ASSERT_TRUE(helper.Signal(c.signalNumber));
        const int status = helper.WaitForEnd(c.heldMs + c.quitMs + kEndsWithinMs);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// Started under nohup, the program keeps ignoring hang-ups: one is no quit,
// and a later SIGTERM is the first request, which quits normally.
TEST(QuitSignalNotifier, AHangUpIgnoredAtStartStaysIgnored)
{
    Helper helper(1000, 5000, true);
    ASSERT_TRUE(helper.Ready());
    ASSERT_TRUE(helper.Signal(SIGHUP));
    ASSERT_TRUE(helper.Signal(SIGTERM));
    const int status = helper.WaitForEnd(kEndsWithinMs);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// With a time limit, one signal ends a process whose event loop never comes
// back to read it, once the limit has passed, with the status a shell shows
// for the signal.
TEST(QuitSignalNotifier, OneSignalEndsAProcessWhoseLoopIsHeldUpOnceItsTimeLimitHasPassed)
{
    constexpr int kLimitMs = 1000;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        Helper helper(kHeldForMs, kLimitMs);
        ASSERT_TRUE(helper.Ready());
        const auto signalled = std::chrono::steady_clock::now();
        ASSERT_TRUE(helper.Signal(signalNumber));
        const int status = helper.WaitForEnd(kLimitMs + kEndsWithinMs);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_GE(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(kLimitMs));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
    }
}

}  // namespace
