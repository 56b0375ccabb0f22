/*
 * Exercises a stream buffer over one growable memory block through ordinary std::ostream and
 * std::istream objects. Reading and writing keep separate positions in that block, so one buffer
 * can serve both streams at once. The cases follow the capacity as writes pass it, the limits of
 * seeking and reading, and the exchange of the block for one from the caller.
 */
#include "RefCountedBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

namespace tavrelo {
namespace {

// Keeps one reference and gives it up at scope end.
struct BufferRef {
    // The streams in the cases only borrow buf, so a BufferRef must outlive every use of them.
    explicit BufferRef(int32_t capacity) : buf(new RefCountedBuffer(capacity)) {}
    ~BufferRef() { buf->Release(); }
    RefCountedBuffer* buf;
};

TEST(RefCountedBuffer, GrowthSteps)
{
    // The rows fit doubling with a floor of 128: from 0 the first byte gives 128 and the 129th
    // gives 256; from 100 the 101st gives 200.
    struct Row {
        int32_t initial;
        int writes;
        int32_t capacity;
    } rows[] = {{0, 1, 128}, {0, 128, 128}, {0, 129, 256}, {100, 100, 100}, {100, 101, 200}};
    for (const auto& r : rows) {
        BufferRef ref(r.initial);
        std::ostream out(ref.buf);
        for (int i = 0; i < r.writes; ++i) {
            out.put(static_cast<char>('a' + i % 26));
        }
        ASSERT_TRUE(out.good());
        EXPECT_EQ(ref.buf->GetCapacity(), r.capacity) << r.initial << "/" << r.writes;
        // Content survives the moves of the block.
        for (int i = 0; i < r.writes; ++i) {
            ASSERT_EQ(ref.buf->GetBuffer()[i], static_cast<char>('a' + i % 26));
        }
        EXPECT_EQ(static_cast<int>(out.tellp()), r.writes);
    }
}

// A writer that knows its size has the block grown to it at once, its
// content and both positions kept; a smaller size changes nothing.
TEST(RefCountedBuffer, ReserveGrowsOnceAndKeepsWhatWasWritten)
{
    BufferRef ref(0);
    std::ostream out(ref.buf);
    std::istream in(ref.buf);
    out.write("head", 4);
    // Moves the read position to 1 before the block grows, so the read at the end must give "ead"
    // and not "hea".
    char first = 0;
    in.get(first);
    ASSERT_TRUE(ref.buf->Reserve(1000));
    EXPECT_EQ(ref.buf->GetCapacity(), 1000);
    EXPECT_TRUE(ref.buf->Reserve(10));
    EXPECT_EQ(ref.buf->GetCapacity(), 1000);
    out.write("tail", 4);
    EXPECT_EQ(static_cast<int>(out.tellp()), 8);
    EXPECT_EQ(std::string(ref.buf->GetBuffer(), 8), "headtail");
    EXPECT_EQ(ref.buf->GetCapacity(), 1000);
    char next[4] = {};
    in.read(next, 3);
    EXPECT_EQ(std::string(next, 3), "ead");
}

TEST(RefCountedBuffer, ReadsBackAndSeeksWithinTheBlock)
{
    BufferRef ref(16);
    std::ostream out(ref.buf);
    out.write("hello world", 11);
    std::istream in(ref.buf);
    char text[6] = {};
    in.read(text, 5);
    EXPECT_STREQ(text, "hello");

    // The end is the capacity, not the bytes written.
    EXPECT_EQ(static_cast<int>(in.seekg(0, std::ios_base::end).tellg()), 16);
    // 16 - 10 = 6, the offset of the w in "world".
    EXPECT_EQ(static_cast<int>(in.seekg(-10, std::ios_base::cur).tellg()), 6);
    in.read(text, 5);
    EXPECT_STREQ(text, "world");
    // One past the capacity of 16 is refused and sets failbit; until clear removes it, further
    // seeks do nothing.
    in.seekg(17, std::ios_base::beg);
    EXPECT_TRUE(in.fail());
    in.clear();
    EXPECT_EQ(static_cast<int>(in.seekg(std::streampos(0)).tellg()), 0);
    out.seekp(6);
    out.write("there", 5);
    EXPECT_EQ(std::string(ref.buf->GetBuffer(), 11), "hello there");
}

TEST(RefCountedBuffer, ReadStopsAtTheEndOfTheBlock)
{
    BufferRef ref(4);
    std::memcpy(ref.buf->GetBuffer(), "abcd", 4);
    std::istream in(ref.buf);
    char text[8] = {};
    // Asking for 8 bytes from a block of 4 delivers 4 and then meets the end.
    in.read(text, 8);
    EXPECT_EQ(in.gcount(), 4);
    EXPECT_TRUE(in.eof());
}

TEST(RefCountedBuffer, SetbufTakesOverAMallocBlock)
{
    BufferRef ref(8);
    // The buffer owns this block once pubsetbuf has taken it, so the test must not free it.
    char* block = static_cast<char*>(std::malloc(3));
    std::memcpy(block, "xyz", 3);
    ref.buf->pubsetbuf(block, 3);
    EXPECT_EQ(ref.buf->GetBuffer(), block);
    EXPECT_EQ(ref.buf->GetCapacity(), 3);
    std::ostream out(ref.buf);
    // Writing starts at offset 0, so ABCD replaces xyz. The fourth byte exceeds the 3 available,
    // and doubling to 6 stays below the floor of 128.
    out.write("ABCD", 4);  // grows past the adopted block
    EXPECT_EQ(ref.buf->GetCapacity(), 128);
    EXPECT_EQ(std::string(ref.buf->GetBuffer(), 4), "ABCD");
}

}  // namespace
}  // namespace tavrelo
