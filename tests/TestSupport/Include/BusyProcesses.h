#pragma once

// Busy processes that a benchmark or a test starts beside what it measures.

#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace tavrelo {
namespace test {

// Busy processes, each spinning on a core of the system's choosing;
// children, so that their CPU time is not counted as ours.
class BusyProcesses {
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            Start(-1);
        }
    }
    // One on each of these cores.
    explicit BusyProcesses(const std::vector<int>& cores)
    {
        for (const int core : cores) {
            Start(core);
        }
    }
    ~BusyProcesses()
    {
        for (pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    // core: the one to spin on, or -1 for any.
    void Start(int core)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            if (core >= 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(core, &set);
                sched_setaffinity(0, sizeof(set), &set);
            }
            volatile uint64_t spin = 0;
            for (;;) {
                spin = spin + 1;
            }
        }
        if (pid > 0) {
            m_children.push_back(pid);
        }
    }

    std::vector<pid_t> m_children;
};

}  // namespace test
}  // namespace tavrelo
