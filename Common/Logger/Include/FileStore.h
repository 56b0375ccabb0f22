#pragma once

#include "CriticalSection.h"
#include "Directory.h"
#include "ILogStore.h"
#include "IRefCountImpl.h"
#include "LogLevels.h"
#include "ResultCodes.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {

// Lists the files of one folder that end in a suffix, sorted by Compare;
// entries that compare equal stay in the order they were found.
template <bool (*Compare)(const FileEntry&, const FileEntry&)>
class FileFinder : public IFileEntry {
public:
    explicit FileFinder(const std::string& folder) : m_folder(folder) {}

    // Lists the folder again; returns the sorted entries.
    const std::multiset<FileEntry, bool (*)(const FileEntry&, const FileEntry&)>& Find(const std::string& suffix,
                                                                                       bool recurse)
    {
        m_found.clear();
        Directory directory(this, std::string(), suffix);
        directory.Enumerate(m_folder, "/", recurse);
        return m_found;
    }

    void OnFile(const FileEntry& entry) override { m_found.insert(entry); }
    void OnDirectory(const DirectoryEntry&) override {}

private:
    std::multiset<FileEntry, bool (*)(const FileEntry&, const FileEntry&)> m_found{Compare};
    std::string m_folder;
};

// The rolling log files: every line is appended to
// <folder><prefix>_<year>_<MM>_<DD>_<NN>.log; a file that has grown past the
// size limit is closed before the next line and the sequence NN moves on;
// only the seven newest files of the series are kept.
class FileStore : public ILogStore, public IRefCountImpl {
public:
    static constexpr size_t kFilesKept = 7;
    static constexpr int kOpenAttempts = 5;

    FileStore(const std::string& prefix, const std::string& folder, uint64_t sizeLimit);
    ~FileStore() override;

    void Write(uint32_t level, const std::string& sourceFile, const std::string& function, int64_t time,
               uint32_t threadId, int32_t line, const std::string& message) override;

    // "<stamp>\t<thread>\t<label>\t<function>\t<message>\t<file>\t<line>\r\n"
    static std::string FormatLine(uint32_t level, const std::string& sourceFile, const std::string& function,
                                  uint32_t threadId, int32_t line, const std::string& message);
    // True when a sorts before b: by prefix, then date, then sequence.
    static bool FileCompareName(const FileEntry& a, const FileEntry& b);
    // "zephraneClient_2016_12_02_03.log" -> "zephraneClient", "2016_12_02", 3;
    // names with fewer than four '_' give "", "", 0.
    static void ParseFileName(const std::string& name, std::string& prefix, std::string& date, int32_t& sequence);

    std::string BuildFileName() const;
    const std::string& GetFolder() const { return m_folder; }
    int32_t GetSequence();

private:
    bool OpenNextFile();
    // Deletes the oldest files of the series but `kept`, and any dated
    // after today once the series is full.
    void CleanUpOldFiles(size_t kept);
    void CloseFile();

    int32_t m_sequence = 0;
    std::string m_prefix;
    std::string m_folder;
    uint64_t m_sizeLimit;
    std::FILE* m_file = nullptr;
    uint64_t m_fileSize = 0;
    CriticalSection m_lock;
};

// Makes a store (no file is opened yet, the folder is not checked); the
// caller owns the one reference. Returns RESULT_OK.
RESULT CreateFileStore(const std::string& prefix, const std::string& folder, uint64_t sizeLimit, ILogStore** out);

}  // namespace tavrelo
