/*
 * Holds a 128-bit identifier as three integers and eight bytes, and converts it to and from text
 * and data streams. The last eight bytes are kept high byte first, so the text form, the 64-bit
 * constructor and the comparison agree on their order. Parsing is tolerant and reports no errors,
 * while stream reading offers one form that leaves errors in the stream and one that checks them.
 */
#include "UUID.h"

#include "IDataStream.h"

#include <uuid/uuid.h>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>

namespace tavrelo {

namespace {

// Reads a piece as a standard stream reads a hexadecimal unsigned number;
// anything unreadable gives 0.
uint64_t ReadHex(const std::string& piece)
{
    std::istringstream in(piece);
    uint64_t value = 0;
    // A number too large for 64 bits also fails to read and so gives 0.
    if (!(in >> std::hex >> value)) {
        return 0;
    }
    return value;
}

// Stores the most significant byte first, so 0x0102030405060708 becomes the bytes 01 to 08 on any
// machine.
void SetData4(uint8_t* data4, uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        data4[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    }
}

}  // namespace

UUID::UUID() : data1(0), data2(0), data3(0), data4{} {}

UUID::UUID(const UUID& other) : ISerialize(), data1(other.data1), data2(other.data2), data3(other.data3)
{
    std::memcpy(data4, other.data4, sizeof(data4));
}

// Text that cannot be parsed raises no error; the object may be nil or only partly filled.
UUID::UUID(const std::string& text) : UUID()
{
    FromString(text);
}

UUID::UUID(uint32_t d1, uint16_t d2, uint16_t d3, uint64_t d4) : data1(d1), data2(d2), data3(d3)
{
    SetData4(data4, d4);
}

UUID& UUID::operator=(const UUID& other)
{
    data1 = other.data1;
    data2 = other.data2;
    data3 = other.data3;
    std::memcpy(data4, other.data4, sizeof(data4));
    return *this;
}

void UUID::Generate()
{
    // Time-based ids, so ids made one after another sort close together.
    uuid_t raw;
    uuid_generate_time(raw);
    // The library returns bytes in big-endian order. The cast to uint32_t keeps the shift by 24
    // out of the sign bit of int.
    data1 = (uint32_t(raw[0]) << 24) | (uint32_t(raw[1]) << 16) | (uint32_t(raw[2]) << 8) | raw[3];
    data2 = static_cast<uint16_t>((raw[4] << 8) | raw[5]);
    data3 = static_cast<uint16_t>((raw[6] << 8) | raw[7]);
    std::memcpy(data4, raw + 8, sizeof(data4));
}

std::string UUID::ToString() const
{
    std::string out;
    ToString(out);
    return out;
}

void UUID::ToString(std::string& out) const
{
    // 32 digits, 4 hyphens and the terminator make 37; the terminator is not copied into out.
    char text[37];
    std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(data1),
                  static_cast<unsigned>(data2), static_cast<unsigned>(data3), data4[0], data4[1], data4[2], data4[3],
                  data4[4], data4[5], data4[6], data4[7]);
    out.assign(text, 36);
}

// Starts from nil, so groups that are absent stay 0: "1-2" sets data1 to 1 and data2 to 2, and
// text without a hyphen gives nil. Groups with too many digits are cut to their low bits by the
// casts.
void UUID::FromString(const std::string& text)
{
    *this = UUID();
    const size_t h1 = text.find('-');
    if (h1 == std::string::npos) {
        return;
    }
    data1 = static_cast<uint32_t>(ReadHex(text.substr(0, h1)));
    // A group runs to the next hyphen or the end of the text; parsing stops
    // after the last group that has one.
    const size_t h2 = text.find('-', h1 + 1);
    data2 =
        static_cast<uint16_t>(ReadHex(text.substr(h1 + 1, h2 == std::string::npos ? std::string::npos : h2 - h1 - 1)));
    if (h2 == std::string::npos) {
        return;
    }
    const size_t h3 = text.find('-', h2 + 1);
    data3 =
        static_cast<uint16_t>(ReadHex(text.substr(h2 + 1, h3 == std::string::npos ? std::string::npos : h3 - h2 - 1)));
    if (h3 == std::string::npos) {
        return;
    }
    const size_t h4 = text.find('-', h3 + 1);
    if (h4 == std::string::npos) {
        return;
    }
    // The last two groups are joined as text and read as one number: "a456" and "426614174000"
    // give 0xa456426614174000. No padding is added, so a short final group shifts the digits
    // before it to lower places.
    SetData4(data4, ReadHex(text.substr(h3 + 1, h4 - h3 - 1) + text.substr(h4 + 1)));
}

bool UUID::IsNil() const
{
    return *this == UUID();
}

bool UUID::operator==(const UUID& other) const
{
    return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
           std::memcmp(data4, other.data4, sizeof(data4)) == 0;
}

bool UUID::operator!=(const UUID& other) const
{
    return !(*this == other);
}

// Compares the fields in the order they are printed, and memcmp compares bytes as unsigned, so ids
// sort the same way as their ToString texts. Two ids are equivalent under this order exactly when
// operator== holds, as ordered containers need.
bool UUID::operator<(const UUID& other) const
{
    if (data1 != other.data1)
        return data1 < other.data1;
    if (data2 != other.data2)
        return data2 < other.data2;
    if (data3 != other.data3)
        return data3 < other.data3;
    return std::memcmp(data4, other.data4, sizeof(data4)) < 0;
}

// The field order must match Serialize. RESULT_OK only means that a stream was given.
RESULT UUID::Deserialize(IDataStream* stream)
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Single failures stay in the stream's failed state for the caller.
    stream->ReadUint32(data1);
    stream->ReadUint16(data2);
    stream->ReadUint16(data3);
    for (uint8_t& b : data4) {
        stream->ReadUint8(b);
    }
    return RESULT_OK;
}

RESULT ReadUuid(IDataStream* stream, UUID& id)
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Reads into a local first, so id keeps its old value when the read fails.
    UUID read;
    read.Deserialize(stream);
    // A failed stream refuses GetPosition, which tells a short read.
    uint32_t position = 0;
    if (Failed(stream->GetPosition(position))) {
        return RESULT_FAIL;
    }
    id = read;
    return RESULT_OK;
}

// Writes the last eight bytes singly, which keeps their order independent of how the stream stores
// integers. Write results are not returned, so the caller has to check the stream.
RESULT UUID::Serialize(IDataStream* stream) const
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    stream->WriteUint32(data1);
    stream->WriteUint16(data2);
    stream->WriteUint16(data3);
    for (uint8_t b : data4) {
        stream->WriteUint8(b);
    }
    return RESULT_OK;
}

std::ostream& operator<<(std::ostream& os, const UUID& id)
{
    return os << id.ToString();
}

}  // namespace tavrelo
