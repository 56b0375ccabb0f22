#include "DataStoreValueText.h"

#include <cstdlib>
#include <locale>
#include <sstream>

namespace tavrelo {

namespace {

// Streams use the classic locale so a process locale set by the UI can never
// change the stored form ("1.5", not "1,5").
template <typename T>
std::string StreamText(T value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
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
    return static_cast<uint8_t>(static_cast<unsigned long long>(number));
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

std::string ValueToText(const std::string& value)
{
    return value;
}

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
void TextToValue(const std::string& text, bool* value)
{
    *value = (text == "T");
}
void TextToValue(const std::string& text, std::string* value)
{
    *value = text;
}

}  // namespace tavrelo
