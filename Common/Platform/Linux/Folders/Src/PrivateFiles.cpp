/*
 * Creates and opens files and folders meant for one user, asking the system for the restrictive
 * modes and flags in the same call that creates or opens, so there is no moment with looser ones.
 */
#include "PrivateFiles.h"

#include "PlatformFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

namespace tavrelo {
namespace platform {

std::string GetTempFolder()
{
    const std::string folder = GetEnvironmentValue("TMPDIR");
    if (!folder.empty() && folder[0] == '/') {
        return folder;
    }
    return "/tmp";
}

std::string CreatePrivateFolder(const std::string& parent, const std::string& prefix)
{
    std::string pattern = parent;
    if (pattern.empty() || pattern.back() != '/') {
        pattern += '/';
    }
    pattern += prefix + "XXXXXX";
    // mkdtemp writes the chosen name over the six X's, so it needs a writable copy ending in a
    // null character.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp makes the folder with mode 0700 whatever the umask allows more.
    const char* made = mkdtemp(buffer.data());
    return made != nullptr ? std::string(made) : std::string();
}

std::FILE* CreateFileExclusive(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    // Only a successful fdopen takes over the descriptor; otherwise it must be closed here.
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

std::FILE* OpenFileNoFollow(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    // Asks about the open descriptor rather than the path, so the answer holds for the very file
    // that is read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

bool MakeOwnerExecutable(const std::string& path)
{
    return chmod(path.c_str(), S_IRWXU) == 0;
}

bool RemoveEmptyFolder(const std::string& path)
{
    return !path.empty() && rmdir(path.c_str()) == 0;
}

}  // namespace platform
}  // namespace tavrelo
