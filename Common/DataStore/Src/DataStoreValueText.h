#pragma once

#include <cstdint>
#include <string>

namespace tavrelo {

// The stored text of every text type, and its reading back. The text form is
// the file format: decimal numbers, six significant digits for Float and
// Double, "T"/"F" for Bool. A text that does not convert reads as 0.

std::string ValueToText(int8_t value);
std::string ValueToText(uint8_t value);
std::string ValueToText(int16_t value);
std::string ValueToText(uint16_t value);
std::string ValueToText(int32_t value);
std::string ValueToText(uint32_t value);
std::string ValueToText(int64_t value);
std::string ValueToText(uint64_t value);
std::string ValueToText(float value);
std::string ValueToText(double value);
std::string ValueToText(bool value);
std::string ValueToText(const std::string& value);

void TextToValue(const std::string& text, int8_t* value);
void TextToValue(const std::string& text, uint8_t* value);
void TextToValue(const std::string& text, int16_t* value);
void TextToValue(const std::string& text, uint16_t* value);
void TextToValue(const std::string& text, int32_t* value);
void TextToValue(const std::string& text, uint32_t* value);
void TextToValue(const std::string& text, int64_t* value);
void TextToValue(const std::string& text, uint64_t* value);
void TextToValue(const std::string& text, float* value);
void TextToValue(const std::string& text, double* value);
void TextToValue(const std::string& text, bool* value);
void TextToValue(const std::string& text, std::string* value);

// Whether the text is a value of the named text type in its stored form, so
// it reads back as itself; false for a name that is not a text type.
bool TextFitsType(const std::string& typeName, const std::string& text);

}  // namespace tavrelo
