#pragma once

#include "ILogger.h"
#include "LogLevels.h"
#include "ResultCodes.h"

#include <cstdarg>
#include <cstdint>
#include <string>

// LOG_RETURN(result, "") is the usual way to trace a result without text.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wformat-zero-length"
#endif

namespace tavrelo {

// One log statement. The record decides in its constructor whether its level
// and verbosity pass the logger's filter, so a filtered-out statement never
// formats its message. Made on the stack of the logging thread by LOG_WRITE
// and LOG_RETURN; holds a reference to the logger for its short life.
class LogRecord {
public:
    // sourceFile and function must outlive the record (the macros pass
    // literals). function may be __PRETTY_FUNCTION__ or a qualified name; it
    // is written as the qualified name ("tavrelo::Logger::Log").
    LogRecord(uint32_t level, uint32_t verbosity, const char* sourceFile, int32_t line, const char* function);
    // Copies the two texts.
    LogRecord(uint32_t level, uint32_t verbosity, const std::string& sourceFile, int32_t line,
              const std::string& function);
    LogRecord(const LogRecord& other);
    LogRecord& operator=(const LogRecord&) = delete;
    ~LogRecord();

    bool IsEnabled() const { return m_enabled; }

    // Formats and writes the line when enabled. Never throws: a line that
    // cannot be formatted or written is dropped.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogV(const char* format, va_list args);

    // The RETURN trace: "RETURN Result: 0x<hex> - <text>", at Severe for a
    // negative result (record's verbosity) and at Spew with verbosity 3
    // otherwise. Returns the result unchanged.
    RESULT LogReturn(RESULT result, const char* format, ...) __attribute__((format(printf, 3, 4)));
    RESULT LogReturn(RESULT result);
    // The RETURN trace without text at a chosen level (verbosity 3 for Spew);
    // the data store logs its expected misses at LOG_LEVEL_SPEW this way.
    RESULT LogReturnAtLevel(RESULT result, uint32_t level);

    uint32_t GetLevel() const { return m_level; }

private:
    RESULT WriteReturn(RESULT result, uint32_t level, uint32_t verbosity, const char* format, va_list* args);
    void Write(uint32_t level, const std::string& message);
    const char* SourceFile() const { return m_file != nullptr ? m_file : m_ownFile.c_str(); }
    const char* Function() const { return m_function != nullptr ? m_function : m_ownFunction.c_str(); }

    ILogger* m_logger = nullptr;
    const char* m_file = nullptr;
    int32_t m_line = 0;
    uint32_t m_verbosity = 0;
    uint32_t m_level = 0;
    const char* m_function = nullptr;
    bool m_enabled = false;
    std::string m_ownFile;  // set only by the std::string constructor
    std::string m_ownFunction;
};

// "void tavrelo::Foo::Bar(int) const" -> "tavrelo::Foo::Bar"; a name that is
// already qualified comes back unchanged.
std::string QualifiedFunctionName(const char* prettyFunction);

}  // namespace tavrelo

// LOG_WRITE(level, verbosity, format, ...): one line when level and verbosity
// pass the logger's filter. The arguments are evaluated only then.
#define LOG_WRITE(level, verbosity, format, ...)                                                               \
    do {                                                                                                       \
        ::tavrelo::LogRecord tavreloLogRecord_((level), (verbosity), __FILE__, __LINE__, __PRETTY_FUNCTION__); \
        if (tavreloLogRecord_.IsEnabled()) {                                                                   \
            tavreloLogRecord_.Log((format), ##__VA_ARGS__);                                                    \
        }                                                                                                      \
    } while (0)

// LOG_RETURN(result [, format, ...]): the RETURN trace; evaluates to result,
// so a function ends with `return LOG_RETURN(RESULT_FAIL, "Not initialized.");`
#define LOG_RETURN(result, ...)                                                                    \
    (::tavrelo::LogRecord(::tavrelo::LOG_LEVEL_SEVERE, 0, __FILE__, __LINE__, __PRETTY_FUNCTION__) \
         .LogReturn((result), ##__VA_ARGS__))

// LOG_RETURN_AT_LEVEL(result, level): the RETURN trace without text at a
// chosen level (expected misses at LOG_LEVEL_SPEW).
#define LOG_RETURN_AT_LEVEL(result, level)                                                         \
    (::tavrelo::LogRecord(::tavrelo::LOG_LEVEL_SEVERE, 0, __FILE__, __LINE__, __PRETTY_FUNCTION__) \
         .LogReturnAtLevel((result), (level)))
