/*
 * Keeps a growing byte buffer that is written at its end and read from a separate position, with
 * numbers stored little-endian. Writes meet in Append or AppendFilled, which call Reserve to grow
 * the block; scalar reads meet in ReadLE. m_readPos stays within m_size, and m_size within
 * m_capacity. A read past the end sets m_failed, and from then on writes and value reads are
 * refused until ReadBytes or Rewind clears it.
 */
#include "NetworkDataStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace tavrelo {

namespace {

// Its own inverse, so reads and writes share it. It works on the bytes, which makes it fit float
// and double too.
template <class T>
T ToLittleEndian(T value)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    T out;
    auto* src = reinterpret_cast<const uint8_t*>(&value);
    auto* dst = reinterpret_cast<uint8_t*>(&out);
    for (size_t i = 0; i < sizeof(T); ++i) {
        dst[i] = src[sizeof(T) - 1 - i];
    }
    return out;
#else
    return value;
#endif
}

}  // namespace

RESULT CreateNetworkDataStream(IDataStream** stream)
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *stream = new (std::nothrow) NetworkDataStream();
    return *stream != nullptr ? RESULT_OK : RESULT_OUT_OF_MEMORY;
}

// The block is taken by value, so a refused call frees it.
RESULT CreateNetworkDataStream(std::unique_ptr<uint8_t[]> block, uint32_t size, size_t capacity, IDataStream** stream)
{
    if (stream == nullptr || (block == nullptr && size > 0) || capacity < size) {
        return RESULT_INVALID_POINTER;
    }
    *stream = new (std::nothrow) NetworkDataStream(std::move(block), size, capacity);
    return *stream != nullptr ? RESULT_OK : RESULT_OUT_OF_MEMORY;
}

// Capacity comes from the block's own deleter, so a pooled block may be larger than size and the
// rest is room for appends.
RESULT CreateNetworkDataStream(ByteBlock block, uint32_t size, IDataStream** stream)
{
    if (stream == nullptr || (block == nullptr && size > 0) || block.get_deleter().capacity < size) {
        return RESULT_INVALID_POINTER;
    }
    *stream = new (std::nothrow) NetworkDataStream(std::move(block), size);
    return *stream != nullptr ? RESULT_OK : RESULT_OUT_OF_MEMORY;
}

// A short read from in is not an error in itself: got tells how many bytes arrived, and it must
// not be null.
RESULT AppendFromStream(IDataStream* stream, std::istream& in, uint32_t count, uint32_t* got)
{
    *got = 0;
    auto read = [&in](uint8_t* into, uint32_t wanted) {
        in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(wanted));
        return static_cast<uint32_t>(in.gcount());
    };
    if (auto* own = dynamic_cast<NetworkDataStream*>(stream)) {
        return own->AppendFilled(count, read, got);
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[count > 0 ? count : 1]);
    if (!buffer) {
        return RESULT_OUT_OF_MEMORY;
    }
    *got = read(buffer.get(), count);
    return stream->WriteBytes(buffer.get(), *got);
}

NetworkDataStream::NetworkDataStream(std::unique_ptr<uint8_t[]> block, size_t size, size_t capacity)
    : m_data(block.release(), BlockReturn{{}, capacity}), m_size(size), m_capacity(capacity)
{
}

// Capacity is read from m_data because block has been moved from by then, so m_data has to be
// declared before m_capacity.
NetworkDataStream::NetworkDataStream(ByteBlock block, size_t size)
    : m_data(std::move(block)), m_size(size), m_capacity(m_data.get_deleter().capacity)
{
}

// fill writes straight behind the data and returns its count; m_size grows by that count alone,
// capped at the room offered. A failed stream or a lack of room returns before fill is called, so
// its source is not consumed.
RESULT NetworkDataStream::AppendFilled(uint32_t count, const std::function<uint32_t(uint8_t*, uint32_t)>& fill,
                                       uint32_t* filled)
{
    *filled = 0;
    if (m_failed) {
        return RESULT_FAIL;
    }
    if (count > std::numeric_limits<uint32_t>::max() - m_size || !Reserve(m_size + count)) {
        return RESULT_FAIL;
    }
    *filled = std::min(fill(m_data.get() + m_size, count), count);
    m_size += *filled;
    return RESULT_OK;
}

// Nothing is consumed. The pointer goes into the stream's own block, so it is good only until a
// write makes the block grow.
bool NetworkDataStream::PeekUnread(const uint8_t** data, uint32_t* length) const
{
    if (m_failed) {
        return false;
    }
    *data = m_data.get() + m_readPos;
    *length = static_cast<uint32_t>(m_size - m_readPos);
    return true;
}

