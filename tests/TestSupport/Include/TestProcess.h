#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tavrelo {
namespace test {

// The resident memory in KiB of process pid (0: this one) and this
// process's thread count, from /proc (0 when they cannot be read): what
// tests and benches check against caps.
long ResidentKb(pid_t pid = 0);
// The most this process ever had resident, in KiB (0 when unreadable).
long PeakResidentKb();
long ThreadCount();

// CPU time (user and system) of process pid (0: this one) in seconds, from
// /proc; 0 when unreadable.
double CpuSeconds(pid_t pid = 0);

// The threads of this process that run at the nice value, by thread id.
std::vector<long> ThreadsOfNice(int nice);
// The voluntary context switches so far of thread tid of this process: each
// is a sleep it woke from. -1 when the thread is gone.
long long ThreadWakeUps(long tid);

// A command line or an environment as exec takes it: a pointer to each
// string's characters, then a null. Built before a fork, so that the child
// only execs; the strings must outlive it.
std::vector<char*> ExecVector(std::vector<std::string>& words);
// This process's environment with `first` ahead of it: a name set in both
// takes first's value, as getenv returns the first it finds.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& first);

// Whether a count of this process's wake-ups is its own threads': a
// ThreadSanitizer build runs a thread of the sanitizer's in every process
// that wakes about ten times a second, which no count can tell apart.
#if defined(__SANITIZE_THREAD__)
constexpr bool kWakeUpsAreOurs = false;
#else
constexpr bool kWakeUpsAreOurs = true;
#endif

// Counts the wake-ups of a process from /proc: the voluntary context
// switches of its threads (each is a thread going to sleep, to be woken
// again), thread by thread from the first sample on. /proc forgets a thread
// that ends with all it counted: a total of the live threads would drop by
// the thread's whole life, while per thread between samples only what it
// counted since the last Sample() is lost.
class WakeUpCounter {
public:
    // Takes the first sample of process pid (0: this process).
    explicit WakeUpCounter(pid_t pid = 0);

    // Adds what each thread counted since the last sample.
    void Sample();
    // The wake-ups from construction to the last sample.
    long long Count() const { return m_count; }

private:
    std::map<long, long long> Threads() const;

    pid_t m_pid;
    std::map<long, long long> m_last;
    long long m_count = 0;
};

}  // namespace test
}  // namespace tavrelo
