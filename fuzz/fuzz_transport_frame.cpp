// The transport's frame decoder, fed without a socket. The same input is cut
// into reads three ways (whole, byte by byte, and at sizes drawn from the
// input); all three must give the same frames, and no frame may be larger
// than the protocol allows.
#include "FrameDecoder.h"
#include "ITransport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrelo;

namespace {

struct Decoded {
    UUID type;
    std::string payload;
    bool operator==(const Decoded& other) const { return type == other.type && payload == other.payload; }
};

// Feeds data as a reader would: each read fills the decoder's rooms in
// order, at most next() bytes.
template <class NextSize>
std::vector<Decoded> Decode(const uint8_t* data, size_t size, NextSize next)
{
    FrameDecoder decoder;
    std::vector<Decoded> frames;
    size_t position = 0;
    while (position < size) {
        FrameDecoder::Room rooms[2] = {};
        const int count = decoder.PrepareRead(rooms);
        if (rooms[0].size == 0)
            __builtin_trap();  // a reader would spin
        const size_t wanted = std::min(size - position, next());
        size_t read = 0;
        for (int i = 0; i < count && read < wanted; ++i) {
            const size_t n = std::min(rooms[i].size, wanted - read);
            std::memcpy(rooms[i].data, data + position + read, n);
            read += n;
        }
        decoder.CommitRead(read);
        position += read;
        FrameDecoder::Frame frame;
        while (decoder.Next(&frame)) {
            if (frame.length > MAX_MESSAGE_SIZE || frame.capacity < frame.length ||
                (frame.length > 0 && !frame.payload))
                __builtin_trap();
            frames.push_back(
                {frame.type, std::string(reinterpret_cast<const char*>(frame.payload.get()), frame.length)});
        }
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte seeds the read sizes of the third pass; the rest is the
    // connection's byte stream.
    uint32_t seed = data[0] * 2654435761u + 1;
    ++data;
    --size;
    const std::vector<Decoded> whole = Decode(data, size, [] { return SIZE_MAX; });
    const std::vector<Decoded> bytes = Decode(data, size, [] { return size_t{1}; });
    const std::vector<Decoded> drawn = Decode(data, size, [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<size_t>((seed >> 8) % 70000 + 1);
    });
    if (!(whole == bytes) || !(whole == drawn))
        __builtin_trap();
    return 0;
}
