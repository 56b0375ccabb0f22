/*
 * Keeps a numbered series of log files per day, named
 * <prefix>_<year>_<month>_<day>_<sequence>.log, and limits how many stay in the folder. The
 * constructor takes up the highest sequence already used today; the first Write opens the file.
 * From then on Write, holding m_lock, moves to the next number once a file has passed the size
 * limit, deletes old files and appends the line. Deleting takes files from the front of the
 * finder's listing, so it depends on FileCompareName putting the oldest first. CloseFile,
 * OpenNextFile and CleanUpOldFiles take no lock themselves and count on Write holding it.
 */
#include "FileStore.h"

#include "CriticalSectionLock.h"
#include "DateTime.h"
#include "FileHelpers.h"
#include "LogLevels.h"
#include "LogRecord.h"
#include "StringToInt.h"
#include "StringUtils.h"

namespace tavrelo {

namespace {

using LogFileFinder = FileFinder<FileStore::FileCompareName>;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Must stay equal to the start of the name that BuildFileName makes, or the constructor no longer
// finds today's files.
std::string TodayBaseName(const std::string& prefix)
{
    const DateTime now = GetLocalDateTime();
    return FormatString("%s_%d_%02d_%02d", prefix.c_str(), now.year, now.month, now.day);
}

}  // namespace

RESULT CreateFileStore(const std::string& prefix, const std::string& folder, uint64_t sizeLimit, ILogStore** out)
{
    if (out == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER);
    }
    *out = new FileStore(prefix, folder, sizeLimit);
    return LOG_RETURN(RESULT_OK);
}

FileStore::FileStore(const std::string& prefix, const std::string& folder, uint64_t sizeLimit)
    : m_prefix(prefix), m_folder(folder), m_sizeLimit(sizeLimit)
{
    // File names are appended directly to the folder, so it has to end with a separator.
    if (m_folder.empty() || (m_folder.back() != '\\' && m_folder.back() != '/')) {
        m_folder += '/';
    }
    // Continue today's series where an earlier run left it.
    const std::string base = TodayBaseName(m_prefix);
    LogFileFinder finder(m_folder);
    for (const FileEntry& entry : finder.Find(".log", false)) {
        if (!StartsWith(entry.name, base)) {
            continue;
        }
        std::string filePrefix;
        std::string date;
        int32_t sequence = 0;
        ParseFileName(entry.name, filePrefix, date, sequence);
        // The highest number wins, whatever the order of the listing. If that file is already over
        // the limit, OpenNextFile steps past it.
        if (sequence > m_sequence) {
            m_sequence = sequence;
        }
    }
}

FileStore::~FileStore()
{
    CloseFile();
}

int32_t FileStore::GetSequence()
{
    // Write changes the number under the same lock.
    CriticalSectionLock lock(m_lock);
    return m_sequence;
}

// The date is read at each call, so a file opened after midnight carries the new day while the
// sequence counts on. A file already open at midnight keeps its name until it is full.
std::string FileStore::BuildFileName() const
{
    const DateTime now = GetLocalDateTime();
    return m_folder +
           FormatString("%s_%d_%02d_%02d_%02d.log", m_prefix.c_str(), now.year, now.month, now.day, m_sequence);
}

void FileStore::CloseFile()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
        m_fileSize = 0;
    }
}

// Tries up to kOpenAttempts numbers, starting with the current one. On failure m_file stays null
// and m_sequence stays advanced, so the next Write goes on from there.
bool FileStore::OpenNextFile()
{
    CloseFile();
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const std::string name = BuildFileName();
        std::FILE* file = std::fopen(name.c_str(), "ab");
        if (file != nullptr) {
            // Where an append stream stands before its first write is not the same everywhere; the
            // seek makes ftello give the file's size.
            const long long size = std::fseek(file, 0, SEEK_END) == 0 ? static_cast<long long>(ftello(file)) : -1;
            // A file exactly at the limit is still accepted, matching Write, which moves on only
            // when the size is greater.
            if (size >= 0 && static_cast<uint64_t>(size) <= m_sizeLimit) {
                m_file = file;
                m_fileSize = static_cast<uint64_t>(size);
                return true;
            }
            std::fclose(file);
        }
        ++m_sequence;
    }
    return false;
}

