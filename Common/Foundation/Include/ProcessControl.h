#pragma once

#include "IProcessControl.h"

namespace tavrelo {

// IProcessControl on the Linux process layer. Keeps no state; make one on
// the stack per request.
//
// "Idle" after a start: the new program has been loaded and was seen
// blocked waiting for an event (input, a timer, a socket) within
// kIdleTimeoutMs. A program that ends first, or keeps computing for the
// whole time, does not become idle: its start reports RESULT_FAIL with the
// process id set.
class ProcessControl : public IProcessControl {
public:
    static constexpr uint32_t kIdleTimeoutMs = 10000;
    static constexpr int32_t kStillRunningExitCode = 254;
    static constexpr int32_t kStateRunning = 0;
    static constexpr int32_t kStateNotRunning = 5;

    RESULT StartProcess(const std::string& executablePath, uint32_t* processId,
                        const std::vector<std::string>& arguments, const std::string& workingFolder,
                        const std::map<std::string, std::string>& environment, bool detached) override;
    RESULT WaitForProcessExit(uint32_t processId, int32_t* exitCode, uint32_t timeoutMs) override;
    RESULT RunProcess(const std::string& executablePath, int32_t* exitCode, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, const std::map<std::string, std::string>& environment,
                      bool detached, uint32_t timeoutMs) override;
    RESULT KillProcess(uint32_t processId) override;
    RESULT KillProcessesByName(std::string executableName) override;
    RESULT EndProcess(uint32_t processId) override;
    RESULT GetProcessState(uint32_t processId, int32_t* state) override;
    RESULT FindProcessByName(std::string executableName, uint32_t* processId) override;

    // Splits one argument text (as a remote request carries it) into an
    // argument vector: blanks separate arguments, double quotes group
    // blanks into one, \" is a literal quote. Nothing is expanded.
    static std::vector<std::string> SplitArguments(const std::string& text);
    // The upper-case name rule: equal, or equal after adding ".EXE" to one.
    static bool NameMatches(const std::string& processName, const std::string& wantedName);
};

}  // namespace tavrelo
