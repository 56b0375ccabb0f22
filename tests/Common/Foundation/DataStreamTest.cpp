/*
 * Checks the byte stream that carries call data, and the pool that keeps large blocks for reuse.
 * Values are appended in little-endian form without type tags, so a reader must ask for them in
 * the order and widths they were written; writing and reading keep separate positions. A typed
 * read that runs out of bytes, or a seek past the end, puts the stream in a failed state, in which
 * typed reads, writes and seeks fail until Rewind or ReadBytes clears it. The later tests build a
 * stream around an existing block, fill one from a file and follow blocks through the pool.
 */
#include "BlockPool.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"

#include <sstream>

#include <gtest/gtest.h>

#include <cstring>

namespace tavrelo {
namespace {

class DataStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IDataStream* raw = nullptr;
        ASSERT_EQ(CreateNetworkDataStream(&raw), RESULT_OK);
        s.Attach(raw);
    }

    // Returns the whole content without moving the read position: it notes the position, rewinds,
    // reads what remains and seeks back. Not for a stream in the failed state, where GetPosition
    // fails and the Rewind would clear that state.
    std::string Bytes()
    {
        std::string out;
        uint32_t len = 0;
        uint32_t pos = 0;
        s->GetPosition(pos);
        s->Rewind();
        s->ReadRemaining(out, len);
        s->SetPosition(pos);
        return out;
    }

    static std::string Hex(const std::string& bytes)
    {
        std::string out;
        char buf[3];
        // The unsigned type matters: a signed 0xfe would be formatted as fffffffe and cut to "ff"
        // by the three-byte buffer.
        for (unsigned char c : bytes) {
            std::snprintf(buf, sizeof(buf), "%02x", c);
            out += buf;
        }
        return out;
    }

    RefHolder<IDataStream> s;
};

TEST_F(DataStreamTest, EncodingIsLittleEndianWithoutPadding)
{
    s->WriteUint32(0x01020304);
    s->WriteInt8(-1);
    s->WriteInt16(-2);
    s->WriteUint16(0xA1B2);
    s->WriteInt32(-3);
    s->WriteInt64(-4);
    s->WriteUint64(0x1122334455667788ULL);
    // 1.0f has the bit pattern 0x3f800000 and -2.0 has 0xc000000000000000, so their low zero bytes
    // come first.
    s->WriteFloat(1.0f);
    s->WriteDouble(-2.0);
    s->WriteBool(true);
    s->WriteBool(false);
    // An empty string is only its four-byte count of 0, while WriteBytes adds no count at all.
    s->WriteString("");
    s->WriteBytes("\x00\xff", 2);
    EXPECT_EQ(Hex(Bytes()),
              "04030201"
              "ff"
              "feff"
              "b2a1"
              "fdffffff"
              "fcffffffffffffff"
              "8877665544332211"
              "0000803f"
              "00000000000000c0"
              "01"
              "00"
              "00000000"
              "00ff");

    int8_t i8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    int64_t i64;
    uint64_t u64;
    uint32_t u32;
    float f;
    double d;
    bool b1, b2;
    std::string str;
    ASSERT_EQ(s->ReadUint32(u32), RESULT_OK);
    ASSERT_EQ(s->ReadInt8(i8), RESULT_OK);
    ASSERT_EQ(s->ReadInt16(i16), RESULT_OK);
    ASSERT_EQ(s->ReadUint16(u16), RESULT_OK);
    ASSERT_EQ(s->ReadInt32(i32), RESULT_OK);
    ASSERT_EQ(s->ReadInt64(i64), RESULT_OK);
    ASSERT_EQ(s->ReadUint64(u64), RESULT_OK);
    ASSERT_EQ(s->ReadFloat(f), RESULT_OK);
    ASSERT_EQ(s->ReadDouble(d), RESULT_OK);
    ASSERT_EQ(s->ReadBool(b1), RESULT_OK);
    ASSERT_EQ(s->ReadBool(b2), RESULT_OK);
    ASSERT_EQ(s->ReadString(str), RESULT_OK);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(i8, -1);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u16, 0xA1B2);
    EXPECT_EQ(i32, -3);
    EXPECT_EQ(i64, -4);
    EXPECT_EQ(u64, 0x1122334455667788ULL);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, -2.0);
    EXPECT_TRUE(b1);
    EXPECT_FALSE(b2);
    EXPECT_EQ(str, "");
}

