// Halving a kept picture: each new pixel the rounded mean of the two by two
// it covers, computed here from the bytes given, so that halving again and
// again leaves the colours where they were. Swapping red and blue, between
// the display's order and the model's, exactly.

#include "PictureScaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using tavrelo::vantorra::client::HalfPicture;
using tavrelo::vantorra::client::HalvePicture;
using tavrelo::vantorra::client::PictureSize;
using tavrelo::vantorra::client::SwapRedAndBlue;

TEST(PictureScalingTest, HalvingTakesTheRoundedMeanOfEachTwoByTwo)
{
    for (const PictureSize size : {PictureSize{2, 2}, PictureSize{5, 3}, PictureSize{64, 34}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // Opaque, every colour byte different from its neighbours'.
        std::vector<uint8_t> from(static_cast<size_t>(size.Bytes()));
        for (size_t i = 0; i < from.size(); ++i) {
            from[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 37 + i / 7);
        }
        const PictureSize half = HalfPicture(size);
        ASSERT_EQ(half.width, size.width / 2);
        ASSERT_EQ(half.height, size.height / 2);
        std::vector<uint8_t> to(static_cast<size_t>(half.Bytes()));
        ASSERT_TRUE(HalvePicture(from.data(), size, to.data()));
        const auto at = [&](uint32_t x, uint32_t y, uint32_t c) { return from[(size_t{y} * size.width + x) * 4 + c]; };
        for (uint32_t y = 0; y < half.height; ++y) {
            for (uint32_t x = 0; x < half.width; ++x) {
                for (uint32_t c = 0; c < 4; ++c) {
                    const int sum = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                                    at(2 * x + 1, 2 * y + 1, c);
                    ASSERT_EQ(to[(size_t{y} * half.width + x) * 4 + c], (sum + 2) / 4)
                        << "(" << x << ", " << y << ") channel " << c;
                }
            }
        }
    }
}

// Widths about the vector lengths and their remainders, into another block
// and in place; alpha as it was.
TEST(PictureScalingTest, SwappingRedAndBlueMovesOnlyThoseTwo)
{
    for (const PictureSize size : {PictureSize{1, 1}, PictureSize{3, 2}, PictureSize{17, 3}, PictureSize{67, 5}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        std::vector<uint8_t> rgba(static_cast<size_t>(size.Bytes()));
        std::vector<uint8_t> bgra(rgba.size());
        for (size_t i = 0; i < rgba.size(); i += 4) {
            const uint8_t r = static_cast<uint8_t>(i * 7 + 1);
            const uint8_t g = static_cast<uint8_t>(i * 11 + 2);
            const uint8_t b = static_cast<uint8_t>(i * 13 + 3);
            const uint8_t a = static_cast<uint8_t>(i * 17 + 4);
            const uint8_t given[] = {r, g, b, a};
            const uint8_t kept[] = {b, g, r, a};
            std::copy(given, given + 4, rgba.begin() + static_cast<std::ptrdiff_t>(i));
            std::copy(kept, kept + 4, bgra.begin() + static_cast<std::ptrdiff_t>(i));
        }
        std::vector<uint8_t> to(rgba.size());
        ASSERT_TRUE(SwapRedAndBlue(rgba.data(), size, to.data()));
        EXPECT_EQ(to, bgra);
        std::vector<uint8_t> inPlace = bgra;
        ASSERT_TRUE(SwapRedAndBlue(inPlace.data(), size, inPlace.data()));
        EXPECT_EQ(inPlace, rgba);
    }
    uint8_t pixel[4] = {};
    EXPECT_FALSE(SwapRedAndBlue(pixel, PictureSize{0, 1}, pixel));
    EXPECT_FALSE(SwapRedAndBlue(nullptr, PictureSize{1, 1}, pixel));
    EXPECT_FALSE(SwapRedAndBlue(pixel, PictureSize{1, 1}, nullptr));
}

}  // namespace
