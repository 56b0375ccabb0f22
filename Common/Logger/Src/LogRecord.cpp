/*
 * Carries one log statement from the filter to the logger. The constructor takes a logger
 * reference and stores the filter's answer; Log and LogV go by that answer, while the RETURN
 * traces ask again, because their level depends on the result. Whatever passes is formatted and
 * handed on by Write, the one place that calls the logger's Log.
 */
#include "LogRecord.h"

#include "DateTime.h"
#include "NativeThread.h"
#include "StringUtils.h"

#include <cstdio>
#include <cstring>

namespace tavrelo {

namespace {

// Without a logger the answer is false, and this is what lets Write use m_logger unchecked.
bool AskLogger(ILogger* logger, uint32_t level, uint32_t verbosity)
{
    bool enabled = false;
    if (logger != nullptr) {
        logger->ShouldLog(level, verbosity, &enabled);
    }
    return enabled;
}

}  // namespace

std::string QualifiedFunctionName(const char* prettyFunction)
{
    if (prettyFunction == nullptr) {
        return std::string();
    }
    std::string text(prettyFunction);
    // GCC appends the template arguments as " [with T = int]"; they go first, since they may hold
    // brackets and blanks of their own.
    const size_t with = text.find(" [with ");
    if (with != std::string::npos) {
        text.erase(with);
    }
    // Find the '(' that opens the parameter list: the first one outside
    // template arguments, skipping the parentheses of "operator()".
    size_t open = std::string::npos;
    // Counts open template brackets: in "void A<void (int)>::B(int)" the first '(' is at depth 1
    // and is passed over, the second is taken.
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            if (i >= 8 && text.compare(i - 8, 8, "operator") == 0) {
                continue;  // operator<, operator<<, operator<=
            }
            ++depth;
        } else if (c == '>') {
            if (i >= 1 && text[i - 1] == '-') {
                continue;  // operator->
            }
            if (depth > 0) {
                --depth;
            }
        } else if (c == '(' && depth == 0) {
            if (i >= 8 && text.compare(i - 8, 8, "operator") == 0 && i + 1 < text.size() && text[i + 1] == ')') {
                ++i;  // operator()
                continue;
            }
            open = i;
            break;
        }
    }
    if (open == std::string::npos) {
        return text;
    }
    // The name starts after the last blank outside template arguments.
    size_t start = 0;
    depth = 0;
    // Walking backwards, '>' opens a bracket and '<' closes it. In "void Foo<int, char>::Bar()"
    // the blank after the comma is at depth 1, so the name starts after "void ". A constructor has
    // no return type and keeps start at 0.
    for (size_t i = open; i-- > 0;) {
        const char c = text[i];
        if (c == '>') {
            ++depth;
        } else if (c == '<') {
            if (depth > 0) {
                --depth;
            }
        } else if (c == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    return text.substr(start, open - start);
}

// Null texts become "", because a null m_file or m_function tells the accessors to use the
// record's own strings.
LogRecord::LogRecord(uint32_t level, uint32_t verbosity, const char* sourceFile, int32_t line, const char* function)
    : m_file(sourceFile != nullptr ? sourceFile : ""), m_line(line), m_verbosity(verbosity), m_level(level),
      m_function(function != nullptr ? function : "")
{
    GetLogger(&m_logger);
    m_enabled = AskLogger(m_logger, m_level, m_verbosity);
}

LogRecord::LogRecord(uint32_t level, uint32_t verbosity, const std::string& sourceFile, int32_t line,
                     const std::string& function)
    : m_line(line), m_verbosity(verbosity), m_level(level), m_ownFile(sourceFile), m_ownFunction(function)
{
    // This reference is given back by the destructor.
    GetLogger(&m_logger);
    m_enabled = AskLogger(m_logger, m_level, m_verbosity);
}

LogRecord::LogRecord(const LogRecord& other)
    : m_logger(other.m_logger), m_file(other.m_file), m_line(other.m_line), m_verbosity(other.m_verbosity),
      m_level(other.m_level), m_function(other.m_function), m_enabled(other.m_enabled), m_ownFile(other.m_ownFile),
      m_ownFunction(other.m_ownFunction)
{
    // Each record releases one reference when it dies, so the copy needs its own. The filter's
    // answer is copied, not asked for again.
    if (m_logger != nullptr) {
        m_logger->AddRef();
    }
}

LogRecord::~LogRecord()
{
    if (m_logger != nullptr) {
        m_logger->Release();
    }
}

// Needs a logger, which an enabled record has. The function name is shortened only here, so
// filtered statements don't pay for it.
void LogRecord::Write(uint32_t level, const std::string& message)
{
    m_logger->Log(level, SourceFile(), QualifiedFunctionName(Function()), GetLocalTimeMs(),
                  platform::GetCurrentThreadId(), m_line, message);
}

void LogRecord::Log(const char* format, ...)
{
    if (!m_enabled) {
        return;
    }
    va_list args;
    va_start(args, format);
    // LogV lets no exception out, so va_end is always reached.
    LogV(format, args);
    va_end(args);
}

void LogRecord::LogV(const char* format, va_list args)
{
    if (!m_enabled || m_logger == nullptr) {
        return;
    }
    // A log statement never disturbs its caller.
    try {
        Write(m_level, format != nullptr ? FormatStringV(format, args) : std::string());
    } catch (...) {
    }
}

// The level now tested may differ from the constructor's, so both m_level and m_enabled are
// replaced. A result of -1 is written as "RETURN Result: 0xffffffff - ", followed by the text if
// there is one.
RESULT LogRecord::WriteReturn(RESULT result, uint32_t level, uint32_t verbosity, const char* format, va_list* args)
{
    m_level = level;
    m_enabled = AskLogger(m_logger, level, verbosity);
    if (!m_enabled) {
        return result;
    }
    std::string message = FormatString("RETURN Result: 0x%x - ", static_cast<uint32_t>(result));
    if (format != nullptr && args != nullptr) {
        message += FormatStringV(format, *args);
    }
    Write(level, message);
    return result;
}

RESULT LogRecord::LogReturn(RESULT result, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // A result of 0 goes out at Spew with verbosity 3, and -1 at Severe with the record's own
    // verbosity.
    const uint32_t level = result < 0 ? LOG_LEVEL_SEVERE : LOG_LEVEL_SPEW;
    const uint32_t verbosity = result < 0 ? m_verbosity : 3;
    try {
        WriteReturn(result, level, verbosity, format, &args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return result;
}

RESULT LogRecord::LogReturn(RESULT result)
{
    const uint32_t level = result < 0 ? LOG_LEVEL_SEVERE : LOG_LEVEL_SPEW;
    const uint32_t verbosity = result < 0 ? m_verbosity : 3;
    return WriteReturn(result, level, verbosity, nullptr, nullptr);
}

// The sign of the result plays no part here: the given level is used even for a negative one.
RESULT LogRecord::LogReturnAtLevel(RESULT result, uint32_t level)
{
    const uint32_t verbosity = level == LOG_LEVEL_SPEW ? 3 : m_verbosity;
    return WriteReturn(result, level, verbosity, nullptr, nullptr);
}

}  // namespace tavrelo
