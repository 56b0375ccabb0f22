#pragma once

#include "ResultCodes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrelo {

// Starts, waits for, finds and ends other programs. Process ids are the
// system's; 0 means none. Programs are always started from an argument
// vector: a path and arguments are never pasted into one command line.
class IProcessControl {
public:
    // Starts the program (a path, or a name searched in PATH) with these
    // arguments. An empty working folder keeps the caller's; an empty
    // environment inherits the caller's, otherwise the program gets exactly
    // these variables. A file that exists but cannot be run is opened with
    // the desktop's associated program instead. *processId is set whenever a
    // process was started; the result is RESULT_OK only when it also became
    // idle within 10 s (see ProcessControl), so this call may block that long.
    virtual RESULT StartProcess(const std::string& executablePath, uint32_t* processId,
                                const std::vector<std::string>& arguments, const std::string& workingFolder,
                                const std::map<std::string, std::string>& environment, bool detached) = 0;
    // Waits up to timeoutMs; *exitCode is the exit code, or 254 when the
    // process still runs. RESULT_FAIL when there is no such process or its
    // exit code cannot be read.
    virtual RESULT WaitForProcessExit(uint32_t processId, int32_t* exitCode, uint32_t timeoutMs) = 0;
    // StartProcess, then WaitForProcessExit when the start succeeded.
    virtual RESULT RunProcess(const std::string& executablePath, int32_t* exitCode,
                              const std::vector<std::string>& arguments, const std::string& workingFolder,
                              const std::map<std::string, std::string>& environment, bool detached,
                              uint32_t timeoutMs) = 0;
    virtual RESULT KillProcess(uint32_t processId) = 0;
    // Ends every process whose executable name matches (case-insensitive,
    // with or without ".EXE"). RESULT_OK when the processes could be listed.
    virtual RESULT KillProcessesByName(std::string executableName) = 0;
    virtual RESULT EndProcess(uint32_t processId) = 0;
    // *state: 0 while the process runs, 5 when it does not.
    virtual RESULT GetProcessState(uint32_t processId, int32_t* state) = 0;
    // *processId: the last match in ascending id order, 0 when none.
    virtual RESULT FindProcessByName(std::string executableName, uint32_t* processId) = 0;

protected:
    ~IProcessControl() = default;
};

}  // namespace tavrelo