// With 7 files and kept = 5 the first 2 are deleted. Only when there was such an excess are files
// dated after today deleted too; they sort as the newest and would otherwise keep their places
// after the clock was set back.
void FileStore::CleanUpOldFiles(size_t kept)
{
    LogFileFinder finder(m_folder);
    std::vector<FileEntry> series;
    for (const FileEntry& entry : finder.Find(".log", false)) {
        if (StartsWith(entry.name, m_prefix)) {
            series.push_back(entry);
        }
    }
    if (series.size() <= kept) {
        return;
    }
    const size_t excess = series.size() - kept;
    for (size_t i = 0; i < excess; ++i) {
        DeleteFileEntry(series[i]);
    }
    const DateTime now = GetLocalDateTime();
    const std::string today = FormatString("%d_%02d_%02d", now.year, now.month, now.day);
    for (size_t i = excess; i < series.size(); ++i) {
        std::string filePrefix;
        std::string date;
        int32_t sequence = 0;
        ParseFileName(series[i].name, filePrefix, date, sequence);
        // Comparing as text works because month and day are padded: "2024_10_01" is greater than
        // "2024_09_30".
        if (date > today) {
            DeleteFileEntry(series[i]);
        }
    }
}

// Seven columns separated by tabs. The time is that of writing, not the one passed to Write. A
// level without a label leaves its column empty, so the later columns keep their positions.
std::string FileStore::FormatLine(uint32_t level, const std::string& sourceFile, const std::string& function,
                                  uint32_t threadId, int32_t line, const std::string& message)
{
    std::string text = FormatString("%s\t%d\t", FormatLogTimestamp(0).c_str(), static_cast<int32_t>(threadId));
    text += LevelLabel(level);
    text += '\t';
    text += function;
    text += '\t';
    text += message;
    text += '\t';
    text += sourceFile;
    text += FormatString("\t%d\r\n", line);
    return text;
}

void FileStore::Write(uint32_t level, const std::string& sourceFile, const std::string& function, int64_t /*time*/,
                      uint32_t threadId, int32_t line, const std::string& message)
{
    // Held from the size test to the flush, so two threads can neither both change files nor mix
    // their lines.
    CriticalSectionLock lock(m_lock);
    // The limit is tested before a line is written, so a file ends with the
    // line that carried it past the limit.
    if (m_file != nullptr && m_fileSize > m_sizeLimit) {
        CloseFile();
        ++m_sequence;
        // Room for the next file is made before it opens: the listing then
        // has the descriptor the last file let go, also when it is the only
        // one free.
        CleanUpOldFiles(kFilesKept - 1);
        OpenNextFile();
    }
    if (m_file == nullptr) {
        OpenNextFile();
        // The file just opened is already in this listing, hence the full count here and one less
        // above, where the next file is still to come.
        CleanUpOldFiles(kFilesKept);
    }
    // Without a file the line is dropped; the next Write tries to open one again.
    if (m_file == nullptr) {
        return;
    }
    const std::string text = FormatLine(level, sourceFile, function, threadId, line, message);
    // Every line is on disk (in the system's hands) when Write returns. The
    // size is counted here rather than asked of the file at every line.
    m_fileSize += std::fwrite(text.data(), 1, text.size(), m_file);
    std::fflush(m_file);
}

// Searches for four underscores from the end, so the prefix may contain some itself:
// "my_app_2024_03_05_07.log" gives prefix "my_app" and date "2024_03_05", and "07.log" goes to
// StringToInt. A name with fewer than four leaves prefix and date empty and the sequence 0.
void FileStore::ParseFileName(const std::string& name, std::string& prefix, std::string& date, int32_t& sequence)
{
    prefix.clear();
    date.clear();
    sequence = 0;
    size_t cut = std::string::npos;
    size_t from = name.size();
    for (int found = 0; found < 4; ++found) {
        // At 0 there is nothing left to search, and from - 1 would wrap round to a search of the
        // whole name.
        if (from == 0) {
            return;
        }
        cut = name.rfind('_', from - 1);
        if (cut == std::string::npos) {
            return;
        }
        from = cut;
    }
    prefix = name.substr(0, cut);
    const std::string rest = name.substr(cut + 1);
    const size_t last = rest.rfind('_');
    date = rest.substr(0, last);
    sequence = StringToInt(rest.substr(last + 1));
}

// Orders by prefix, date and sequence. The sequence is compared as a number because "100" would
// sort before "99" as text. Names that can't be parsed have an empty prefix and come first.
bool FileStore::FileCompareName(const FileEntry& a, const FileEntry& b)
{
    std::string prefixA, dateA, prefixB, dateB;
    int32_t sequenceA = 0;
    int32_t sequenceB = 0;
    ParseFileName(a.name, prefixA, dateA, sequenceA);
    ParseFileName(b.name, prefixB, dateB, sequenceB);
    if (prefixA != prefixB) {
        return prefixA < prefixB;
    }
    if (dateA != dateB) {
        return dateA < dateB;
    }
    return static_cast<uint32_t>(sequenceA) < static_cast<uint32_t>(sequenceB);
}

}  // namespace tavrelo
