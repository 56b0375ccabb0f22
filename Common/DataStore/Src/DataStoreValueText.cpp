/*
 * Turns typed values into their stored text, reads them back, and checks whether a text suits a
 * type given by name. Integers are written with std::to_string and floating-point values through a
 * classic-locale stream. Reading is lenient: TextToValue returns nothing, so a bad number and a
 * real "0" look the same to its caller. TextFitsType is the strict counterpart, and its table
 * sends each type name to a checker that looks at the whole text.
 */
#include "DataStoreValueText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <utility>

namespace tavrelo {

namespace {

// Streams use the classic locale so a process locale set by the UI can never
// change the stored form ("1.5", not "1,5").
template <typename T>
std::string StreamText(T value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    // The default stream precision of six significant digits applies, so 1234567.0 is stored as
    // "1.23457e+06" and reads back as 1234570.
    stream << value;
    return stream.str();
}

// Formatted extraction: leading white space skipped, stops at the first
// character that cannot continue the number; a failure (no number, out of
// range) yields 0.
template <typename T>
T StreamValue(const std::string& text)
{
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    T value{};
    // A failed extraction may still have written to value: "70000" read as uint16_t leaves 65535
    // there. Returning a fresh T{} makes the result 0 instead. "12abc" does not fail and gives 12.
    if (!(stream >> value)) {
        return T{};
    }
    return value;
}

// atoi semantics without its undefined overflow: the same digits, then cut to
// 8 bits by the caller.
uint8_t AtoiLow8(const std::string& text)
{
    long long number = std::strtoll(text.c_str(), nullptr, 10);
    // Going through unsigned keeps the low 8 bits: "300" gives 44, and "-1" gives 255, which the
    // int8_t overload turns back into -1.
    return static_cast<uint8_t>(static_cast<unsigned long long>(number));
}

// The decimal form that ValueToText writes: an optional "-" for signed
// types, then digits only, within the type's range.
template <typename T>
bool IsIntegerText(const std::string& text)
{
    // For unsigned types a "-" is not skipped and so fails the digit test below; strtoull alone
    // would accept "-5" and wrap it to a huge number.
    const size_t digits = (std::numeric_limits<T>::is_signed && !text.empty() && text[0] == '-') ? 1 : 0;
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return false;
    }
    // The strto functions set errno on overflow but never clear it, so an old ERANGE would reject
    // a good number. For the 64-bit types errno is the only effective range check, because the
    // result is clamped to the limit.
    errno = 0;
    if (std::numeric_limits<T>::is_signed) {
        const long long number = std::strtoll(text.c_str(), nullptr, 10);
        return errno == 0 && number >= static_cast<long long>(std::numeric_limits<T>::min()) &&
               number <= static_cast<long long>(std::numeric_limits<T>::max());
    }
    const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && number <= static_cast<unsigned long long>(std::numeric_limits<T>::max());
}

// A whole number the classic-locale stream reads within the type's range, or
// the texts the stream writes for infinities and NaN.
template <typename T>
bool IsRealText(const std::string& text)
{
    for (const char* special : {"inf", "-inf", "nan", "-nan"}) {
        if (text == special) {
            return true;
        }
    }
    // Extraction would skip leading white space and accept " 1.5", so it is refused here first.
    if (text.empty() || std::strchr(" \t\n\v\f\r", text[0]) != nullptr) {
        return false;
    }
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    T value{};
    stream >> value;
    // The fail state must be tested before peek(), which can itself set the fail bit once the
    // number has used up the text. For "1.5x" peek() finds the "x" and the text is refused.
    return !stream.fail() && stream.peek() == std::char_traits<char>::eof();
}

}  // namespace

std::string ValueToText(int8_t value)
{
    return std::to_string(static_cast<int>(value));
}
std::string ValueToText(uint8_t value)
{
    return std::to_string(static_cast<unsigned>(value));
}
std::string ValueToText(int16_t value)
{
    return std::to_string(value);
}
std::string ValueToText(uint16_t value)
{
    return std::to_string(value);
}
std::string ValueToText(int32_t value)
{
    return std::to_string(value);
}
std::string ValueToText(uint32_t value)
{
    return std::to_string(value);
}
std::string ValueToText(int64_t value)
{
    return std::to_string(value);
}
std::string ValueToText(uint64_t value)
{
    return std::to_string(value);
}
std::string ValueToText(float value)
{
    return StreamText(value);
}
std::string ValueToText(double value)
{
    return StreamText(value);
}
std::string ValueToText(bool value)
{
    return value ? "T" : "F";
}

// A string literal does not reach this overload: its pointer converts to bool first, so callers
// must pass a std::string.
std::string ValueToText(const std::string& value)
{
    return value;
}

// The 8-bit overloads avoid StreamValue because a stream treats these types as characters: "65"
// would give the code of '6', not 65.
void TextToValue(const std::string& text, int8_t* value)
{
    *value = static_cast<int8_t>(AtoiLow8(text));
}
void TextToValue(const std::string& text, uint8_t* value)
{
    *value = AtoiLow8(text);
}
void TextToValue(const std::string& text, int16_t* value)
{
    *value = StreamValue<int16_t>(text);
}
void TextToValue(const std::string& text, uint16_t* value)
{
    *value = StreamValue<uint16_t>(text);
}
void TextToValue(const std::string& text, int32_t* value)
{
    *value = StreamValue<int32_t>(text);
}
void TextToValue(const std::string& text, uint32_t* value)
{
    *value = StreamValue<uint32_t>(text);
}
void TextToValue(const std::string& text, int64_t* value)
{
    *value = StreamValue<int64_t>(text);
}
void TextToValue(const std::string& text, uint64_t* value)
{
    *value = StreamValue<uint64_t>(text);
}
void TextToValue(const std::string& text, float* value)
{
    *value = StreamValue<float>(text);
}
void TextToValue(const std::string& text, double* value)
{
    *value = StreamValue<double>(text);
}
// Only the exact text "T" is true; "t", "1" and an empty text all read as false.
void TextToValue(const std::string& text, bool* value)
{
    *value = (text == "T");
}
void TextToValue(const std::string& text, std::string* value)
{
    *value = text;
}

bool TextFitsType(const std::string& typeName, const std::string& text)
{
    using Check = bool (*)(const std::string&);
    static const std::pair<const char*, Check> checks[] = {
        {"Int8", IsIntegerText<int8_t>},
        {"Uint8", IsIntegerText<uint8_t>},
        {"Int16", IsIntegerText<int16_t>},
        {"Uint16", IsIntegerText<uint16_t>},
        {"Int32", IsIntegerText<int32_t>},
        {"Uint32", IsIntegerText<uint32_t>},
        {"Int64", IsIntegerText<int64_t>},
        {"Uint64", IsIntegerText<uint64_t>},
        {"Float", IsRealText<float>},
        {"Double", IsRealText<double>},
        {"Bool", [](const std::string& t) { return t == "T" || t == "F"; }},
        {"String", [](const std::string&) { return true; }},
    };
    // Names are compared by content and case, so "int8" matches nothing and falls through to
    // false.
    for (const auto& check : checks) {
        if (typeName == check.first) {
            return check.second(text);
        }
    }
    return false;
}

}  // namespace tavrelo
