/*
 * Supplies the level and time texts of a log line; both functions keep no state and return an
 * empty string for what they can't express.
 */
#include "LogLevels.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tavrelo {

std::string LevelLabel(uint32_t level)
{
    switch (level) {
    case LOG_LEVEL_CONFIG:
        return "* Config      *";
    case LOG_LEVEL_INFORMATION:
        return "* Information *";
    case LOG_LEVEL_WARNING:
        return "* Warning     *";
    case LOG_LEVEL_SEVERE:
        return "* Severe      *";
    case LOG_LEVEL_SPEW:
        return "* Spew        *";
    case LOG_LEVEL_ALL:
        return "* All         *";
    default:
        return std::string();
    }
}

std::string FormatLogTimestamp(int64_t seconds)
{
    int64_t ms = 0;
    // As 0 stands for now, the epoch itself can't be formatted, and a time passed in always shows
    // ".000".
    if (seconds == 0) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        // 1,700,000,000,123 ms splits into 1,700,000,000 seconds and 123 ms.
        seconds = nowMs / 1000;
        ms = nowMs % 1000;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r fills the caller's own struct, so threads logging at once don't share a buffer.
    if (localtime_r(&t, &local) == nullptr) {
        return std::string();
    }
    char buffer[64];
    const int n =
        std::snprintf(buffer, sizeof(buffer), "%02d/%02d/%04d %02d:%02d:%02d.%03d", local.tm_mon + 1, local.tm_mday,
                      local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
    if (n < 0) {
        return std::string();
    }
    // snprintf returns the length it wanted, which may exceed the buffer; at most 63 characters
    // are taken.
    return std::string(buffer, static_cast<size_t>(n) < sizeof(buffer) ? static_cast<size_t>(n) : sizeof(buffer) - 1);
}

}  // namespace tavrelo
