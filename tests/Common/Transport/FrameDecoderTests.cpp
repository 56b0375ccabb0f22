// The frame decoder without a socket: one byte stream cut into reads in
// many ways must always give the same frames.

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "FrameDecoder.h"
#include "ITransport.h"
#include "TransportTestSupport.h"

using namespace tavrelo;
using namespace transport_test;

namespace {

const UUID kOther("0a0b0c0d-1111-2222-3333-444455556666");
// The most memory an announced length gets before its bytes arrive.
constexpr size_t kFirstBlockLimit = (1u << 20) + 4096;

struct Decoded {
    UUID type;
    Bytes payload;
};

// Feeds stream to a decoder as the reader does, in reads whose sizes
// split() picks, each filling the decoder's rooms in order.
std::vector<Decoded> Decode(const Bytes& stream, const std::function<size_t()>& split)
{
    FrameDecoder decoder;
    std::vector<Decoded> frames;
    size_t position = 0;
    while (position < stream.size()) {
        FrameDecoder::Room rooms[2] = {};
        const int count = decoder.PrepareRead(rooms);
        EXPECT_GT(rooms[0].size, 0u);
        size_t wanted = std::min(stream.size() - position, std::max<size_t>(1, split()));
        size_t read = 0;
        for (int i = 0; i < count && read < wanted; ++i) {
            size_t n = std::min(rooms[i].size, wanted - read);
            std::memcpy(rooms[i].data, stream.data() + position + read, n);
            read += n;
        }
        decoder.CommitRead(read);
        position += read;
        FrameDecoder::Frame frame;
        while (decoder.Next(&frame)) {
            EXPECT_GE(frame.capacity, frame.length);
            frames.push_back({frame.type, Bytes(reinterpret_cast<const char*>(frame.payload.get()), frame.length)});
        }
    }
    return frames;
}

TEST(FrameDecoder, EveryWayOfSplittingTheReadsGivesTheSameFrames)
{
    Bytes large(300 * 1024, 0);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31 + 7);
    // Two 64 KiB frames back to back: the second reuses the block the first
    // released, and must show none of its bytes.
    const Bytes first(64 * 1024, 'f');
    const Bytes second = Bytes(64 * 1024 - 1, 's') + "!";
    // Garbage, a text message, a near-marker, an oversize header and a cut
    // marker between the frames are all skipped.
    const Bytes stream = Bytes("garbage\0T", 9) + FrameBytes(kType, "") + "TVLMSG:some text" +
                         FrameBytes(kOther, "small") + "TVLMSGx" + FrameHeader(kType, MAX_MESSAGE_SIZE + 1) + "junk" +
                         FrameBytes(kType, large) + FrameBytes(kType, first) + FrameBytes(kOther, second) + "TVLMS" +
                         FrameBytes(kOther, Bytes("\0TVLMSG\0", 8));
    const std::vector<Decoded> expected = {{kType, ""},    {kOther, "small"}, {kType, large},
                                           {kType, first}, {kOther, second},  {kOther, Bytes("\0TVLMSG\0", 8)}};

    std::mt19937 random(1234);
    struct Case {
        const char* name;
        std::function<size_t()> split;
    };
    const Case cases[] = {
        {"whole", [] { return SIZE_MAX; }},
        {"1", [] { return 1; }},
        {"2", [] { return 2; }},
        {"6", [] { return 6; }},
        {"7", [] { return 7; }},
        {"26", [] { return 26; }},
        {"27", [] { return 27; }},
        {"28", [] { return 28; }},
        {"4096", [] { return 4096; }},
        {"65535", [] { return 65535; }},
        {"65537", [] { return 65537; }},
        {"random up to 100", [&] { return random() % 100 + 1; }},
        {"random up to 100000", [&] { return random() % 100000 + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Decoded> frames = Decode(stream, c.split);
        ASSERT_EQ(expected.size(), frames.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].type, frames[i].type) << i;
            EXPECT_TRUE(expected[i].payload == frames[i].payload) << i;
        }
    }
}

TEST(FrameDecoder, LargestLengthIsAcceptedAndOneMoreIsHuntedThrough)
{
    FrameDecoder decoder;
    FrameDecoder::Frame frame;
    for (uint32_t length : {MAX_MESSAGE_SIZE, MAX_MESSAGE_SIZE + 1}) {
        SCOPED_TRACE(length);
        decoder.Reset();
        Bytes header = FrameHeader(kType, length);
        FrameDecoder::Room rooms[2] = {};
        decoder.PrepareRead(rooms);
        std::memcpy(rooms[0].data, header.data(), header.size());
        decoder.CommitRead(header.size());
        EXPECT_FALSE(decoder.Next(&frame));
        if (length == MAX_MESSAGE_SIZE) {
            // Inside the payload; an announced length alone gets at most
            // 1 MiB and a page before the bytes arrive.
            EXPECT_EQ(FrameDecoder::READING_PAYLOAD, decoder.GetState());
            EXPECT_EQ(1, decoder.PrepareRead(rooms));
            EXPECT_LE(rooms[0].size, kFirstBlockLimit);
        } else {
            // The type was skipped by the hunt.
            EXPECT_EQ(FrameDecoder::HUNTING, decoder.GetState());
            EXPECT_EQ(0u, decoder.Buffered());
        }
    }
}

