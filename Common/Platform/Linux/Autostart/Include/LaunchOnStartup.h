#pragma once

#include "ResultCodes.h"

#include <string>

namespace tavrelo {

// Starting the program when the user logs on: an XDG autostart entry
// "Zephrane.desktop" whose Exec starts the running program. The entry file
// is the whole state.
class LaunchOnStartup {
public:
    static constexpr const char* kProgramName = "Zephrane";

    // *enabled: the entry exists and starts this very program (by any path
    // to the same file). RESULT_FAIL only when there is no autostart folder.
    static RESULT GetLaunchOnStartup(bool* enabled);
    // Writes or removes the entry; RESULT_FAIL when that did not work.
    static RESULT SetLaunchOnStartup(bool enable);

    // <autostart folder>/Zephrane.desktop; empty without an autostart folder.
    static std::string GetEntryPath();
};

}  // namespace tavrelo