TEST_F(DataStreamTest, StringIsCountThenBytesAndAnyNonZeroBoolIsTrue)
{
    s->WriteString("Connection not found");
    // The text has 20 bytes, 0x14, so the little-endian count is 14000000.
    EXPECT_EQ(Hex(Bytes().substr(0, 4)), "14000000");
    EXPECT_EQ(Bytes().substr(4), "Connection not found");
    std::string text;
    ASSERT_EQ(s->ReadString(text), RESULT_OK);
    EXPECT_EQ(text, "Connection not found");

    s->WriteUint8(7);
    bool b = false;
    ASSERT_EQ(s->ReadBool(b), RESULT_OK);
    EXPECT_TRUE(b);
}

TEST_F(DataStreamTest, EmptyStream)
{
    uint32_t size = 99, got = 99;
    EXPECT_EQ(s->GetSize(size), RESULT_OK);
    EXPECT_EQ(size, 0u);
    char buf[4];
    // ReadBytes treats an empty stream as success with 0 bytes, while a typed read that lacks its
    // bytes fails.
    EXPECT_EQ(s->ReadBytes(buf, 4, got), RESULT_OK);
    EXPECT_EQ(got, 0u);
    uint8_t v;
    EXPECT_EQ(s->ReadUint8(v), RESULT_FAIL);
}

TEST_F(DataStreamTest, ShortReadIsStickyUntilRewind)
{
    s->WriteBytes("\x01\x02", 2);
    uint32_t v = 0;
    EXPECT_EQ(s->ReadUint32(v), RESULT_FAIL);
    EXPECT_EQ(v & 0xFFFF, 0x0201u);  // the remaining bytes land at the start
    uint32_t size = 0, pos = 0;
    uint16_t u16;
    EXPECT_EQ(s->WriteUint8(3), RESULT_FAIL);
    EXPECT_EQ(s->ReadUint16(u16), RESULT_FAIL);
    EXPECT_EQ(s->GetPosition(pos), RESULT_FAIL);
    EXPECT_EQ(s->SetPosition(0), RESULT_FAIL);
    EXPECT_EQ(s->GetSize(size), RESULT_OK);  // size in every state
    EXPECT_EQ(size, 2u);
    std::string all;
    uint32_t len = 0;
    // ReadRemaining reports the failed state but still hands over both bytes.
    EXPECT_EQ(s->ReadRemaining(all, len), RESULT_FAIL);
    EXPECT_EQ(all, "\x01\x02");

    EXPECT_EQ(s->Rewind(), RESULT_OK);
    ASSERT_EQ(s->ReadUint16(u16), RESULT_OK);
    EXPECT_EQ(u16, 0x0201);
}

TEST_F(DataStreamTest, ReadBytesClearsTheFailedStateWithoutReading)
{
    s->WriteBytes("abc", 3);
    uint32_t v;
    ASSERT_EQ(s->ReadUint32(v), RESULT_FAIL);
    char buf[4] = {};
    uint32_t got = 99;
    EXPECT_EQ(s->ReadBytes(buf, 4, got), RESULT_OK);
    EXPECT_EQ(got, 0u);                           // nothing read in the failed state...
    EXPECT_EQ(s->WriteBytes("d", 1), RESULT_OK);  // ...but it is cleared
    // Only "d" is left to read: the failed ReadUint32 had already used up "abc".
    ASSERT_EQ(s->ReadBytes(buf, 4, got), RESULT_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf[0], 'd');
}

TEST_F(DataStreamTest, StringCountChecks)
{
    // Above the cap: refused, position restored, no failed state.
    s->WriteUint32(IDataStream::MAX_STRING_SIZE + 1);
    s->WriteBytes("xy", 2);
    std::string text = "keep";
    EXPECT_EQ(s->ReadString(text), RESULT_FAIL);
    EXPECT_EQ(text, "keep");
    uint32_t pos = 99;
    EXPECT_EQ(s->GetPosition(pos), RESULT_OK);
    EXPECT_EQ(pos, 0u);

    // Exactly the cap passes the cap check; here the bytes are missing, so it
    // fails as a short read (failed state) rather than by the cap.
    s->Reset();
    s->WriteUint32(IDataStream::MAX_STRING_SIZE);
    EXPECT_EQ(s->ReadString(text), RESULT_FAIL);
    EXPECT_EQ(s->GetPosition(pos), RESULT_FAIL);

    // A count above what remains fails rather than returning a shorter string.
    s->Rewind();
    // The short read left the failed state, in which Reset is refused, so the Rewind has to come
    // first.
    s->Reset();
    s->WriteUint32(10);
    s->WriteBytes("abc", 3);
    EXPECT_EQ(s->ReadString(text), RESULT_FAIL);
    EXPECT_EQ(text, "keep");
    uint8_t b;
    EXPECT_EQ(s->ReadUint8(b), RESULT_FAIL);  // sticky like any short read
    s->Rewind();
    uint32_t count = 0;
    ASSERT_EQ(s->ReadUint32(count), RESULT_OK);
    EXPECT_EQ(count, 10u);

    // A short count field is a failed read of its own.
    s->Reset();
    s->WriteBytes("\x01", 1);
    EXPECT_EQ(s->ReadString(text), RESULT_FAIL);
}

