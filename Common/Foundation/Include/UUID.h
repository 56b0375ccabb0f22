#pragma once

#include "ISerialize.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tavrelo {

// The system's identifier. Fields in GUID order; the 16 wire bytes are
// data1, data2, data3 little-endian, then data4 as is.
class UUID final : public ISerialize {
public:
    UUID();
    UUID(const UUID& other);
    explicit UUID(const std::string& text);
    // data4 receives the 64-bit value most significant byte first.
    UUID(uint32_t d1, uint16_t d2, uint16_t d3, uint64_t d4);
    UUID& operator=(const UUID& other);

    // A new time-ordered id from the system generator.
    void Generate();

    // "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", lower case.
    std::string ToString() const;
    void ToString(std::string& out) const;

    // Never fails: what cannot be read stays zero. Either case is accepted.
    void FromString(const std::string& text);

    bool IsNil() const;

    bool operator==(const UUID& other) const;
    bool operator!=(const UUID& other) const;
    // data1, data2, data3 unsigned, then data4 byte by byte.
    bool operator<(const UUID& other) const;

    RESULT Deserialize(IDataStream* stream) override;
    RESULT Serialize(IDataStream* stream) const override;

    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

std::ostream& operator<<(std::ostream& os, const UUID& id);

// Reads an id for a caller that must know: RESULT_FAIL when the stream ends
// inside it or was failed already, and id is then left as it was.
RESULT ReadUuid(IDataStream* stream, UUID& id);

}  // namespace tavrelo
