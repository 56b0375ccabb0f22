/*
 * Compares the open files the process has left with what a caller needs, and fails with a logged,
 * user-readable reason when they fall short.
 */
#include "OpenFileHeadroom.h"

#include "Logger.h"
#include "OpenFileLimit.h"

#include <cinttypes>

namespace tavrelo {
namespace vantorra {
namespace client {

RESULT OpenFileHeadroom::Check(uint64_t needed, const char* what)
{
    const uint64_t left = platform::OpenFilesLeft();
    // Exactly enough passes: 50 left for 50 needed is RESULT_OK, 49 is not.
    if (left >= needed) {
        return RESULT_OK;
    }
    return LOG_RETURN(RESULT_TOO_FEW_OPEN_FILES,
                      "Too few open files left for %s: %" PRIu64 " of %" PRIu64 " are free, %" PRIu64
                      " are needed. Raise the limit (ulimit -n) before starting the client.",
                      what, left, platform::OpenFileLimitNow(), needed);
}

std::string OpenFileHeadroom::LimitText()
{
    return std::to_string(platform::OpenFileLimitNow());
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
