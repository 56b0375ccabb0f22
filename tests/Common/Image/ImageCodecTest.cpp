// What both still-image codecs share: format recognition and the source
// checks and output failures of encoding.

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "ImageTestUtil.h"
#include "JpegEncoding.h"
#include "PixelFormat.h"
#include "PngEncoding.h"
#include "RefHolder.h"

using namespace tavrelo;
using namespace imagetest;

namespace {

// One local pointer serves both factories, so each codec goes into its holder before the next call
// overwrites it. gtest's ASSERT macros cannot be used in a constructor, hence EXPECT_EQ.
struct Codecs {
    RefHolder<IImageEncoding> jpeg;
    RefHolder<IImageEncoding> png;
    Codecs()
    {
        IImageEncoding* codec = nullptr;
        EXPECT_EQ(JpegEncoding::CreateInstance(100, 0, &codec), RESULT_OK);
        jpeg.Attach(codec);
        EXPECT_EQ(PngEncoding::CreateInstance(&codec), RESULT_OK);
        png.Attach(codec);
    }
};

// An output that takes the first `room` bytes and then refuses.
class LimitedBuf : public std::streambuf {
public:
    explicit LimitedBuf(size_t room) : m_room(room) {}

protected:
    // No put area is set, so each byte arrives here on its own and m_room counts exactly. With a
    // room of 2 the third byte gets eof, on which the ostream sets badbit. A 0xFF byte arrives as
    // 255, so it is not taken for eof.
    int_type overflow(int_type ch) override
    {
        if (m_room == 0 || traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::eof();
        }
        --m_room;
        return ch;
    }

private:
    size_t m_room;
};

}  // namespace

TEST(ImageCodecTest, FactoriesRefuseANullOutPointer)
{
    EXPECT_EQ(JpegEncoding::CreateInstance(100, 0, nullptr), RESULT_INVALID_POINTER);
    EXPECT_EQ(PngEncoding::CreateInstance(nullptr), RESULT_INVALID_POINTER);
}

TEST(ImageCodecTest, RecognisesItsOwnFormatAndRestoresThePosition)
{
    Codecs codecs;
    const std::string jpegStart("\xFF\xD8\xFF\xE0", 4);
    const std::string pngStart("\x89PNG\r\n\x1A\n", 8);
    const std::string padding(10, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::streamoff position;
        bool jpeg;
        bool png;
    };
    // Codecs must judge from the current position: in the third case it is 2, where the bytes are
    // FF E0 instead of FF D8. The cut signature has 7 of its 8 bytes.
    const Case cases[] = {
        {"jpeg at byte 10", padding + jpegStart, 10, true, false},
        {"png at byte 10", padding + pngStart + "rest", 10, false, true},
        {"jpeg bytes before the position", jpegStart + padding, 2, false, false},
        {"single FF", std::string("\xFF", 1), 0, false, false},
        {"png signature cut short", pngStart.substr(0, 7), 0, false, false},
        {"empty", "", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream input(c.bytes);
        input.seekg(c.position);
        // Starts as the opposite of the expected answer, so a codec that leaves the flag unwritten
        // fails.
        bool isJpeg = !c.jpeg;
        bool isPng = !c.png;
        EXPECT_EQ(codecs.jpeg->IsImageFormat(input, &isJpeg), RESULT_OK);
        // The PNG check reads the same stream next. tellg() gives -1 while failbit is set, so a
        // short read must also be cleared.
        EXPECT_EQ(static_cast<std::streamoff>(input.tellg()), c.position);
        EXPECT_EQ(codecs.png->IsImageFormat(input, &isPng), RESULT_OK);
        EXPECT_EQ(static_cast<std::streamoff>(input.tellg()), c.position);
        EXPECT_EQ(isJpeg, c.jpeg);
        EXPECT_EQ(isPng, c.png);
    }
}

TEST(ImageCodecTest, EncodersCheckTheSourceFirst)
{
    Codecs codecs;
    struct Case {
        const char* name;
        size_t sourceSize;
        int32_t format;
        uint32_t stride, top, left, width, height;
        RESULT expected;
    };
    // In the second case the stride of 10 is also below the 150-byte row, yet 1500 bytes of pixels
    // against 1000 must win as the error. The stride of 299 comes with 6990 bytes, enough for 4000
    // of pixels, so only the stride is wrong. The offset row is 380 bytes alone, but (10 + 95) * 4
    // = 420 exceeds 400. In the wrapping case 0x40000000 * 4 is 0 in 32 bits.
    const Case cases[] = {
        {"rows beyond the source", 100 * 4 * 10 - 1, BGRA, 400, 0, 0, 100, 10, RESULT_IMAGE_SOURCE_TOO_SMALL},
        {"rectangle beyond the source", 1000, RGB, 10, 0, 0, 50, 10, RESULT_IMAGE_SOURCE_TOO_SMALL},
        {"stride shorter than a row", 299 * 10 + 4000, BGRA, 299, 0, 0, 100, 10, RESULT_IMAGE_STRIDE_TOO_SMALL},
        // The rectangle would run past the end of its row into the next one.
        {"offset row past the stride", 400 * 10 + 1000, BGRA, 400, 0, 10, 95, 10, RESULT_IMAGE_STRIDE_TOO_SMALL},
        // 32-bit products would wrap to small numbers here.
        {"wrapping products", 4096, RGB, 0x40000000, 0, 0, 1, 4, RESULT_IMAGE_SOURCE_TOO_SMALL},
        {"format without a pixel size", 4096, RGB565, 32, 0, 0, 4, 4, RESULT_INVALID_ARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> source(c.sourceSize, 0x80);
        std::string encoded;
        EXPECT_EQ(Encode(codecs.jpeg.Get(), source, c.format, c.stride, c.top, c.left, c.width, c.height, &encoded),
                  c.expected);
        EXPECT_EQ(Encode(codecs.png.Get(), source, c.format, c.stride, c.top, c.left, c.width, c.height, &encoded),
                  c.expected);
        EXPECT_TRUE(encoded.empty());
    }
}

TEST(ImageCodecTest, EncodersReportAFailingOutput)
{
    Codecs codecs;
    // Noise so that the compressed data is well past the first few bytes.
    std::vector<uint8_t> source(256 * 256 * 3);
    // The fixed seed repeats the same bytes every run. Bits 16 to 23 are used because this
    // generator's low bits have short cycles.
    uint32_t seed = 12345;
    for (auto& byte : source) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    for (size_t room : {size_t(0), size_t(100), size_t(20000)}) {
        SCOPED_TRACE(room);
        const std::string bytes(source.begin(), source.end());
        {
            // Encode() would not do here, as its string stream has no such limit. Each codec gets
            // fresh streams, since the first run consumes its input and leaves its output failed.
            std::istringstream input(bytes);
            LimitedBuf buf(room);
            std::ostream output(&buf);
            EXPECT_EQ(codecs.jpeg->EncodeImage(input, RGB, 256 * 3, 0, 0, 256, 256, output), RESULT_IMAGE_CODEC_ERROR);
        }
        {
            std::istringstream input(bytes);
            LimitedBuf buf(room);
            std::ostream output(&buf);
            EXPECT_EQ(codecs.png->EncodeImage(input, RGB, 256 * 3, 0, 0, 256, 256, output), RESULT_OUT_OF_MEMORY);
        }
    }
}
