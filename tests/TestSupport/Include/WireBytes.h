#pragma once

#include "UUID.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace tavrelo {
namespace test {

// Little-endian bytes as a peer puts them on the wire, built without the
// project's byte stream, for comparing requests byte for byte and for
// writing a peer's messages by hand.
class WireBytes {
public:
    WireBytes& U8(uint8_t v)
    {
        m_bytes.push_back(static_cast<char>(v));
        return *this;
    }
    WireBytes& U16(uint16_t v) { return Le(v, 2); }
    WireBytes& U32(uint32_t v) { return Le(v, 4); }
    WireBytes& I32(int32_t v) { return Le(static_cast<uint32_t>(v), 4); }
    WireBytes& U64(uint64_t v) { return Le(v, 8); }
    WireBytes& F32(float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return U32(bits);
    }
    WireBytes& Bool(bool v) { return U8(v ? 1 : 0); }
    WireBytes& Id(const UUID& id)
    {
        Le(id.data1, 4);
        Le(id.data2, 2);
        Le(id.data3, 2);
        m_bytes.append(reinterpret_cast<const char*>(id.data4), 8);
        return *this;
    }
    // A uint32 byte count, then the bytes.
    WireBytes& Str(const std::string& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        m_bytes += s;
        return *this;
    }
    WireBytes& Raw(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    WireBytes& Le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i) {
            m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    std::string m_bytes;
};

}  // namespace test
}  // namespace tavrelo
