#pragma once

#include <cstdint>
#include <string>

namespace tavrelo {

// Log levels are bit flags; the logger's level mask selects which are written.
constexpr uint32_t LOG_LEVEL_CONFIG = 1;
constexpr uint32_t LOG_LEVEL_INFORMATION = 2;
constexpr uint32_t LOG_LEVEL_WARNING = 4;
constexpr uint32_t LOG_LEVEL_SEVERE = 8;
constexpr uint32_t LOG_LEVEL_SPEW = 16;
constexpr uint32_t LOG_LEVEL_ALL = 0xFFFFFFFFu;

// The 15-character label of one exact level ("* Severe      *"); empty for
// any other value, combinations of bits included.
std::string LevelLabel(uint32_t level);

// Local time stamp "MM/DD/YYYY hh:mm:ss.mmm" of the log files and the crash
// log. seconds is a count since 1970-01-01 UTC; 0 means now (with ms).
std::string FormatLogTimestamp(int64_t seconds);

}  // namespace tavrelo

// Code outside namespace tavrelo (the widget shell, screen scraper) uses the
// levels unqualified too.
using tavrelo::LOG_LEVEL_ALL;
using tavrelo::LOG_LEVEL_CONFIG;
using tavrelo::LOG_LEVEL_INFORMATION;
using tavrelo::LOG_LEVEL_SEVERE;
using tavrelo::LOG_LEVEL_SPEW;
using tavrelo::LOG_LEVEL_WARNING;
