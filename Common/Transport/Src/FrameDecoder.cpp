#include "FrameDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ITransport.h"
#include "LogRecord.h"

namespace tavrelo {

namespace {

constexpr size_t kMarkerSize = sizeof(kFrameMarker);
constexpr size_t kStagingSize = 64 * 1024;
// A payload gets at most this much memory before its bytes arrive; beyond
// it the buffer grows with what was received, so an announced length costs
// nothing by itself. The page above 1 MiB takes the 1 MiB chunks of a file
// with the headers wrapped around them, which would otherwise fill a 1 MiB
// block and be copied into a larger one.
constexpr size_t kInitialPayloadLimit = (1u << 20) + 4096;
// After a payload this large, a read takes only the next header besides;
// its block is kept for reuse when released.
constexpr size_t kLargePayload = 32 * 1024;
// Released payload blocks kept for the next large frames: enough for the
// frames in flight when a stream of 64 KiB frames runs ahead of the thread
// that delivers them (a hundred when that thread waits for a core), since a
// fresh block costs its page faults; the byte bound keeps what stays held
// once a transfer ends small.
constexpr size_t kKeptPayloads = 128;
constexpr size_t kKeptPayloadBytes = 8u << 20;

uint32_t ReadUint32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

UUID ReadUuid(const uint8_t* bytes)
{
    UUID id;
    id.data1 = ReadUint32(bytes);
    id.data2 = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
    id.data3 = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
    std::memcpy(id.data4, bytes + 8, 8);
    return id;
}

}  // namespace

FrameDecoder::FrameDecoder()
    : m_pool(std::make_shared<BlockPool>(kKeptPayloads, kLargePayload, kKeptPayloadBytes)),
      m_payload(nullptr, BlockReturn{})
{
}

int FrameDecoder::PrepareRead(Room rooms[2])
{
    m_payloadRoom = 0;
    if (m_staging.empty())
        m_staging.resize(kStagingSize);
    if (m_state == READING_PAYLOAD && Buffered() == 0 && (m_received < m_capacity || GrowPayload(m_received + 1))) {
        m_payloadRoom = std::min<size_t>(m_capacity, m_length) - m_received;
        m_begin = m_end = 0;
        rooms[0] = Room{m_payload.get() + m_received, m_payloadRoom};
        if (m_received + m_payloadRoom < m_length)
            return 1;  // the block grows before the frame's end
        // What follows this frame: only a header's worth after a large one.
        rooms[1] = Room{m_staging.data(), m_length >= kLargePayload ? kFrameHeaderSize : m_staging.size()};
        return 2;
    }
    // After a large payload that ended a read, the next read takes only a
    // header: a large payload behind it (the next chunk of an upload or a
    // file) is then read straight into its block, not copied out of here.
    const bool headerOnly = m_afterLarge && m_state == HUNTING && Buffered() == 0;
    m_afterLarge = false;
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    } else if (m_end == m_staging.size()) {
        std::memmove(m_staging.data(), m_staging.data() + m_begin, Buffered());
        m_end -= m_begin;
        m_begin = 0;
    }
    rooms[0] = Room{m_staging.data() + m_end, headerOnly ? kFrameHeaderSize : m_staging.size() - m_end};
    return 1;
}

void FrameDecoder::CommitRead(size_t count)
{
    const size_t intoPayload = std::min(count, m_payloadRoom);
    m_received += intoPayload;
    m_end = std::min(m_end + (count - intoPayload), m_staging.size());
    m_payloadRoom = 0;
}

bool FrameDecoder::Next(Frame* frame)
{
    for (;;) {
        const uint8_t* data = m_staging.data() + m_begin;
        const size_t buffered = Buffered();
        switch (m_state) {
        case HUNTING: {
            if (buffered < kMarkerSize)
                return false;
            if (std::memcmp(data, kFrameMarker, kMarkerSize) == 0) {
                m_begin += kMarkerSize;
                m_state = READING_LENGTH;
                break;
            }
            // Skip to the next byte that can start a marker.
            const void* next = std::memchr(data + 1, kFrameMarker[0], buffered - 1);
            m_begin =
                next != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(next) - m_staging.data()) : m_end;
            break;
        }
        case READING_LENGTH:
            if (buffered < 4)
                return false;
            m_length = ReadUint32(data);
            m_begin += 4;
            // Oversize: the rest of the frame goes through the hunt.
            m_state = m_length > MAX_MESSAGE_SIZE ? HUNTING : READING_TYPE;
            break;
        case READING_TYPE:
            if (buffered < 16)
                return false;
            m_type = ReadUuid(data);
            m_begin += 16;
            m_received = 0;
            if (m_length == 0) {
                TakeFrame(frame);
                return true;
            }
            m_state = READING_PAYLOAD;
            StartPayload();
            break;
        case READING_PAYLOAD: {
            const size_t take = std::min(buffered, static_cast<size_t>(m_length) - m_received);
            if (take > 0) {
                if (!GrowPayload(m_received + take))
                    break;
                std::memcpy(m_payload.get() + m_received, data, take);
                m_received += take;
                m_begin += take;
            }
            if (m_received == m_length) {
                TakeFrame(frame);
                return true;
            }
            return false;
        }
        }
    }
}

void FrameDecoder::StartPayload()
{
    // A kept block that holds the whole payload costs no new memory; else
    // the memory comes as the bytes do.
    if (m_length >= kLargePayload) {
        ByteBlock kept = m_pool->TakeKept(m_length);
        if (kept) {
            m_capacity = kept.get_deleter().capacity;
            m_payload = std::move(kept);
            return;
        }
    }
    GrowPayload(std::min<size_t>(m_length, kInitialPayloadLimit));
}

bool FrameDecoder::GrowPayload(size_t needed)
{
    if (needed <= m_capacity)
        return true;
    size_t capacity = std::max(needed, std::min<size_t>(m_capacity * 2, m_length));
    ByteBlock grown = capacity >= kLargePayload ? m_pool->Take(capacity) : NewByteBlock(capacity);
    if (!grown) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "MESSAGE_BODY_READ unable to new memory of size %d", static_cast<int>(capacity));
        DropFrame();
        return false;
    }
    if (m_received > 0)
        std::memcpy(grown.get(), m_payload.get(), m_received);
    m_capacity = grown.get_deleter().capacity;
    m_payload = std::move(grown);
    return true;
}

void FrameDecoder::TakeFrame(Frame* frame)
{
    frame->type = m_type;
    frame->length = m_length;
    frame->payload = std::move(m_payload);
    frame->capacity = m_capacity;
    m_afterLarge = m_length >= kLargePayload;
    m_capacity = 0;
    m_received = 0;
    m_state = HUNTING;
}

void FrameDecoder::DropFrame()
{
    // The payload's bytes that are still to come go through the hunt.
    m_payload.reset();
    m_capacity = 0;
    m_received = 0;
    m_state = HUNTING;
}

void FrameDecoder::Reset()
{
    DropFrame();
    m_afterLarge = false;
    m_begin = m_end = 0;
}

}  // namespace tavrelo
