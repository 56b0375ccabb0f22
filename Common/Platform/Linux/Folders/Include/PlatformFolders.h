#pragma once

#include <string>

namespace tavrelo {
namespace platform {

// Environment variable that, when set to a non-empty path, replaces the
// user's XDG data folder as the root of all program data (settings, logs,
// the crash log). Tests point it at a temporary folder so that nothing is
// written into the real home.
constexpr const char* kDataRootVariable = "VANTORRA_DATA_ROOT";

// The folder that stands in for the machine's common application-data
// folder: $VANTORRA_DATA_ROOT, else $XDG_DATA_HOME (when absolute), else
// <home>/.local/share, else the environment variables "Temp" and "Tmp".
// Empty when none of them yields a path. Never creates anything.
std::string GetCommonAppDataFolder();

// $XDG_CONFIG_HOME (when absolute), else <home>/.config; empty without a home.
std::string GetUserConfigFolder();

// $HOME, else the home folder of the account database; empty when neither.
std::string GetHomeFolder();

// The login name of the effective user from the account database; false
// when the user has no entry there.
bool GetCurrentUserName(std::string& out);

// The value of an environment variable; empty when unset.
std::string GetEnvironmentValue(const char* name);

}  // namespace platform
}  // namespace tavrelo
