#pragma once

#include <cstdint>
#include <string>

namespace tavrelo {

// Reads a decimal number from the start of the text as a stream extracts an
// unsigned 32-bit value: leading white space skipped, an optional sign,
// digits up to the first other character; a minus sign negates. 0 when no
// number can be read or it does not fit in 32 bits. ("42abc" -> 42, " 7" -> 7,
// "-5" -> -5, "abc" -> 0)
int32_t StringToInt(const std::string& text);

}  // namespace tavrelo