TEST_F(DataStreamTest, FullCapSizedStringIsAccepted)
{
    // The cap is inclusive: this size passes, while a count one higher is refused in
    // StringCountChecks.
    const std::string big(IDataStream::MAX_STRING_SIZE, 'z');
    ASSERT_EQ(s->WriteString(big), RESULT_OK);
    std::string text;
    ASSERT_EQ(s->ReadString(text), RESULT_OK);
    EXPECT_EQ(text.size(), big.size());
}

TEST_F(DataStreamTest, ReadAndWritePositionsAreIndependent)
{
    uint32_t v = 0;
    s->WriteUint32(1);
    ASSERT_EQ(s->ReadUint32(v), RESULT_OK);
    EXPECT_EQ(v, 1u);
    s->WriteUint32(2);  // appends, wherever the reader is
    ASSERT_EQ(s->ReadUint32(v), RESULT_OK);
    EXPECT_EQ(v, 2u);

    uint32_t size = 0, pos = 0;
    // Position 4 is the start of the second value, so 4 of the 8 bytes remain.
    ASSERT_EQ(s->SetPosition(4), RESULT_OK);
    std::string rest, again;
    uint32_t len = 0;
    ASSERT_EQ(s->ReadRemaining(rest, len), RESULT_OK);
    ASSERT_EQ(s->ReadRemaining(again, len), RESULT_OK);  // position unchanged
    EXPECT_EQ(rest, again);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(s->GetSize(size), RESULT_OK);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(s->GetPosition(pos), RESULT_OK);
    EXPECT_EQ(pos, 4u);

    EXPECT_EQ(s->SetPosition(8), RESULT_OK);  // the end itself is a valid position
    EXPECT_EQ(s->SetPosition(9), RESULT_FAIL);
    EXPECT_EQ(s->GetPosition(pos), RESULT_FAIL);  // seek failure sets the failed state
    EXPECT_EQ(s->Reset(), RESULT_FAIL);           // reported in the failed state
    s->Rewind();
    EXPECT_EQ(s->Reset(), RESULT_OK);
    EXPECT_EQ(s->GetSize(size), RESULT_OK);
    EXPECT_EQ(size, 0u);
}

TEST_F(DataStreamTest, GrowsAcrossManyWrites)
{
    for (uint32_t i = 0; i < 100000; ++i) {
        ASSERT_EQ(s->WriteUint32(i), RESULT_OK);
    }
    uint32_t size = 0;
    s->GetSize(size);
    EXPECT_EQ(size, 400000u);
    // Reading starts only after all 400000 bytes (100000 values of 4) are written, so a byte lost
    // or moved when the storage grew would show as a wrong value.
    for (uint32_t i = 0; i < 100000; ++i) {
        uint32_t v = 0;
        ASSERT_EQ(s->ReadUint32(v), RESULT_OK);
        ASSERT_EQ(v, i);
    }
}

TEST_F(DataStreamTest, NullBuffersAreRefused)
{
    uint32_t got = 0;
    EXPECT_EQ(s->WriteBytes(nullptr, 4), RESULT_INVALID_POINTER);
    // A null pointer is accepted when there is nothing to copy.
    EXPECT_EQ(s->WriteBytes(nullptr, 0), RESULT_OK);
    s->WriteUint32(1);
    // Four bytes are available by now, so the refusal is due to the null buffer and not to missing
    // data.
    EXPECT_EQ(s->ReadBytes(nullptr, 4, got), RESULT_INVALID_POINTER);
    EXPECT_EQ(CreateNetworkDataStream(nullptr), RESULT_INVALID_POINTER);
}

