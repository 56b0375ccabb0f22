#pragma once

#include <cstdint>

namespace tavrelo {

// A broken-down wall-clock time.
struct DateTime {
    int32_t year = 1970;
    int32_t month = 1;  // 1-12
    int32_t day = 1;    // 1-31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};

// UTC milliseconds since 1970-01-01, for time-outs and idle tests.
uint64_t GetSystemTimeMs();
// Local wall-clock milliseconds, counted as if the local time were UTC; for
// log time stamps.
int64_t GetLocalTimeMs();
DateTime GetLocalDateTime();
// The wall-clock time of a millisecond count, without zone conversion;
// 1970-01-01 00:00:00.000 when the count cannot be converted.
DateTime MsToDateTime(int64_t ms);
// 1970-01-01 in milliseconds since 1601-01-01: 11644473600000.
int64_t GetEpochMs();

}  // namespace tavrelo
