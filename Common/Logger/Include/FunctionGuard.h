#pragma once

#include "CrashLog.h"

#include <exception>
#include <stdexcept>

// The function guard: wrap a function body in
//     FUNCTION_GUARD_BEGIN
//     ...
//     FUNCTION_GUARD_END
// An exception that leaves the body appends one line to the crash log (the
// function, this file and the line of FUNCTION_GUARD_END) and is thrown on
// unchanged; the guard records, it never handles. Returning from inside the
// region is normal; the guard costs nothing while no exception passes.
#define FUNCTION_GUARD_BEGIN try {
#define FUNCTION_GUARD_END                                                                     \
    }                                                                                          \
    catch (const std::runtime_error& tavreloGuardError_)                                       \
    {                                                                                          \
        ::tavrelo::CrashLog::WriteRuntimeError(tavreloGuardError_.what(), __FILE__, __LINE__); \
        throw;                                                                                 \
    }                                                                                          \
    catch (const std::exception& tavreloGuardError_)                                           \
    {                                                                                          \
        ::tavrelo::CrashLog::WriteStdException(tavreloGuardError_.what(), __FILE__, __LINE__); \
        throw;                                                                                 \
    }                                                                                          \
    catch (...)                                                                                \
    {                                                                                          \
        ::tavrelo::CrashLog::WriteCrashDump(__PRETTY_FUNCTION__, __FILE__, __LINE__);          \
        throw;                                                                                 \
    }
