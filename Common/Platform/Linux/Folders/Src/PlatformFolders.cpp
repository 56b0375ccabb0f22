/*
 * Works out the user's folders and login name from the environment, with the account database as
 * the fallback for the home folder. Each lookup runs afresh, so a changed variable takes effect at
 * the next call. An empty string means that no source gave a path.
 */
#include "PlatformFolders.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

namespace tavrelo {
namespace platform {

namespace {

bool LookUpAccount(std::string* name, std::string* home)
{
    // sysconf gives -1 when the system states no size, hence the fallback.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) {
        size = 16384;
    }
    std::vector<char> buffer(static_cast<size_t>(size));
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves the result null,
    // so both are tested. The strings found point into the buffer and are copied out before it
    // goes.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    if (name != nullptr) {
        *name = found->pw_name != nullptr ? found->pw_name : "";
    }
    if (home != nullptr) {
        *home = found->pw_dir != nullptr ? found->pw_dir : "";
    }
    return true;
}

bool IsAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

}  // namespace

std::string GetEnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string GetHomeFolder()
{
    std::string home = GetEnvironmentValue("HOME");
    if (IsAbsolute(home)) {
        return home;
    }
    home.clear();
    if (LookUpAccount(nullptr, &home) && IsAbsolute(home)) {
        return home;
    }
    return std::string();
}

std::string GetCommonAppDataFolder()
{
    std::string root = GetEnvironmentValue(kDataRootVariable);
    // Unlike the XDG variable below, this one is taken even when it is a relative path.
    if (!root.empty()) {
        return root;
    }
    root = GetEnvironmentValue("XDG_DATA_HOME");
    if (IsAbsolute(root)) {
        return root;
    }
    const std::string home = GetHomeFolder();
    if (!home.empty()) {
        return home + "/.local/share";
    }
    for (const char* name : {"Temp", "Tmp"}) {
        root = GetEnvironmentValue(name);
        if (!root.empty()) {
            return root;
        }
    }
    return std::string();
}

std::string GetUserConfigFolder()
{
    const std::string config = GetEnvironmentValue("XDG_CONFIG_HOME");
    // A relative value is passed over as if unset.
    if (IsAbsolute(config)) {
        return config;
    }
    const std::string home = GetHomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

bool GetCurrentUserName(std::string& out)
{
    std::string name;
    if (!LookUpAccount(&name, nullptr) || name.empty()) {
        return false;
    }
    out = name;
    return true;
}

}  // namespace platform
}  // namespace tavrelo
