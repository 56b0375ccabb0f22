/*
 * Builds and creates data folders and wraps the system calls for checking, opening, renaming and
 * deleting files. An empty path counts as not found. The checks go through stat, which follows
 * links, so a link counts as what it points to and a dangling one as missing.
 */
#include "FileHelpers.h"

#include "Directory.h"
#include "PlatformFolders.h"
#include "StringUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <fstream>

namespace tavrelo {

namespace {

std::string WithForwardSlashes(std::string text)
{
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    return text;
}

// An input stream that owns an open file descriptor (and closes it).
class DescriptorStream : public std::istream {
public:
    explicit DescriptorStream(int fd) : std::istream(nullptr), m_buffer(fd, std::ios::in | std::ios::binary)
    {
        // The base is built before m_buffer exists, so it starts with no buffer; rdbuf then
        // attaches the real one and clears the error state that a null buffer sets.
        rdbuf(&m_buffer);
    }

private:
    __gnu_cxx::stdio_filebuf<char> m_buffer;
};

}  // namespace

// An empty company falls back to a default name; an empty application or subfolder adds nothing.
// Without perUser, company "a\b" and application "c" end in "/a/b/c". The path is returned even
// when creating it failed.
std::string BuildDataFolderPath(const std::string& company, const std::string& application,
                                const std::string& subFolder, bool create, bool perUser)
{
    std::string result = platform::GetCommonAppDataFolder();
    const std::string companyPart = WithForwardSlashes(company);
    result += companyPart.empty() ? std::string("/Tavrelo") : "/" + companyPart;
    if (perUser) {
        std::string user;
        if (platform::GetCurrentUserName(user)) {
            result += "/" + user;
        }
    }
    const std::string applicationPart = WithForwardSlashes(application);
    if (!applicationPart.empty()) {
        result += "/" + applicationPart;
    }
    const std::string subFolderPart = WithForwardSlashes(subFolder);
    if (!subFolderPart.empty()) {
        result += "/" + subFolderPart;
    }
    if (create) {
        MakeDirectories(result);
    }
    return result;
}

// "/a//b/" makes "/a" and then "/a/b": empty parts are skipped. Errors of mkdir are ignored, as
// the check at the end tells whether the whole path is there.
bool MakeDirectories(const std::string& path)
{
    // Walk the parts, keeping a leading '/' (an absolute path stays absolute).
    std::string prefix = (!path.empty() && path[0] == '/') ? "/" : "";
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) {
            next = path.size();
        }
        if (next > pos) {
            if (!prefix.empty() && prefix.back() != '/') {
                prefix += '/';
            }
            prefix.append(path, pos, next - pos);
            ::mkdir(prefix.c_str(), 0777);  // exists already: fine
        }
        pos = next + 1;
    }
    return DirectoryExists(path);
}

bool DirectoryExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True for a folder or device as well; IsRegularFile is the narrower test.
bool FileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Never returns null: on failure the stream has failbit set and error, if given, gets the errno
// value. On success error is set to 0.
std::unique_ptr<std::istream> OpenRegularFile(const std::string& path, int* error)
{
    // O_NONBLOCK: opening a FIFO with no writer would wait for one for ever.
    // The type is checked on the opened file, so a swap after a check by
    // path cannot slip a FIFO in.
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int failure = path.empty() ? ENOENT : (fd < 0 ? errno : 0);
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            failure = errno;
        } else if (!S_ISREG(info.st_mode)) {
            failure = EINVAL;
        }
        if (failure != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (error != nullptr) {
        *error = failure;
    }
    if (fd < 0) {
        auto failed = std::make_unique<std::ifstream>();
        failed->setstate(std::ios::failbit);
        return failed;
    }
    return std::make_unique<DescriptorStream>(fd);
}

// Returns 0 or an errno value, EEXIST when the target is already there.
int RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty()) {
        return ENOENT;
    }
    // In one step: a check for `to` before a plain rename would let a file
    // made in between be replaced.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Removes a symbolic link itself, not its target.
bool DeleteFileAtPath(const std::string& path)
{
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

// No separator is added, so entry.folder has to end in '/' unless it is empty.
bool DeleteFileEntry(const FileEntry& entry)
{
    return DeleteFileAtPath(entry.folder + entry.name);
}

// Device and inode together identify a file, so two hard links, or a link and its target, compare
// equal.
bool IsSameFile(const std::string& pathA, const std::string& pathB)
{
    struct stat a {};
    struct stat b {};
    if (pathA.empty() || pathB.empty() || ::stat(pathA.c_str(), &a) != 0 || ::stat(pathB.c_str(), &b) != 0) {
        return false;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::wstring ToWideString(const std::string& text)
{
    std::wstring out;
    Utf8ToUtf16(text, out);
    return out;
}

}  // namespace tavrelo
