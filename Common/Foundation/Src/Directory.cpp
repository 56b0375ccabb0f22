/*
 * Lists a folder and, on request, the folders below it, passing what it finds to m_receiver. A
 * folder is reported before its contents, and what goes on to OnFile has to pass the name filter
 * and the suffix first. A folder that cannot be opened is skipped without a report.
 */
#include "Directory.h"

#include "StringUtils.h"

#include <dirent.h>
#include <sys/stat.h>

namespace tavrelo {

void Directory::Enumerate(const std::string& folder, const std::string& subPath, bool recurse)
{
    const std::string listed = folder + subPath;
    DIR* dir = ::opendir(listed.empty() ? "." : listed.c_str());
    if (dir == nullptr) {
        return;
    }
    while (struct dirent* raw = ::readdir(dir)) {
        const std::string name(raw->d_name);
        std::string lower = name;
        ToLower(lower);
        if (lower == "." || lower == "..") {
            continue;
        }
        std::string full = listed;
        if (!full.empty() && full.back() != '/') {
            full += '/';
        }
        full += name;
        struct stat info {};
        if (::stat(full.c_str(), &info) != 0) {
            continue;  // vanished or a dangling link
        }
        if (S_ISDIR(info.st_mode)) {
            if (m_receiver != nullptr) {
                m_receiver->OnDirectory(DirectoryEntry{name, listed});
            }
            if (!recurse) {
                continue;
            }
            struct stat link {};
            if (::lstat(full.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                continue;  // a linked folder may lead back up: never followed
            }
            // The file system is case-sensitive here, so the sub-folder is
            // entered by its own name.
            Enumerate(listed, name + "/", true);
            // An entered folder goes on through the filters and can reach OnFile too. The added
            // '/' lets a suffix of "/" pick folders, while ".txt" does not match a folder named
            // "a.txt".
            lower += '/';
        }
        // The filter is matched against the folder part, not the file name: with "log", a file
        // entered through "Logs/" passes.
        if (!m_nameFilter.empty()) {
            // Sub-folders keep their case here, so both sides are compared
            // lower-cased.
            std::string filter = m_nameFilter;
            ToLower(filter);
            std::string path = subPath;
            ToLower(path);
            if (path.find(filter) == std::string::npos) {
                continue;
            }
        }
        // The name was lower-cased above but m_suffix is used as it stands, so it must be
        // lower-case already.
        if (!m_suffix.empty()) {
            if (lower.size() < m_suffix.size() ||
                lower.compare(lower.size() - m_suffix.size(), m_suffix.size(), m_suffix) != 0) {
                continue;
            }
        }
        FileEntry entry;
        entry.name = name;
        entry.folder = listed;
        // Keeps the low 32 bits: 4294967301 bytes gives 5.
        entry.size = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size) & 0xFFFFFFFFu);
        entry.lastWriteTime =
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + static_cast<int64_t>(info.st_mtim.tv_nsec) / 1000000;
        if (m_receiver != nullptr) {
            m_receiver->OnFile(entry);
        }
    }
    ::closedir(dir);
}

}  // namespace tavrelo
