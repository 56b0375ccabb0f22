/*
 * Records exceptions as single text lines in CrashLog.txt, opening and closing the file for every
 * line so that no handle stays open between calls. The three Write functions are noexcept and
 * swallow every failure, because they run while another exception is being handled. The two plain
 * exception lines go through Format; the crash dump line is built by CrashDumpLine with the log
 * files' time stamp and the qualified function name.
 */
#include "CrashLog.h"

#include "FileHelpers.h"
#include "LogLevels.h"
#include "LogRecord.h"
#include "NativeThread.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

namespace tavrelo {

namespace {

// The time text of the standard-exception lines: month/day/two-digit year
// and hh:mm:ss, whatever locale the process runs in.
std::string TimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The zeroed buffer makes the result an empty string when the local time can't be had.
    char buffer[511] = {0};
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(buffer, sizeof(buffer), "%m/%d/%y %H:%M:%S", &local);
    }
    return buffer;
}

// Appends one line with a single write; false when it could not be written.
bool AppendLine(const std::string& line)
{
    const std::string path = CrashLog::GetPath();
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose writes out what stdio still buffers, so a full disk may show only here; both results
    // have to be good.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

// The format must take three strings and then an int, in that order. Returns an empty string when
// it can't be formatted.
std::string Format(const char* format, const char* a, const char* b, const char* c, int line)
{
    const int n = std::snprintf(nullptr, 0, format, a, b, c, line);
    if (n < 0) {
        return std::string();
    }
    // The first snprintf only measures. A text of 10 characters gets 11 bytes, since the second
    // call also writes a terminator, and is then cut back to 10.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), format, a, b, c, line);
    out.resize(static_cast<size_t>(n));
    return out;
}

const char* OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

}  // namespace

std::string CrashLog::GetPath()
{
    return BuildDataFolderPath("", "", "", true, false) + "/CrashLog.txt";
}

void CrashLog::WriteRuntimeError(const char* what, const char* sourceFile, int line) noexcept
{
    try {
        AppendLine(Format("%s: Std runtime error: %s, File: %s Line#:%d\r\n", TimeText().c_str(), OrEmpty(what),
                          OrEmpty(sourceFile), line));
    } catch (...) {
    }
}

void CrashLog::WriteStdException(const char* what, const char* sourceFile, int line) noexcept
{
    try {
        AppendLine(Format("%s: Std Exception: %s, File: %s Line#:%d\r\n", TimeText().c_str(), OrEmpty(what),
                          OrEmpty(sourceFile), line));
    } catch (...) {
    }
}

// Unlike Format it throws when formatting fails, which sends WriteCrashDump to its second attempt.
std::string CrashLog::CrashDumpLine(const char* function, const char* message, const char* sourceFile, int line)
{
    // The id is narrowed to a signed 32-bit value, as in the log files, so 0xFFFFFFFF appears as
    // -1 in both.
    const long threadId = static_cast<long>(static_cast<int32_t>(platform::GetCurrentThreadId()));
    const char* format = "%s\t%ld\tCRASH DUMP\t%s\t%s\t%s\t%d\r\n";
    const std::string stamp = FormatLogTimestamp(0);
    const std::string name = QualifiedFunctionName(function);
    const int n = std::snprintf(nullptr, 0, format, stamp.c_str(), threadId, name.c_str(), OrEmpty(message),
                                OrEmpty(sourceFile), line);
    if (n < 0) {
        throw std::runtime_error("format");
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&text[0], text.size(), format, stamp.c_str(), threadId, name.c_str(), OrEmpty(message),
                  OrEmpty(sourceFile), line);
    text.resize(static_cast<size_t>(n));
    return text;
}

void CrashLog::WriteCrashDump(const char* function, const char* sourceFile, int line) noexcept
{
    try {
        if (AppendLine(CrashDumpLine(function, "CATCH", sourceFile, line))) {
            return;
        }
    } catch (...) {
    }
    // The line could not be made or written: once more with the fixed
    // fallback text. Nothing here may replace the exception being recorded.
    try {
        AppendLine(CrashDumpLine(function, "<bad user message - please check the caller>", sourceFile, line));
    } catch (...) {
    }
}

}  // namespace tavrelo
