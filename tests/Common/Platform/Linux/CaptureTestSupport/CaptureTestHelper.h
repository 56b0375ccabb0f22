/*
 * Drives a helper window process from a test through a line protocol: each command goes down one
 * pipe and its one-line reply comes back on another. The constructor spawns the child, Command
 * carries each exchange for the other methods, and the destructor ends and reaps the child. If the
 * child could not be started, commands answer with an error line instead of blocking. WaitUntil
 * and RunTool stand apart and help tests with effects that arrive later and with outside tools.
 */
#pragma once

// Test side of the helper windows: starts capture_test_window as a child
// process and talks to it over its stdin/stdout.

#include "WindowHandle.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

// POSIX leaves this declaration to the program; it is passed on so the child gets the test's
// environment.
extern char** environ;

class CaptureTestHelper {
public:
    CaptureTestHelper()
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        // The child drops its copies of the test's pipe ends. If it kept the write end of its own
        // input, closing m_in would not give it an end of file.
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        char* argv[] = {const_cast<char*>(CAPTURE_TEST_WINDOW), nullptr};
        if (posix_spawn(&m_pid, CAPTURE_TEST_WINDOW, &actions, nullptr, argv, environ) != 0) {
            // A failed spawn leaves the pid unspecified, and the other methods take a positive
            // value for a running child.
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        // The test must not keep the child's write end open, or a read would never see the end of
        // file when the child dies.
        close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
    }

    // Asks the child to quit, then polls for up to 200 * 10 ms, about 2 seconds, before killing
    // it. Either way waitpid collects it, so no zombie remains.
    ~CaptureTestHelper()
    {
        if (m_pid > 0) {
            Send("quit\n");
            close(m_in);
            for (int i = 0; i < 200; ++i) {
                if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (m_pid > 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_out >= 0) {
            close(m_out);
        }
    }

    CaptureTestHelper(const CaptureTestHelper&) = delete;
    CaptureTestHelper& operator=(const CaptureTestHelper&) = delete;

    // One command; the helper's reply line ("ok ..." or "error ...").
    std::string Command(const std::string& line)
    {
        if (m_pid <= 0 || !Send(line + "\n")) {
            return "error no helper";
        }
        std::string reply;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            pollfd fd{m_out, POLLIN, 0};
            // Waits in slices of 100 ms so that the 20 second limit is checked even when nothing
            // arrives.
            if (poll(&fd, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            // Reads one byte at a time so nothing past the newline is consumed. End of file or an
            // error drops a partial line and yields the no-reply answer.
            if (read(m_out, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return reply;
            }
            reply.push_back(c);
        }
        return "error no reply";
    }

    // Creates an undecorated window whose client area is exactly the given
    // rectangle; look is "pattern" or an RRGGBB colour.
    tavrelo::WindowHandle Create(const std::string& name, int x, int y, int width, int height,
                                 const std::string& look = "pattern")
    {
        std::string reply = Command("create " + name + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                                    std::to_string(width) + " " + std::to_string(height) + " " + look);
        EXPECT_EQ(reply.rfind("ok 0x", 0), 0u) << reply;
        if (reply.rfind("ok 0x", 0) != 0) {
            return 0;
        }
        // Skips "ok " and parses the rest, with base 16 accepting the 0x prefix: "ok 0x2a" gives
        // 42. A handle of 0 means failure.
        return std::strtoul(reply.c_str() + 3, nullptr, 16);
    }

    // Demands the bare reply "ok", so it does not suit commands that return a value.
    void Ok(const std::string& line) { EXPECT_EQ(Command(line), "ok") << line; }

    // Gives 0 when the helper does not answer with "ok", without failing the test itself.
    uint32_t Pid()
    {
        std::string reply = Command("pid");
        return reply.rfind("ok ", 0) == 0 ? static_cast<uint32_t>(std::stoul(reply.substr(3))) : 0;
    }

private:
    // A short write counts as failure. The caller supplies the newline that ends a command.
    bool Send(const std::string& text)
    {
        return write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

// Polls a condition for up to timeoutMs; the window manager and the capture
// threads work asynchronously.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
    do {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return condition();
}

// Runs a command line in the test's X session (xrandr, xdotool).
inline int RunTool(const std::string& command)
{
    // The result is the raw std::system status: 0 is success, but other values are not plain exit
    // codes.
    return std::system((command + " >/dev/null 2>&1").c_str());
}
