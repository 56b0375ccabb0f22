/*
 * Forwards log calls to one process-wide sink, held in an atomic so that it can be changed while
 * other threads log.
 */
#include "FoundationLogSink.h"

#include <atomic>

namespace tavrelo {

namespace {
std::atomic<FoundationLogSink> g_sink{nullptr};
}

void SetFoundationLogSink(FoundationLogSink sink)
{
    g_sink.store(sink);
}

void FoundationLog(uint32_t level, uint32_t verbosity, const char* file, int32_t line, const char* function,
                   const char* format, ...)
{
    // Loaded once, so the pointer tested is the pointer called.
    FoundationLogSink sink = g_sink.load();
    if (sink == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    sink(level, verbosity, file, line, function, format, args);
    va_end(args);
}

}  // namespace tavrelo
