/*
 * Parses a leading decimal number, ignoring what follows it, so "12ab" gives 12; no digits gives
 * 0.
 */
#include "StringToInt.h"

#include <cctype>

namespace tavrelo {

int32_t StringToInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t value = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // The limit is the unsigned 32-bit range, so "4294967295" is accepted and becomes -1,
        // while "4294967296" gives 0.
        if (value > 0xFFFFFFFFull) {
            return 0;
        }
        ++i;
        ++digits;
    }
    if (digits == 0) {
        return 0;
    }
    uint32_t result = static_cast<uint32_t>(value);
    if (negative) {
        // Unsigned negation wraps without undefined behaviour.
        result = 0u - result;
    }
    return static_cast<int32_t>(result);
}

}  // namespace tavrelo