TEST(FrameDecoder, PayloadIsReadStraightIntoTheBlockTheFrameHandsOver)
{
    FrameDecoder decoder;
    FrameDecoder::Frame frame;
    FrameDecoder::Room rooms[2] = {};
    Bytes header = FrameHeader(kType, 200000);
    ASSERT_EQ(1, decoder.PrepareRead(rooms));
    std::memcpy(rooms[0].data, header.data(), header.size());
    decoder.CommitRead(header.size());
    ASSERT_FALSE(decoder.Next(&frame));

    // With nothing buffered ahead, reads land in the payload itself, and
    // after this large one only the next header is read besides.
    ASSERT_EQ(2, decoder.PrepareRead(rooms));
    uint8_t* start = rooms[0].data;
    ASSERT_EQ(200000u, rooms[0].size);
    EXPECT_EQ(27u, rooms[1].size);
    std::memset(start, 'p', 150000);
    decoder.CommitRead(150000);
    ASSERT_FALSE(decoder.Next(&frame));
    ASSERT_EQ(2, decoder.PrepareRead(rooms));
    EXPECT_EQ(start + 150000, rooms[0].data);
    ASSERT_EQ(50000u, rooms[0].size);
    std::memset(rooms[0].data, 'q', rooms[0].size);
    Bytes next = FrameHeader(kOther, 5);
    std::memcpy(rooms[1].data, next.data(), next.size());
    decoder.CommitRead(50000 + next.size());
    ASSERT_TRUE(decoder.Next(&frame));
    EXPECT_EQ(start, frame.payload.get());
    EXPECT_EQ(200000u, frame.length);
    EXPECT_EQ('q', frame.payload[199999]);

    // The next frame's header came with it; its payload gets its own block.
    ASSERT_FALSE(decoder.Next(&frame));
    EXPECT_EQ(FrameDecoder::READING_PAYLOAD, decoder.GetState());
    ASSERT_EQ(2, decoder.PrepareRead(rooms));
    EXPECT_EQ(5u, rooms[0].size);
    EXPECT_EQ(64u * 1024, rooms[1].size);
}

// Feeds a frame's header; the decoder is then inside its payload.
void StartFrame(FrameDecoder* decoder, uint32_t length)
{
    FrameDecoder::Frame frame;
    FrameDecoder::Room rooms[2] = {};
    const Bytes header = FrameHeader(kType, length);
    decoder->PrepareRead(rooms);
    std::memcpy(rooms[0].data, header.data(), header.size());
    decoder->CommitRead(header.size());
    ASSERT_FALSE(decoder->Next(&frame));
    ASSERT_EQ(FrameDecoder::READING_PAYLOAD, decoder->GetState());
}

// Fills the payload as the reads come; returns the whole frame.
FrameDecoder::Frame FinishFrame(FrameDecoder* decoder, char fill)
{
    FrameDecoder::Frame frame;
    while (!decoder->Next(&frame)) {
        FrameDecoder::Room rooms[2] = {};
        decoder->PrepareRead(rooms);
        std::memset(rooms[0].data, fill, rooms[0].size);
        decoder->CommitRead(rooms[0].size);
    }
    return frame;
}

TEST(FrameDecoder, AfterALargeFrameTheNextReadTakesAHeaderSoALargePayloadBehindItIsNotCopied)
{
    // Uploads and pulled files send a large frame, wait for its answer and
    // send the next: each time the decoder starts empty behind a large frame.
    FrameDecoder decoder;
    FrameDecoder::Room rooms[2] = {};
    for (int frame = 0; frame < 2; ++frame) {
        StartFrame(&decoder, 200000);
        ASSERT_EQ(200000u, FinishFrame(&decoder, 'a').length);
        ASSERT_EQ(1, decoder.PrepareRead(rooms));
        ASSERT_EQ(27u, rooms[0].size);
        const Bytes header = FrameHeader(kType, 200000);
        std::memcpy(rooms[0].data, header.data(), header.size());
        decoder.CommitRead(header.size());
        FrameDecoder::Frame none;
        ASSERT_FALSE(decoder.Next(&none));
        decoder.PrepareRead(rooms);
        EXPECT_EQ(200000u, rooms[0].size);  // the whole payload lands in its block
        ASSERT_EQ('b', FinishFrame(&decoder, 'b').payload[199999]);
    }

    // Only the first read after it: bytes that start no frame, and small
    // frames, are read a staging buffer's worth at a time again.
    ASSERT_EQ(1, decoder.PrepareRead(rooms));
    ASSERT_EQ(27u, rooms[0].size);
    std::memset(rooms[0].data, 'x', rooms[0].size);
    decoder.CommitRead(rooms[0].size);
    FrameDecoder::Frame none;
    ASSERT_FALSE(decoder.Next(&none));
    ASSERT_EQ(1, decoder.PrepareRead(rooms));
    EXPECT_EQ(64u * 1024, rooms[0].size);
    decoder.CommitRead(0);
    StartFrame(&decoder, 5);
    FinishFrame(&decoder, 's');
    ASSERT_EQ(1, decoder.PrepareRead(rooms));
    EXPECT_EQ(64u * 1024, rooms[0].size);
}

