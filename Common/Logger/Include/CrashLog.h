#pragma once

#include <string>

namespace tavrelo {

// The crash log: "CrashLog.txt" in the data folder's "Tavrelo" folder (see
// BuildDataFolderPath), one line appended per guarded function that an
// exception passes. Append-only; every handler opens, writes one line with
// one call and closes, taking no lock. The writers never throw, so the
// exception being recorded is never replaced by a failure of the log itself.
class CrashLog {
public:
    static std::string GetPath();

    // "<%c time>: Std runtime error: <what>, File: <file> Line#:<line>\r\n"
    static void WriteRuntimeError(const char* what, const char* sourceFile, int line) noexcept;
    // "<%c time>: Std Exception: <what>, File: <file> Line#:<line>\r\n"
    static void WriteStdException(const char* what, const char* sourceFile, int line) noexcept;
    // "<stamp>\t<thread>\tCRASH DUMP\t<function>\tCATCH\t<file>\t<line>\r\n"
    static void WriteCrashDump(const char* function, const char* sourceFile, int line) noexcept;
    // One CRASH DUMP line with the qualified name of the function (given as
    // __PRETTY_FUNCTION__) and the message, "CATCH" or the fallback text.
    static std::string CrashDumpLine(const char* function, const char* message, const char* sourceFile, int line);
};

}  // namespace tavrelo
