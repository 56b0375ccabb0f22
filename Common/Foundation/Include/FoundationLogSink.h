#pragma once

#include <cstdarg>
#include <cstdint>

namespace tavrelo {

// Foundation sits below the logger, so its few log lines go through this
// hook; the logger installs itself here when it is created. Before that (or
// in a program without a logger) the lines are dropped.
using FoundationLogSink = void (*)(uint32_t level, uint32_t verbosity, const char* file, int32_t line,
                                   const char* function, const char* format, va_list args);

void SetFoundationLogSink(FoundationLogSink sink);

void FoundationLog(uint32_t level, uint32_t verbosity, const char* file, int32_t line, const char* function,
                   const char* format, ...) __attribute__((format(printf, 6, 7)));

// The logger's level bits, for Foundation's own lines.
constexpr uint32_t FOUNDATION_LOG_WARNING = 4;
constexpr uint32_t FOUNDATION_LOG_SEVERE = 8;

}  // namespace tavrelo
