#pragma once

#include <cstdint>
#include <string>

namespace tavrelo {

// One file found by a listing. Its full path is folder + name (no separator
// is inserted).
struct FileEntry {
    std::string name;           // as the file system reports it
    std::string folder;         // the listed folder: folder argument + sub-path
    uint32_t size = 0;          // low 32 bits of the size
    int64_t lastWriteTime = 0;  // ms since 1970-01-01 UTC
};

// One sub-folder met by a listing.
struct DirectoryEntry {
    std::string name;
    std::string folder;
};

// Receiver of a listing; the records are valid only during the call.
class IFileEntry {
public:
    virtual void OnFile(const FileEntry& entry) = 0;
    virtual void OnDirectory(const DirectoryEntry& entry) = 0;

protected:
    ~IFileEntry() = default;
};

class BaseDirectory {
public:
    // receiver may be null; nameFilter and suffix may be empty.
    BaseDirectory(IFileEntry* receiver, const std::string& nameFilter, const std::string& suffix)
        : m_receiver(receiver), m_nameFilter(nameFilter), m_suffix(suffix)
    {
    }
    virtual ~BaseDirectory() = default;

    virtual void Enumerate(const std::string& folder, const std::string& subPath, bool recurse) = 0;

protected:
    IFileEntry* const m_receiver;
    const std::string m_nameFilter;
    const std::string m_suffix;
};

// Lists one folder (folder + subPath) synchronously on the calling thread.
// "." and ".." are skipped; every sub-folder goes to OnDirectory. A file is
// reported when its lower-cased name ends with the suffix (so only a suffix
// written in lower case matches; empty passes all) and, with a name filter,
// when the lower-cased filter occurs in the lower-cased subPath. A folder
// that cannot be listed reports nothing.
class Directory : public BaseDirectory {
public:
    using BaseDirectory::BaseDirectory;
    void Enumerate(const std::string& folder, const std::string& subPath, bool recurse) override;
};

}  // namespace tavrelo
