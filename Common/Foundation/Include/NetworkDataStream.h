#pragma once

#include "BlockPool.h"
#include "IDataStream.h"
#include "IRefCountImpl.h"

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>

namespace tavrelo {

// In-memory IDataStream: writes append, the read position is independent.
// No lock of its own: one thread uses a stream at a time.
class NetworkDataStream : public IDataStream, public IRefCountImpl {
public:
    NetworkDataStream() = default;
    // Adopts a block from new[] holding size bytes of content in capacity
    // bytes, so that received data is not copied once more.
    NetworkDataStream(std::unique_ptr<uint8_t[]> block, size_t size, size_t capacity);
    // Adopts block (its capacity in its deleter) holding size bytes of
    // content; the block goes back to its pool with the stream.
    NetworkDataStream(ByteBlock block, size_t size);

    // Appends at most count bytes that fill writes in place and counts (it
    // returns how many it wrote), so that a reader puts them straight into
    // the stream's memory.
    RESULT AppendFilled(uint32_t count, const std::function<uint32_t(uint8_t*, uint32_t)>& fill, uint32_t* filled);

    // The unread bytes where they lie, for a writer that sends them without
    // a copy; valid until the stream is next changed. False in the failed
    // state (see IDataStream).
    bool PeekUnread(const uint8_t** data, uint32_t* length) const;

    RESULT GetSize(uint32_t& size) override;

    RESULT WriteInt8(int8_t value) override;
    RESULT WriteUint8(uint8_t value) override;
    RESULT WriteInt16(int16_t value) override;
    RESULT WriteUint16(uint16_t value) override;
    RESULT WriteInt32(int32_t value) override;
    RESULT WriteUint32(uint32_t value) override;
    RESULT WriteInt64(int64_t value) override;
    RESULT WriteUint64(uint64_t value) override;
    RESULT WriteFloat(float value) override;
    RESULT WriteDouble(double value) override;
    RESULT WriteBool(bool value) override;
    RESULT WriteString(const std::string& value) override;
    RESULT WriteBytes(const void* data, uint32_t count) override;

    RESULT ReadInt8(int8_t& value) override;
    RESULT ReadUint8(uint8_t& value) override;
    RESULT ReadInt16(int16_t& value) override;
    RESULT ReadUint16(uint16_t& value) override;
    RESULT ReadInt32(int32_t& value) override;
    RESULT ReadUint32(uint32_t& value) override;
    RESULT ReadInt64(int64_t& value) override;
    RESULT ReadUint64(uint64_t& value) override;
    RESULT ReadFloat(float& value) override;
    RESULT ReadDouble(double& value) override;
    RESULT ReadBool(bool& value) override;
    RESULT ReadString(std::string& value) override;
    RESULT ReadBytes(void* buffer, uint32_t count, uint32_t& bytesRead) override;
    RESULT ReadRemaining(std::string& data, uint32_t& length) override;

    RESULT GetPosition(uint32_t& position) override;
    RESULT SetPosition(uint32_t position) override;
    RESULT Reset() override;
    RESULT Rewind() override;

protected:
    ~NetworkDataStream() override = default;

private:
    RESULT Append(const void* data, size_t count);
    bool Reserve(size_t total);
    template <class T>
    RESULT WriteLE(T value);
    template <class T>
    RESULT ReadLE(T& value);

    // Content bytes [0, m_size); grows by doubling.
    ByteBlock m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_readPos = 0;
    bool m_failed = false;
};

// A new empty stream with one reference, owned by the caller.
RESULT CreateNetworkDataStream(IDataStream** stream);
// A new stream that adopts block (see the constructor); the block is freed
// also when the stream cannot be made.
RESULT CreateNetworkDataStream(std::unique_ptr<uint8_t[]> block, uint32_t size, size_t capacity, IDataStream** stream);
RESULT CreateNetworkDataStream(ByteBlock block, uint32_t size, IDataStream** stream);

// Appends count bytes read from in: into the stream's own memory for this
// system's stream, through a buffer for any other. *got tells how many came
// (fewer at the end of in); only those are appended.
RESULT AppendFromStream(IDataStream* stream, std::istream& in, uint32_t count, uint32_t* got);

}  // namespace tavrelo
