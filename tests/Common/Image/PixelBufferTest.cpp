#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PixelBuffer.h"
#include "PixelFormat.h"
#include "ReducedRatio.h"

using namespace tavrelo;
using tavrelo::vantorra::client::pixelscrape::PixelBuffer;

TEST(PixelBufferTest, SameSizeKeepsTheBlockNewSizeReplacesIt)
{
    PixelBuffer buffer;
    EXPECT_FALSE(buffer.storage);
    EXPECT_EQ(buffer.width, 0);
    EXPECT_EQ(buffer.height, 0);
    EXPECT_EQ(buffer.format, 0);

    buffer.setFormat(BGR);
    buffer.ensureSize(4, 3);
    ASSERT_TRUE(buffer.storage);
    ASSERT_NE(buffer.storage->GetBuffer(), nullptr);
    EXPECT_EQ(buffer.storage->GetCapacity(), 4 * 3 * 4);  // 4 bytes a pixel whatever the format
    EXPECT_EQ(buffer.format, BGR);
    std::memset(buffer.storage->GetBuffer(), 0x11, 48);

    // A reader that took a reference sees the next capture at the same size.
    RefHolder<RefCountedBuffer> reader;
    reader = buffer.storage.Get();
    buffer.setFormat(BGRA);
    buffer.ensureSize(4, 3);
    EXPECT_EQ(buffer.storage.Get(), reader.Get());
    std::memset(buffer.storage->GetBuffer(), 0x22, 48);
    EXPECT_EQ(reader->GetBuffer()[47], 0x22);

    // A new size gets a new block; the old one keeps its pixels for its reader.
    buffer.ensureSize(2, 2);
    EXPECT_NE(buffer.storage.Get(), reader.Get());
    EXPECT_EQ(buffer.storage->GetCapacity(), 16);
    EXPECT_EQ(buffer.format, BGRA);
    EXPECT_EQ(reader->GetBuffer()[0], 0x22);
    EXPECT_EQ(reader->GetBuffer()[47], 0x22);
}

TEST(PixelBufferTest, ZeroSizeAndImpossibleSizes)
{
    PixelBuffer fresh;
    fresh.ensureSize(0, 0);
    EXPECT_FALSE(fresh.storage);

    // Sizes whose byte count does not fit end without pixel data instead of
    // a wrapped, too small block; the same size is not retried.
    for (auto size : {std::pair<int, int>{70000, 70000}, std::pair<int, int>{-4, 8}}) {
        PixelBuffer buffer;
        buffer.ensureSize(8, 8);
        buffer.ensureSize(size.first, size.second);
        EXPECT_EQ(buffer.width, size.first);
        EXPECT_EQ(buffer.height, size.second);
        EXPECT_TRUE(!buffer.storage || buffer.storage->GetBuffer() == nullptr);
        buffer.ensureSize(size.first, size.second);
        EXPECT_TRUE(!buffer.storage || buffer.storage->GetBuffer() == nullptr);
    }
}

TEST(ReducedRatioTest, ReducesToLowestTerms)
{
    struct Case {
        uint32_t a, b, numerator, denominator;
        double value;
    };
    const Case cases[] = {
        {1920, 1080, 16, 9, 16.0 / 9.0},
        {1280, 1024, 5, 4, 1.25},
        {1366, 768, 683, 384, 683.0 / 384.0},
        {0, 5, 0, 1, 0.0},
        {7, 7, 1, 1, 1.0},
    };
    for (const Case& c : cases) {
        const ReducedRatio r(c.a, c.b);
        EXPECT_EQ(r.numerator, c.numerator) << c.a << ":" << c.b;
        EXPECT_EQ(r.denominator, c.denominator) << c.a << ":" << c.b;
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.a << ":" << c.b;
    }
    const ReducedRatio vertical(7, 0);
    EXPECT_EQ(vertical.numerator, 1u);
    EXPECT_EQ(vertical.denominator, 0u);
    EXPECT_TRUE(std::isinf(vertical.value));
}
