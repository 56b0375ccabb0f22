/*
 * Starts, waits for, finds and kills processes through calls in the platform namespace, turning
 * their answers into RESULT codes. Processes are named by plain ids, and the methods shown keep no
 * state between calls. Running a program is a start followed by a wait on the id the start gave.
 * The lookups by name share one comparison and walk a fresh list of ids on each call, so a result
 * can be out of date as soon as it is returned.
 */
#include "ProcessControl.h"

#include "FileHelpers.h"
#include "PlatformProcess.h"
#include "StringUtils.h"

#include <algorithm>
#include <cctype>

namespace tavrelo {

RESULT ProcessControl::StartProcess(const std::string& executablePath, uint32_t* processId,
                                    const std::vector<std::string>& arguments, const std::string& workingFolder,
                                    const std::map<std::string, std::string>& environment, bool detached)
{
    uint32_t pid = 0;
    platform::SpawnRequest request;
    request.executable = executablePath;
    request.arguments = arguments;
    request.workingFolder = workingFolder;
    request.detached = detached;
    // An empty map asks for no replacement, so a caller cannot request an empty environment this
    // way.
    request.replaceEnvironment = !environment.empty();
    for (const auto& variable : environment) {
        request.environment.push_back(variable.first + "=" + variable.second);
    }
    bool started = platform::SpawnProcess(request, &pid) == 0;
    // The fallback is tried only for a path that exists; a mistyped path fails here without
    // involving the desktop.
    if (!started && FileExists(executablePath)) {
        // A document: let the desktop open it with its associated program.
        started = platform::OpenWithDefaultApplication(executablePath, workingFolder, &pid);
    }
    // The id is stored before the idle wait below, so a caller can get a valid id together with
    // RESULT_FAIL when that wait fails. After a failed start it is 0.
    if (processId != nullptr) {
        *processId = started ? pid : 0;
    }
    if (!started) {
        return RESULT_FAIL;
    }
    return platform::WaitUntilIdle(pid, kIdleTimeoutMs) ? RESULT_OK : RESULT_FAIL;
}

// RESULT_OK covers both an exit and a time-out. The caller tells them apart by the exit code,
// which is kStillRunningExitCode after a time-out, so passing null gives up that distinction.
RESULT ProcessControl::WaitForProcessExit(uint32_t processId, int32_t* exitCode, uint32_t timeoutMs)
{
    int32_t code = 0;
    switch (platform::WaitForExit(processId, timeoutMs, &code)) {
    case platform::WaitOutcome::Exited:
        if (exitCode != nullptr) {
            *exitCode = code;
        }
        return RESULT_OK;
    case platform::WaitOutcome::StillRunning:
        if (exitCode != nullptr) {
            *exitCode = kStillRunningExitCode;
        }
        return RESULT_OK;
    // An unknown process leaves exitCode untouched.
    case platform::WaitOutcome::Unknown:
    default:
        return RESULT_FAIL;
    }
}

RESULT ProcessControl::RunProcess(const std::string& executablePath, int32_t* exitCode,
                                  const std::vector<std::string>& arguments, const std::string& workingFolder,
                                  const std::map<std::string, std::string>& environment, bool detached,
                                  uint32_t timeoutMs)
{
    uint32_t pid = 0;
    // A failed idle wait also counts as a failed start, so the exit wait is then skipped and
    // exitCode keeps its old value.
    if (StartProcess(executablePath, &pid, arguments, workingFolder, environment, detached) != RESULT_OK) {
        return RESULT_FAIL;
    }
    return WaitForProcessExit(pid, exitCode, timeoutMs) == RESULT_OK ? RESULT_OK : RESULT_FAIL;
}

RESULT ProcessControl::KillProcess(uint32_t processId)
{
    return platform::KillProcess(processId) ? RESULT_OK : RESULT_FAIL;
}

// There is no gentler path here: this has the same effect and result as KillProcess.
RESULT ProcessControl::EndProcess(uint32_t processId)
{
    return KillProcess(processId);
}

// Ignores case and lets either side omit the extension: "notepad" matches "Notepad.exe" and the
// reverse, but "note" matches neither.
bool ProcessControl::NameMatches(const std::string& processName, const std::string& wantedName)
{
    std::string have;
    std::string want;
    StringToUpper(processName, have);
    StringToUpper(wantedName, want);
    return have == want || have == want + ".EXE" || have + ".EXE" == want;
}

// Kills each process whose name matches, not just the first. RESULT_OK means the list could be
// read; it does not say that a match was found or that a kill succeeded.
RESULT ProcessControl::KillProcessesByName(std::string executableName)
{
    std::vector<uint32_t> ids;
    if (!platform::ListProcessIds(&ids)) {
        return RESULT_FAIL;
    }
    for (uint32_t pid : ids) {
        std::string name;
        if (platform::GetProcessBaseName(pid, &name) && NameMatches(name, executableName)) {
            KillProcess(pid);
        }
    }
    return RESULT_OK;
}

RESULT ProcessControl::GetProcessState(uint32_t processId, int32_t* state)
{
    std::vector<uint32_t> ids;
    if (!platform::ListProcessIds(&ids)) {
        return RESULT_FAIL;
    }
    // Id 0 is reported as not running whatever the list holds. The binary search depends on the
    // ids being in ascending order.
    const bool running = processId != 0 && std::binary_search(ids.begin(), ids.end(), processId);
    if (state != nullptr) {
        *state = running ? kStateRunning : kStateNotRunning;
    }
    return RESULT_OK;
}

// With several matches the last one in the list wins. No match still gives RESULT_OK, with the id
// left at 0, so callers must check the id too.
RESULT ProcessControl::FindProcessByName(std::string executableName, uint32_t* processId)
{
    if (processId != nullptr) {
        *processId = 0;
    }
    std::vector<uint32_t> ids;
    if (!platform::ListProcessIds(&ids)) {
        return RESULT_FAIL;
    }
    for (uint32_t pid : ids) {
        std::string name;
        if (platform::GetProcessBaseName(pid, &name) && NameMatches(name, executableName) && processId != nullptr) {
            *processId = pid;
        }
    }
    return RESULT_OK;
}

// Splits at white space outside quotes and removes the quotes. For example, the text a "b c" ""
// gives three arguments: a, b c and an empty one.
std::vector<std::string> ProcessControl::SplitArguments(const std::string& text)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash is special only right before a quote, where the pair becomes a literal
        // quote; elsewhere it is kept, so C:\dir passes through unchanged.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            current += '"';
            inArgument = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            // Marks an argument as begun even if no character follows, which is what keeps an
            // empty pair of quotes as an empty argument.
            inArgument = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no white space after it to end it. An unclosed quote also ends here,
    // with the rest of the text as one argument.
    if (inArgument) {
        arguments.push_back(current);
    }
    return arguments;
}

}  // namespace tavrelo
