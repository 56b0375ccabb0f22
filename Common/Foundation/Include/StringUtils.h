#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {

// Characters the format produces; 0 when it cannot be measured.
int GetFormattedLength(const char* format, va_list args);
// printf-style formatting; never throws, yields "" on any failure.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

// Left to right; text inserted by a replacement is not searched again.
std::string ReplaceAll(const std::string& text, const std::string& search, const std::string& replacement);
// As the standard line reader with that delimiter: "a,,b," gives a, "", b.
std::vector<std::string> SplitString(const std::string& text, char delimiter);

// std::wstring holds UTF-16 code units (one unit per element). A unit above
// 0xFFFF is taken as a code point of its own.
// Strict (not lenient) conversion returns false at a lone surrogate; out then
// holds the text before it.
bool Utf16ToUtf8(const std::wstring& text, std::string& out, bool lenient = false);
bool Utf8ToUtf16(const std::string& text, std::wstring& out);

void StringToUpper(const std::string& input, std::string& output);
void ToLower(std::string& text);

// Two upper-case hexadecimal digits.
std::string ByteToHex(uint8_t byte);
// "_V<version>[A<addr 8 hex>][B<value 8 hex>][P<port 4 hex>][L]"; returns 0.
int32_t BuildVersionSuffix(int32_t version, uint32_t address, uint32_t second, uint16_t port, bool flag,
                           std::string& out);

}  // namespace tavrelo
