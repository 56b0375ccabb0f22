#pragma once

// Foundation logs through the logger when it is part of the build.
#if __has_include("LogRecord.h")
#include "LogRecord.h"
#endif

#if defined(LOG_WRITE)
#define FOUNDATION_LOG(level, verbosity, ...) LOG_WRITE(level, verbosity, __VA_ARGS__)
#else
#define FOUNDATION_LOG(level, verbosity, ...) ((void)0)
#endif
