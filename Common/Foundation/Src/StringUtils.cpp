/*
 * String helpers: printf-style formatting, replacing and splitting, conversion between UTF-8 and
 * UTF-16, case changes and hexadecimal output. They are free functions that keep no state between
 * calls. Formatting measures first and then writes, while both Unicode conversions work one code
 * point at a time.
 */
#include "StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace tavrelo {

int GetFormattedLength(const char* format, va_list args)
{
    if (format == nullptr) {
        return 0;
    }
    va_list copy;
    // Measuring consumes an argument list, so it works on a copy and the caller can still use args
    // for the real write.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return length > 0 ? length : 0;
}

// Returns an empty string on failure, which looks the same as a format that produces no text.
std::string FormatStringV(const char* format, va_list args)
{
    std::string result;
    // Used inside the handlers that log exceptions, so nothing may escape.
    try {
        const int length = GetFormattedLength(format, args);
        if (length <= 0) {
            return result;
        }
        std::string text(static_cast<size_t>(length), '\0');
        va_list copy;
        va_copy(copy, args);
        // The extra 1 is for the terminator, which lands on the string's own terminating zero.
        const int written = std::vsnprintf(&text[0], text.size() + 1, format, copy);
        va_end(copy);
        if (written == length) {
            result.swap(text);
        }
    } catch (...) {
    }
    return result;
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = FormatStringV(format, args);
    va_end(args);
    return result;
}

std::string ReplaceAll(const std::string& text, const std::string& search, const std::string& replacement)
{
    std::string result = text;
    if (search.empty() || search == replacement) {
        return result;
    }
    size_t pos = 0;
    while ((pos = result.find(search, pos)) != std::string::npos) {
        result.replace(pos, search.size(), replacement);
        // Continues after the inserted text, so replacing "a" with "aa" ends instead of matching
        // its own output again.
        pos += replacement.size();
    }
    return result;
}

// Empty pieces in the middle are kept but one after a final delimiter is not: "a,,b" gives three
// pieces, "a,b," gives two, and empty text gives none.
std::vector<std::string> SplitString(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, delimiter)) {
        pieces.push_back(piece);
    }
    return pieces;
}

namespace {

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// Surrogate values are not rejected here; callers must decide about them.
void AppendUtf8(uint32_t cp, std::string& out)
{
    if (cp <= 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp <= 0x7FF) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHigh(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

// On a false return, out holds the part converted so far.
bool Utf16ToUtf8(const std::wstring& text, std::string& out, bool lenient)
{
    out.clear();
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t unit = static_cast<uint32_t>(text[i]);
        if (IsHigh(unit) && i + 1 < n) {
            const uint32_t next = static_cast<uint32_t>(text[i + 1]);
            if (IsLow(next)) {
                // Each half carries ten bits: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 =
                // 0x1F600.
                AppendUtf8(((unit - 0xD800) << 10) + (next - 0xDC00) + 0x10000, out);
                ++i;
                continue;
            }
            if (!lenient) {
                return false;
            }
            // Lenient mode keeps the lone half as a three-byte sequence, which Utf8ToUtf16 drops
            // on the way back.
            AppendUtf8(unit, out);
        } else if (IsLow(unit) && !lenient) {
            return false;
        } else if (unit > 0x10FFFF) {
            // Not a code point (a wide string from elsewhere); four UTF-8
            // bytes cannot hold it.
            if (!lenient) {
                return false;
            }
            AppendUtf8(0xFFFD, out);
        } else {
            AppendUtf8(unit, out);
        }
    }
    return true;
}

bool Utf8ToUtf16(const std::string& text, std::wstring& out)
{
    out.clear();
    // Conversion stops at the first zero byte; without one, find returns npos and the size is
    // taken.
    const size_t end = std::min(text.find('\0'), text.size());
    uint32_t value = 0;
    for (size_t i = 0; i < end; ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (b <= 0x7F) {
            value = b;
        } else if (b <= 0xBF) {
            value = (value << 6) | (b & 0x3F);
        } else if (b <= 0xDF) {
            value = b & 0x1F;
        } else if (b <= 0xEF) {
            value = b & 0x0F;
        } else {
            value = b & 0x07;
        }
        // A value is written only once no continuation byte follows, so the bits of a sequence
        // gather in value over several passes.
        const bool nextContinues = i + 1 < end && (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80;
        if (nextContinues || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            continue;
        }
        if (value < 0x10000) {
            out += static_cast<wchar_t>(value);
        } else {
            // 0xD7C0 is 0xD800 less 0x40, which removes the 0x10000 offset in the same step:
            // 0x1F600 gives 0x7D + 0xD7C0 = 0xD83D, then 0xDE00.
            out += static_cast<wchar_t>((value >> 10) + 0xD7C0);
            out += static_cast<wchar_t>((value & 0x3FF) | 0xDC00);
        }
    }
    return true;
}

void StringToUpper(const std::string& input, std::string& output)
{
    output = input;
    for (char& c : output) {
        // The cast matters because toupper is undefined for negative char values. Bytes are
        // changed one at a time, so the string keeps its length.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
}

void ToLower(std::string& text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
}

std::string ByteToHex(uint8_t byte)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[byte >> 4], digits[byte & 0x0F]};
}

namespace {

// Writes exactly two digits per byte, high byte first, keeping leading zeros.
void AppendHex(uint64_t value, int bytes, std::string& out)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out += ByteToHex(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

// Zero fields are left out, and a letter marks each one present. Version 3 with address
// 0x7F000001, second 0, port 80 and the flag set gives _V3A7F000001P0050L. The return value is
// always 0.
int32_t BuildVersionSuffix(int32_t version, uint32_t address, uint32_t second, uint16_t port, bool flag,
                           std::string& out)
{
    out = "_V" + std::to_string(version);
    if (address != 0) {
        out += 'A';
        AppendHex(address, 4, out);
    }
    if (second != 0) {
        out += 'B';
        AppendHex(second, 4, out);
    }
    if (port != 0) {
        out += 'P';
        AppendHex(port, 2, out);
    }
    if (flag) {
        out += 'L';
    }
    return 0;
}

}  // namespace tavrelo
