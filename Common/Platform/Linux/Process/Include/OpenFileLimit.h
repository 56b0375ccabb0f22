#pragma once

#include <cstdint>

namespace tavrelo {
namespace platform {

struct OpenFileLimit_t {
    uint64_t given = 0;  // the soft limit the process started with
    uint64_t soft = 0;   // the soft limit now
    uint64_t hard = 0;
    int error = 0;  // errno of a failed read or raise, else 0
};

// Raises the soft limit on open file descriptors to the hard one: a session
// holds a good number of sockets, files and X resources at once, and a
// desktop's default soft limit may be lower than one needs. Nothing in the
// program waits on descriptors with select(), whose sets end at 1024.
// Programs started afterwards (SpawnProcess) get the limit back that this
// process was given.
OpenFileLimit_t RaiseOpenFileLimit();

// The soft limit to hand to started programs: the one this process was
// given before RaiseOpenFileLimit, else 0 (leave theirs alone).
uint64_t GivenOpenFileLimit();

// The soft limit on open descriptors now, else 0 when it cannot be read.
uint64_t OpenFileLimitNow();

// How many more descriptors this process may open now: the soft limit less
// those open (counted in /proc/self/fd). 0 when they cannot be counted.
uint64_t OpenFilesLeft();

}  // namespace platform
}  // namespace tavrelo
