#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "BlockPool.h"
#include "UUID.h"

namespace tavrelo {

// A frame on the wire: the marker, a 4-byte length, the 16-byte type, then
// the payload. The writer and the decoder share these.
inline constexpr uint8_t kFrameMarker[7] = {'T', 'V', 'L', 'M', 'S', 'G', 0};
inline constexpr size_t kFrameHeaderSize = sizeof(kFrameMarker) + 4 + 16;

// Turns the bytes of a framed connection into frames; knows nothing of
// sockets. Bytes before a frame marker are skipped one by one, and a frame
// whose length is above MAX_MESSAGE_SIZE is dropped after its length, so
// the hunt goes through its remaining bytes. A reader asks PrepareRead where
// to put its next read, reports what it read with CommitRead, and takes the
// complete frames with Next. Large payloads come from a small pool of the
// last ones released, so a run of large frames reuses their memory.
class FrameDecoder {
public:
    FrameDecoder();

    enum State {
        HUNTING = 0,         // looking for the frame marker
        READING_LENGTH = 1,  // marker seen, the 4-byte length follows
        READING_TYPE = 2,    // the 16-byte message type follows
        READING_PAYLOAD = 3
    };

    struct Frame {
        UUID type;
        // Null for a frame without payload; otherwise length bytes in a
        // block of capacity bytes, for a stream to adopt.
        ByteBlock payload;
        uint32_t length = 0;
        size_t capacity = 0;
    };

    struct Room {
        uint8_t* data;
        size_t size;
    };

    // Where the next read may put its bytes, filled in order; returns how
    // many rooms (1 or 2). Inside a payload with nothing buffered ahead of
    // it, the first room is the payload's own block, so its bytes are never
    // copied; what follows the payload goes to the staging buffer, and after
    // a large payload only a frame header's worth (also in the next read when
    // nothing followed), so that the next large payload is read straight into
    // its block as well.
    int PrepareRead(Room rooms[2]);
    // count bytes arrived where PrepareRead said.
    void CommitRead(size_t count);
    // The next complete frame; false when more bytes are needed. Once it
    // returns false, PrepareRead has room again.
    bool Next(Frame* frame);
    // Drops the frame being read and whatever is buffered (the connection
    // failed in the middle of it).
    void Reset();

    State GetState() const { return m_state; }
    // A frame has started (its marker was seen) and is not complete.
    bool InFrame() const { return m_state != HUNTING; }
    // Bytes buffered and not yet decoded.
    size_t Buffered() const { return m_end - m_begin; }
    // Released payload blocks kept for reuse.
    size_t KeptPayloads() const { return m_pool->KeptCount(); }

private:
    // Makes room for at least the payload bytes up to needed; on failure
    // logs, drops the frame and returns false.
    bool GrowPayload(size_t needed);
    // Gives the frame whose header was just read its first block.
    void StartPayload();
    void DropFrame();
    void TakeFrame(Frame* frame);

    std::vector<uint8_t> m_staging;
    size_t m_begin = 0;
    size_t m_end = 0;
    State m_state = HUNTING;
    uint32_t m_length = 0;
    UUID m_type;
    std::shared_ptr<BlockPool> m_pool;
    ByteBlock m_payload;
    size_t m_capacity = 0;
    size_t m_received = 0;
    // The frame just taken was large: the next read into an empty staging
    // buffer takes only a header.
    bool m_afterLarge = false;
    // The last PrepareRead's payload room (0 when it offered the staging
    // buffer only).
    size_t m_payloadRoom = 0;
};

}  // namespace tavrelo