TEST(FrameDecoder, ReleasedLargePayloadsAreReadIntoAgainWhole)
{
    // Just over the memory an announced length gets before its bytes come.
    const uint32_t length = kFirstBlockLimit + 44;
    FrameDecoder decoder;
    StartFrame(&decoder, length);
    FrameDecoder::Frame first = FinishFrame(&decoder, 'a');
    ASSERT_EQ(length, first.length);
    const uint8_t* block = first.payload.get();

    // Held by its consumer, the block is not handed out again.
    StartFrame(&decoder, length);
    FrameDecoder::Frame second = FinishFrame(&decoder, 'b');
    EXPECT_NE(block, second.payload.get());
    EXPECT_EQ('a', first.payload[length - 1]);
    EXPECT_EQ('b', second.payload[length - 1]);

    // Released, it takes the next frame whole in one read.
    first = FrameDecoder::Frame();
    StartFrame(&decoder, length);
    FrameDecoder::Room rooms[2] = {};
    ASSERT_EQ(2, decoder.PrepareRead(rooms));
    EXPECT_EQ(block, rooms[0].data);
    EXPECT_EQ(length, rooms[0].size);
    std::memset(rooms[0].data, 'c', rooms[0].size);
    decoder.CommitRead(rooms[0].size);
    FrameDecoder::Frame third;
    ASSERT_TRUE(decoder.Next(&third));
    EXPECT_EQ(block, third.payload.get());
    EXPECT_EQ('c', third.payload[0]);

    // An announced length larger than every kept block still gets no more
    // than before until its bytes come.
    StartFrame(&decoder, 64u << 20);
    ASSERT_EQ(1, decoder.PrepareRead(rooms));
    EXPECT_LE(rooms[0].size, kFirstBlockLimit);
}

TEST(FrameDecoder, AOneMebibyteChunkWithItsHeadersIsReadWholeIntoItsFirstBlock)
{
    // A served file's 1 MiB chunk travels with its position, the media
    // record's ids and size and the remote call's header around it.
    const struct {
        uint32_t length;
        size_t firstRoom;
    } cases[] = {
        {(1u << 20) + 4 + 36 + 35, (1u << 20) + 4 + 36 + 35},
        {kFirstBlockLimit, kFirstBlockLimit},
        {kFirstBlockLimit + 1, kFirstBlockLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        FrameDecoder decoder;
        StartFrame(&decoder, c.length);
        FrameDecoder::Room rooms[2] = {};
        decoder.PrepareRead(rooms);
        EXPECT_EQ(c.firstRoom, rooms[0].size);
    }
}

TEST(FrameDecoder, AStreamOf64KiBFramesHeldByItsConsumersReusesTheirBlocks)
{
    // Frames of a fast sender run ahead of the thread that delivers them
    // while it waits for a core: a hundred are held at once, then released
    // in order.
    const uint32_t length = 64 * 1024;
    FrameDecoder decoder;
    std::vector<FrameDecoder::Frame> held;
    for (int i = 0; i < 100; ++i) {
        StartFrame(&decoder, length);
        held.push_back(FinishFrame(&decoder, 'h'));
    }
    const uint8_t* lastReleased = held.back().payload.get();
    held.clear();
    EXPECT_EQ(100u, decoder.KeptPayloads());

    // The next frame is read into the block released last, the one whose
    // pages the cache most likely still holds.
    StartFrame(&decoder, length);
    FrameDecoder::Room rooms[2] = {};
    ASSERT_EQ(2, decoder.PrepareRead(rooms));
    EXPECT_EQ(lastReleased, rooms[0].data);
}

TEST(FrameDecoder, PayloadsOutliveTheDecoder)
{
    FrameDecoder::Frame frame;
    {
        FrameDecoder decoder;
        StartFrame(&decoder, 100000);
        frame = FinishFrame(&decoder, 'z');
    }
    EXPECT_EQ('z', frame.payload[99999]);
    frame = FrameDecoder::Frame();  // freed, its pool gone (the sanitizer watches)
}

}  // namespace
