/*
 * Turns starting at logon on and off by writing or deleting one desktop entry, and reads the
 * setting back from that entry. Nothing is cached, so a change made to the file by other means
 * shows at the next query.
 */
#include "LaunchOnStartup.h"

#include "AutostartEntry.h"
#include "FileHelpers.h"
#include "FunctionGuard.h"
#include "PlatformProcess.h"

namespace tavrelo {

std::string LaunchOnStartup::GetEntryPath()
{
    const std::string folder = platform::GetAutostartFolder();
    return folder.empty() ? std::string() : folder + "/" + kProgramName + ".desktop";
}

RESULT LaunchOnStartup::GetLaunchOnStartup(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    if (enabled != nullptr) {
        *enabled = false;
    }
    const std::string entry = GetEntryPath();
    if (entry.empty()) {
        return RESULT_FAIL;
    }
    std::string target;
    // An entry that is missing or has no usable Exec line counts as off, not as a failure.
    if (platform::ReadAutostartTarget(entry, target) && enabled != nullptr) {
        *enabled = IsSameFile(platform::GetExecutablePath(), target);
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT LaunchOnStartup::SetLaunchOnStartup(bool enable)
{
    FUNCTION_GUARD_BEGIN
    const std::string entry = GetEntryPath();
    if (entry.empty()) {
        return RESULT_FAIL;
    }
    if (enable) {
        // The result is not looked at: without the folder the write below fails and reports it.
        MakeDirectories(platform::GetAutostartFolder());
        return platform::WriteAutostartEntry(entry, platform::GetExecutablePath(), kProgramName) ? RESULT_OK
                                                                                                 : RESULT_FAIL;
    }
    // With no entry there is nothing to turn off, so that is a success.
    if (!FileExists(entry)) {
        return RESULT_OK;
    }
    return DeleteFileAtPath(entry) ? RESULT_OK : RESULT_FAIL;
    FUNCTION_GUARD_END
}

}  // namespace tavrelo
