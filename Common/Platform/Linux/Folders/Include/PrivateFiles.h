#pragma once

#include <cstdio>
#include <string>

namespace tavrelo {
namespace platform {

// The folder for temporary files: $TMPDIR when it is an absolute path, else
// /tmp. Never creates anything.
std::string GetTempFolder();

// Makes a new folder that only the user can enter (mode 0700) inside
// `parent`, named `prefix` and six random characters. Empty on failure.
std::string CreatePrivateFolder(const std::string& parent, const std::string& prefix);

// Creates a new file (mode 0600) and opens it for writing. Fails when the
// name is taken by anything, a symbolic link included, so nothing planted
// beforehand is ever written through. Null on failure; the caller fcloses.
std::FILE* CreateFileExclusive(const std::string& path);

// Opens an existing regular file for reading; fails when the last part of
// the path is a symbolic link. Null on failure; the caller fcloses.
std::FILE* OpenFileNoFollow(const std::string& path);

// Lets the owner, and only the owner, read, write and run the file (0700).
bool MakeOwnerExecutable(const std::string& path);

// Removes an empty folder; false when it is not there or not empty.
bool RemoveEmptyFolder(const std::string& path);

}  // namespace platform
}  // namespace tavrelo
