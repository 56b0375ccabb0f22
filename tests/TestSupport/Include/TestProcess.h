#pragma once

#include <sys/types.h>

namespace tavrelo {
namespace test {

// This process's resident memory in KiB and its thread count, from /proc
// (0 when they cannot be read): what tests and benches check against caps.
long ResidentKb();
long ThreadCount();

// Voluntary context switches of all threads of process pid (0: this one)
// that are alive now, from /proc: each is a thread going to sleep, so their
// growth over a window counts the process's wake-ups. 0 when unreadable.
long long WakeUps(pid_t pid = 0);
// CPU time (user and system) of process pid (0: this one) in seconds, from
// /proc; 0 when unreadable.
double CpuSeconds(pid_t pid = 0);

}  // namespace test
}  // namespace tavrelo
