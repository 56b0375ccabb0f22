/*
 * Reads the system clock as milliseconds since 1970 and splits such values into calendar fields.
 * Local time is UTC plus the zone's offset at that instant, so MsToDateTime breaks it down with
 * gmtime_r and no second zone shift.
 */
#include "DateTime.h"

#include <ctime>
#include <limits>

namespace tavrelo {

namespace {

constexpr int64_t kEpochMs = 11644473600000LL;

struct Now {
    int64_t utcMs;
    int64_t offsetMs;  // local minus UTC at this instant
};

Now ReadNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Rounded to the nearest millisecond.
    int64_t ms = int64_t(ts.tv_sec) * 1000 + (ts.tv_nsec + 500000) / 1000000;
    time_t seconds = ts.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    return Now{ms, int64_t(local.tm_gmtoff) * 1000};
}

}  // namespace

int64_t GetEpochMs()
{
    return kEpochMs;
}

uint64_t GetSystemTimeMs()
{
    return static_cast<uint64_t>(ReadNow().utcMs);
}

int64_t GetLocalTimeMs()
{
    const Now now = ReadNow();
    return now.utcMs + now.offsetMs;
}

DateTime GetLocalDateTime()
{
    return MsToDateTime(GetLocalTimeMs());
}

// A value out of range, or one that gmtime_r rejects, gives a default DateTime.
DateTime MsToDateTime(int64_t ms)
{
    DateTime out;
    // The range of the system's file time: 1601-01-01 up to 2^63 units of
    // 100 ns from then.
    constexpr int64_t maxMs = std::numeric_limits<int64_t>::max() / 10000 - kEpochMs;
    if (ms < -kEpochMs || ms > maxMs) {
        return out;
    }
    int64_t seconds = ms / 1000;
    int64_t milli = ms % 1000;
    // Division truncates toward zero, so a negative remainder borrows a second: -1 ms becomes
    // second -1 and 999 ms, which is 23:59:59.999 on 1969-12-31.
    if (milli < 0) {
        milli += 1000;
        --seconds;
    }
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) {
        return out;
    }
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.millisecond = static_cast<int32_t>(milli);
    return out;
}

}  // namespace tavrelo
