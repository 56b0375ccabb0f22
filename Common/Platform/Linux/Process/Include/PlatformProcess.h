#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace platform {

struct SpawnRequest {
    std::string executable;                // a path, or a name searched in PATH
    std::vector<std::string> arguments;    // argv[1..]; argv[0] is the executable
    std::string workingFolder;             // empty: the caller's
    bool replaceEnvironment = false;       // true: exactly `environment`
    std::vector<std::string> environment;  // "NAME=value"
    bool detached = false;                 // own session, no controlling terminal
};

// Starts the program with an argument vector (never through a shell).
// 0 and *pid set when the new program is running; else the errno of the
// failed step (ENOENT, EACCES, ENOEXEC, ...). The child is reaped by this
// layer, so it never lingers as a zombie; its exit status is kept for
// WaitForExit.
int SpawnProcess(const SpawnRequest& request, uint32_t* pid);

// Opens a document with the desktop's associated program (xdg-open);
// false when there is no such opener or it cannot be started.
bool OpenWithDefaultApplication(const std::string& path, const std::string& workingFolder, uint32_t* pid);

// The stand-in for "the new process is waiting for user input": within the
// time-out the process was seen blocked in an interruptible sleep (waiting
// for an event, input or a timer) after its program was loaded. False when
// it ended first or kept running/loading for the whole time-out.
bool WaitUntilIdle(uint32_t pid, uint32_t timeoutMs);

enum class WaitOutcome {
    Exited,  // *exitCode set
    StillRunning,
    Unknown,  // no such process, or it ended and its status cannot be had
};
// Waits up to timeoutMs for the process to end. The exit code of a child of
// this process is its exit status, or 128 + the signal that ended it; the
// status of other processes cannot be read.
WaitOutcome WaitForExit(uint32_t pid, uint32_t timeoutMs, int32_t* exitCode);

// Ends the process at once (SIGKILL) and waits (briefly) for it to end; a
// child of this process is reaped by then. False when it cannot be
// signalled.
bool KillProcess(uint32_t pid);

// Ids of the running processes (zombies excluded), ascending; false when
// /proc cannot be listed.
bool ListProcessIds(std::vector<uint32_t>* ids);

// Base name of the process's executable; false when it cannot be read
// (another user's process, or gone).
bool GetProcessBaseName(uint32_t pid, std::string* name);

// Full path of the running program.
std::string GetExecutablePath();

}  // namespace platform
}  // namespace tavrelo
