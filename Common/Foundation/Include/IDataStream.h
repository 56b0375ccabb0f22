#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>
#include <string>

namespace tavrelo {

// The typed little-endian byte stream in which every queued call, remote
// call and transport message is built. Values follow each other without
// tags; the reader reads them in the order they were written. Every
// operation returns 0 or RESULT_FAIL.
//
// A read that runs short puts the stream in a failed state in which every
// later read, write, SetPosition, GetPosition and Reset fails until Rewind
// or ReadBytes clears it.
class IDataStream : public virtual IRefCount {
public:
    // Bytes written so far, wherever the read position is.
    virtual RESULT GetSize(uint32_t& size) = 0;

    virtual RESULT WriteInt8(int8_t value) = 0;
    virtual RESULT WriteUint8(uint8_t value) = 0;
    virtual RESULT WriteInt16(int16_t value) = 0;
    virtual RESULT WriteUint16(uint16_t value) = 0;
    virtual RESULT WriteInt32(int32_t value) = 0;
    virtual RESULT WriteUint32(uint32_t value) = 0;
    virtual RESULT WriteInt64(int64_t value) = 0;
    virtual RESULT WriteUint64(uint64_t value) = 0;
    virtual RESULT WriteFloat(float value) = 0;
    virtual RESULT WriteDouble(double value) = 0;
    virtual RESULT WriteBool(bool value) = 0;
    // Uint32 byte count, then the bytes as stored.
    virtual RESULT WriteString(const std::string& value) = 0;
    // The bytes only, no count.
    virtual RESULT WriteBytes(const void* data, uint32_t count) = 0;

    virtual RESULT ReadInt8(int8_t& value) = 0;
    virtual RESULT ReadUint8(uint8_t& value) = 0;
    virtual RESULT ReadInt16(int16_t& value) = 0;
    virtual RESULT ReadUint16(uint16_t& value) = 0;
    virtual RESULT ReadInt32(int32_t& value) = 0;
    virtual RESULT ReadUint32(uint32_t& value) = 0;
    virtual RESULT ReadInt64(int64_t& value) = 0;
    virtual RESULT ReadUint64(uint64_t& value) = 0;
    virtual RESULT ReadFloat(float& value) = 0;
    virtual RESULT ReadDouble(double& value) = 0;
    virtual RESULT ReadBool(bool& value) = 0;
    // Fails for a count above MAX_STRING_SIZE (read position restored, no
    // failed state) and for a count above what remains.
    virtual RESULT ReadString(std::string& value) = 0;
    // Reads up to count bytes; never fails, clears the failed state.
    virtual RESULT ReadBytes(void* buffer, uint32_t count, uint32_t& bytesRead) = 0;
    // Everything from the read position on; the read position stays.
    virtual RESULT ReadRemaining(std::string& data, uint32_t& length) = 0;

    virtual RESULT GetPosition(uint32_t& position) = 0;
    virtual RESULT SetPosition(uint32_t position) = 0;
    // Empties the stream; both positions back to 0.
    virtual RESULT Reset() = 0;
    // Read position back to 0, failed state cleared.
    virtual RESULT Rewind() = 0;

    // Largest string count a reader accepts (100 MiB).
    static constexpr uint32_t MAX_STRING_SIZE = 104857600u;
};

}  // namespace tavrelo