TEST(DataStreamAdoptTest, AdoptedBlockIsTheContentAndGrowsLikeAnyOther)
{
    std::unique_ptr<uint8_t[]> block(new uint8_t[8]);
    // 2a 00 00 00 is 42 in little-endian form; with "xyz" that makes 7 used bytes in a block of 8.
    std::memcpy(block.get(), "\x2a\x00\x00\x00xyz", 7);
    // The stream takes over the block below, so this address is kept only to compare with and must
    // not be freed.
    const uint8_t* where = block.get();
    IDataStream* raw = nullptr;
    ASSERT_EQ(CreateNetworkDataStream(std::move(block), 7, 8, &raw), RESULT_OK);
    RefHolder<IDataStream> stream;
    stream.Attach(raw);
    NetworkDataStream* concrete = static_cast<NetworkDataStream*>(raw);

    const uint8_t* unread = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(concrete->PeekUnread(&unread, &length));
    EXPECT_EQ(where, unread);  // in place, not a copy
    EXPECT_EQ(7u, length);
    uint32_t value = 0;
    ASSERT_EQ(stream->ReadUint32(value), RESULT_OK);
    EXPECT_EQ(42u, value);
    ASSERT_TRUE(concrete->PeekUnread(&unread, &length));
    EXPECT_EQ(std::string("xyz"), std::string(reinterpret_cast<const char*>(unread), length));

    // Writing past the adopted capacity grows the stream and keeps the bytes.
    ASSERT_EQ(stream->WriteBytes("0123456789", 10), RESULT_OK);
    // 7 + 10 = 17 bytes no longer fit the adopted 8. The reader stands at 4, so 13 bytes remain.
    std::string rest;
    stream->ReadRemaining(rest, length);
    EXPECT_EQ("xyz0123456789", rest);

    // A failed read leaves nothing to send in place.
    uint8_t past = 0;
    ASSERT_EQ(stream->SetPosition(17), RESULT_OK);
    EXPECT_NE(stream->ReadUint8(past), RESULT_OK);
    EXPECT_FALSE(concrete->PeekUnread(&unread, &length));

    // Refused inputs: no block for a length of 1, and then a length of 2 above a capacity of 1.
    EXPECT_EQ(CreateNetworkDataStream(nullptr, 1, 1, &raw), RESULT_INVALID_POINTER);
    EXPECT_EQ(CreateNetworkDataStream(std::unique_ptr<uint8_t[]>(new uint8_t[1]), 2, 1, &raw), RESULT_INVALID_POINTER);
}

TEST(DataStreamAdoptTest, FileBytesAreReadStraightIntoTheStream)
{
    IDataStream* raw = nullptr;
    ASSERT_EQ(CreateNetworkDataStream(&raw), RESULT_OK);
    RefHolder<IDataStream> stream;
    stream.Attach(raw);
    NetworkDataStream* concrete = static_cast<NetworkDataStream*>(raw);
    stream->WriteUint32(7);
    std::istringstream file("abcdefgh");
    uint32_t got = 0;
    // The first call takes "abcde" of the eight bytes and appends it behind the 4 bytes of the
    // Uint32; the second finds only "fgh" and still returns RESULT_OK.
    ASSERT_EQ(AppendFromStream(raw, file, 5, &got), RESULT_OK);
    EXPECT_EQ(5u, got);
    // The end of the file: only what came is kept.
    ASSERT_EQ(AppendFromStream(raw, file, 5, &got), RESULT_OK);
    EXPECT_EQ(3u, got);
    const uint8_t* unread = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(concrete->PeekUnread(&unread, &length));
    // The literal is split because the last hex escape would otherwise swallow the letters a to f;
    // the explicit length of 12 keeps the zero bytes.
    EXPECT_EQ(std::string("\x07\x00\x00\x00" "abcdefgh", 12), std::string(reinterpret_cast<const char*>(unread), length));
}

TEST(BlockPoolTest, KeepsTheLastLargeBlocksWithinItsBounds)
{
    // Up to 2 blocks of 100 bytes or more, 500 bytes in all.
    auto pool = std::make_shared<BlockPool>(2, 100, 500);
    ByteBlock small = pool->Take(50);
    ByteBlock a = pool->Take(200);
    ByteBlock b = pool->Take(300);
    ByteBlock c = pool->Take(150);
    const uint8_t* whereB = b.get();
    const uint8_t* whereC = c.get();
    // Resetting a ByteBlock hands it to the pool, so the order of release decides what is kept. a
    // and b make 500 bytes, just within the bounds; c would make 3 blocks and 650 bytes, so a, the
    // oldest, goes.
    small.reset();
    a.reset();
    b.reset();
    c.reset();
    // The small one was freed; a went to make room for b and c (2 blocks,
    // 450 bytes).
    EXPECT_EQ(2u, pool->KeptCount());
    EXPECT_FALSE(pool->TakeKept(400));  // none that large
    EXPECT_FALSE(pool->TakeKept(70));  // b and c would waste more than half
    ByteBlock again = pool->TakeKept(250);
    EXPECT_EQ(whereB, again.get());
    // The deleter carries the block's real capacity, 300, not the 250 asked for.
    EXPECT_EQ(300u, again.get_deleter().capacity);
    // Take reuses a kept block if one suits: c's 150 bytes are within twice the 120 asked for. For
    // 70 the bound was 140, which ruled c out.
    ByteBlock fits = pool->Take(120);
    EXPECT_EQ(whereC, fits.get());
    EXPECT_EQ(0u, pool->KeptCount());

    // A block released after its pool is gone is simply freed.
    pool.reset();
    again.reset();
}

}  // namespace
}  // namespace tavrelo