// Grows by doubling, to at least 256, or straight to total if that is more: a capacity of 256
// asked for 300 becomes 512, asked for 5000 becomes 5000.
bool NetworkDataStream::Reserve(size_t total)
{
    if (total <= m_capacity) {
        return true;
    }
    size_t capacity = std::max<size_t>(m_capacity * 2, 256);
    capacity = std::max(capacity, total);
    ByteBlock grown = NewByteBlock(capacity);
    if (!grown) {
        return false;
    }
    if (m_size > 0) {
        std::memcpy(grown.get(), m_data.get(), m_size);
    }
    m_data = std::move(grown);
    m_capacity = capacity;
    return true;
}

RESULT NetworkDataStream::Append(const void* data, size_t count)
{
    if (m_failed) {
        return RESULT_FAIL;
    }
    if (count == 0) {
        return RESULT_OK;
    }
    if (data == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Sizes and positions are 32-bit on the wire.
    if (count > std::numeric_limits<uint32_t>::max() - m_size || !Reserve(m_size + count)) {
        return RESULT_FAIL;
    }
    std::memcpy(m_data.get() + m_size, data, count);
    m_size += count;
    return RESULT_OK;
}

template <class T>
RESULT NetworkDataStream::WriteLE(T value)
{
    const T le = ToLittleEndian(value);
    return Append(&le, sizeof(T));
}

template <class T>
RESULT NetworkDataStream::ReadLE(T& value)
{
    if (m_failed) {
        return RESULT_FAIL;
    }
    const size_t remaining = m_size - m_readPos;
    if (remaining < sizeof(T)) {
        // What remains is consumed into the start of the value.
        if (remaining > 0) {
            // Bytes that did not arrive keep their old value: a uint32_t of 0 with bytes 34 12
            // left becomes 0x1234.
            T partial = ToLittleEndian(value);
            std::memcpy(&partial, m_data.get() + m_readPos, remaining);
            value = ToLittleEndian(partial);
        }
        m_readPos = m_size;
        m_failed = true;
        return RESULT_FAIL;
    }
    T le;
    std::memcpy(&le, m_data.get() + m_readPos, sizeof(T));
    m_readPos += sizeof(T);
    value = ToLittleEndian(le);
    return RESULT_OK;
}

RESULT NetworkDataStream::GetSize(uint32_t& size)
{
    size = static_cast<uint32_t>(m_size);
    return RESULT_OK;
}

RESULT NetworkDataStream::WriteInt8(int8_t value)
{
    return WriteLE(value);
}
RESULT NetworkDataStream::WriteUint8(uint8_t value)
{
    return WriteLE(value);
}
RESULT NetworkDataStream::WriteInt16(int16_t value)
{
    return WriteLE(value);
}
RESULT NetworkDataStream::WriteUint16(uint16_t value)
{
    return WriteLE(value);
}
RESULT NetworkDataStream::WriteInt32(int32_t value)
{
    return WriteLE(value);
}
RESULT NetworkDataStream::WriteUint32(uint32_t value)
{
    return WriteLE(value);
}
RESULT NetworkDataStream::WriteInt64(int64_t value)
{
    return WriteLE(value);
}
RESULT NetworkDataStream::WriteUint64(uint64_t value)
{
    return WriteLE(value);
}
RESULT NetworkDataStream::WriteFloat(float value)
{
    return WriteLE(value);
}
RESULT NetworkDataStream::WriteDouble(double value)
{
    return WriteLE(value);
}
RESULT NetworkDataStream::WriteBool(bool value)
{
    return WriteLE(static_cast<uint8_t>(value ? 1 : 0));
}

// The layout is a 32-bit count and then the characters. Room for both is reserved first, so a lack
// of memory cannot leave a count with no characters behind it.
RESULT NetworkDataStream::WriteString(const std::string& value)
{
    if (m_failed || value.size() > std::numeric_limits<uint32_t>::max() - sizeof(uint32_t) - m_size ||
        !Reserve(m_size + sizeof(uint32_t) + value.size())) {
        return RESULT_FAIL;
    }
    WriteLE(static_cast<uint32_t>(value.size()));
    return Append(value.data(), value.size());
}

RESULT NetworkDataStream::WriteBytes(const void* data, uint32_t count)
{
    return Append(data, count);
}

RESULT NetworkDataStream::ReadInt8(int8_t& value)
{
    return ReadLE(value);
}
RESULT NetworkDataStream::ReadUint8(uint8_t& value)
{
    return ReadLE(value);
}
RESULT NetworkDataStream::ReadInt16(int16_t& value)
{
    return ReadLE(value);
}
RESULT NetworkDataStream::ReadUint16(uint16_t& value)
{
    return ReadLE(value);
}
RESULT NetworkDataStream::ReadInt32(int32_t& value)
{
    return ReadLE(value);
}
RESULT NetworkDataStream::ReadUint32(uint32_t& value)
{
    return ReadLE(value);
}
RESULT NetworkDataStream::ReadInt64(int64_t& value)
{
    return ReadLE(value);
}
RESULT NetworkDataStream::ReadUint64(uint64_t& value)
{
    return ReadLE(value);
}
RESULT NetworkDataStream::ReadFloat(float& value)
{
    return ReadLE(value);
}
RESULT NetworkDataStream::ReadDouble(double& value)
{
    return ReadLE(value);
}

RESULT NetworkDataStream::ReadBool(bool& value)
{
    uint8_t byte = 0;
    const RESULT r = ReadLE(byte);
    if (r == RESULT_OK) {
        value = byte != 0;
    }
    return r;
}

// A count over MAX_STRING_SIZE puts the position back and leaves the stream usable, while a
// truncated string also puts it back but marks the stream failed. value changes only on success.
RESULT NetworkDataStream::ReadString(std::string& value)
{
    const size_t start = m_readPos;
    uint32_t count = 0;
    const RESULT r = ReadLE(count);
    if (r != RESULT_OK) {
        return r;
    }
    if (count > MAX_STRING_SIZE) {
        // A corrupt or hostile count: refused before anything is allocated.
        m_readPos = start;
        return RESULT_FAIL;
    }
    if (count > m_size - m_readPos) {
        // A truncated string is a short read, not a shorter value.
        m_readPos = start;
        m_failed = true;
        return RESULT_FAIL;
    }
    value.assign(reinterpret_cast<const char*>(m_data.get() + m_readPos), count);
    m_readPos += count;
    return RESULT_OK;
}

// Gives what is left, so 8 asked with 3 remaining reads 3 and returns RESULT_OK; check bytesRead.
// On a failed stream it reads nothing but clears the failure, and the next read goes on from
// m_readPos.
RESULT NetworkDataStream::ReadBytes(void* buffer, uint32_t count, uint32_t& bytesRead)
{
    bytesRead = 0;
    if (!m_failed && count > 0) {
        if (buffer == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        const size_t n = std::min<size_t>(count, m_size - m_readPos);
        if (n > 0) {
            std::memcpy(buffer, m_data.get() + m_readPos, n);
        }
        m_readPos += n;
        bytesRead = static_cast<uint32_t>(n);
    }
    m_failed = false;
    return RESULT_OK;
}

// Copies without moving the read position. After a failure it hands out the whole buffer from the
// start and returns RESULT_FAIL, so data is filled in both cases.
RESULT NetworkDataStream::ReadRemaining(std::string& data, uint32_t& length)
{
    const size_t from = m_failed ? 0 : m_readPos;
    data.assign(reinterpret_cast<const char*>(m_data.get()) + from, m_size - from);
    length = static_cast<uint32_t>(data.size());
    return m_failed ? RESULT_FAIL : RESULT_OK;
}

RESULT NetworkDataStream::GetPosition(uint32_t& position)
{
    if (m_failed) {
        return RESULT_FAIL;
    }
    position = static_cast<uint32_t>(m_readPos);
    return RESULT_OK;
}

// A position equal to the size is allowed and leaves nothing to read; one beyond it fails the
// stream.
RESULT NetworkDataStream::SetPosition(uint32_t position)
{
    if (m_failed) {
        return RESULT_FAIL;
    }
    if (position > m_size) {
        m_failed = true;
        return RESULT_FAIL;
    }
    m_readPos = position;
    return RESULT_OK;
}

// Empties the stream but keeps its block for reuse. A failure is kept as well, so writes stay
// refused until it is cleared.
RESULT NetworkDataStream::Reset()
{
    m_size = 0;
    m_readPos = 0;
    return m_failed ? RESULT_FAIL : RESULT_OK;
}

// Clears a failure and keeps the data, so it can be read again.
RESULT NetworkDataStream::Rewind()
{
    m_readPos = 0;
    m_failed = false;
    return RESULT_OK;
}

}  // namespace tavrelo
