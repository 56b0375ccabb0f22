/*
 * Turns header text into typed values in two steps: a shared lookup fetches the text, then a
 * strict parser accepts or refuses the whole of it. A failed lookup gives Absent and text that
 * breaks the rules gives Malformed, so a caller can default the one and reject the other. The
 * numeric readers write to the output only when they return Read, which leaves a default set
 * beforehand intact. The integer and address readers share one digit parser and differ in the
 * limit they pass.
 */
#include "HeaderValues.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Decimal digits only, at most `limit`; false on anything else.
bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t* out)
{
    // 20 digits is the length of the largest 64-bit value; leading zeros count towards it.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so the value can't wrap. With limit 255 and value 25, digit 5
        // passes (250 / 10 = 25) and digit 6 fails (249 / 10 = 24). The limit must be at least 9,
        // or the subtraction itself would wrap.
        if (value > (limit - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

// A null request counts as a missing header.
bool Value(HttpServer::Request* request, const char* name, std::string* value)
{
    return request != nullptr && Succeeded(request->GetHeaderValue(name, value));
}

}  // namespace

HeaderValues::Outcome HeaderValues::Ipv4(HttpServer::Request* request, const char* name, uint32_t* out)
{
    std::string text;
    if (!Value(request, name, &text)) {
        return Outcome::Absent;
    }
    uint32_t address = 0;
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = text.find('.', start);
        const bool last = part == 3;
        // The first three parts must end at a dot and the fourth must not, so "1.2.3" and
        // "1.2.3.4.5" both fail here.
        if (last != (dot == std::string::npos)) {
            return Outcome::Malformed;
        }
        const std::string digits = text.substr(start, last ? std::string::npos : dot - start);
        uint64_t value = 0;
        if (digits.size() > 3 || !ParseUnsigned(digits, 255, &value)) {
            return Outcome::Malformed;
        }
        address = (address << 8) | static_cast<uint32_t>(value);
        start = dot + 1;
    }
    *out = address;
    return Outcome::Read;
}

HeaderValues::Outcome HeaderValues::UInt16(HttpServer::Request* request, const char* name, uint16_t* out)
{
    uint32_t value = 0;
    const Outcome outcome = UInt32(request, name, &value);
    if (outcome != Outcome::Read) {
        return outcome;
    }
    if (value > std::numeric_limits<uint16_t>::max()) {
        return Outcome::Malformed;
    }
    *out = static_cast<uint16_t>(value);
    return Outcome::Read;
}

HeaderValues::Outcome HeaderValues::UInt32(HttpServer::Request* request, const char* name, uint32_t* out)
{
    std::string text;
    if (!Value(request, name, &text)) {
        return Outcome::Absent;
    }
    uint64_t value = 0;
    if (!ParseUnsigned(text, std::numeric_limits<uint32_t>::max(), &value)) {
        return Outcome::Malformed;
    }
    *out = static_cast<uint32_t>(value);
    return Outcome::Read;
}

HeaderValues::Outcome HeaderValues::Int32(HttpServer::Request* request, const char* name, int32_t* out)
{
    std::string text;
    if (!Value(request, name, &text)) {
        return Outcome::Absent;
    }
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    // The negative side reaches one further: -2147483648 is read, 2147483648 is refused.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    // A lone "-" leaves empty text, which the parser refuses.
    if (!ParseUnsigned(negative ? text.substr(1) : text, limit, &magnitude)) {
        return Outcome::Malformed;
    }
    *out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return Outcome::Read;
}

HeaderValues::Outcome HeaderValues::Float(HttpServer::Request* request, const char* name, float* out)
{
    std::string text;
    if (!Value(request, name, &text)) {
        return Outcome::Absent;
    }
    // strtof would also take hexadecimal, "inf", "nan" and leading blanks.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        return Outcome::Malformed;
    }
    char* end = nullptr;
    // strtof sets errno on a range error but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    // The end check catches text that passes the character filter but is no whole number, such as
    // "1-2" or "1.5e".
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
        return Outcome::Malformed;
    }
    *out = value;
    return Outcome::Read;
}

std::string HeaderValues::Text(HttpServer::Request* request, const char* name)
{
    std::string text;
    Value(request, name, &text);
    return text;
}

bool HeaderValues::Has(HttpServer::Request* request, const char* name)
{
    std::string text;
    return Value(request, name, &text);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
