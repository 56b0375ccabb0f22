// PNG decoding and encoding checked against ImageMagick and pngcheck on
// fixtures made at test time.

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include <zlib.h>

#include "ILogStore.h"
#include "ILogger.h"
#include "IRefCountImpl.h"
#include "ImageTestUtil.h"
#include "LogLevels.h"
#include "PixelFormat.h"
#include "PngEncoding.h"
#include "RefHolder.h"

using namespace tavrelo;
using namespace imagetest;

namespace {

RefHolder<IImageEncoding> MakePngCodec()
{
    IImageEncoding* codec = nullptr;
    EXPECT_EQ(PngEncoding::CreateInstance(&codec), RESULT_OK);
    RefHolder<IImageEncoding> holder;
    holder.Attach(codec);
    return holder;
}

// Log store that flattens each entry to "level|function|message", so one substring search can pin
// down severity, origin and text together. Write and Contains take the same mutex, because log
// lines may arrive on other threads than the one that searches.
class CapturingStore : public ILogStore, public IRefCountImpl {
public:
    void Write(uint32_t level, const std::string&, const std::string& function, int64_t, uint32_t, int32_t,
               const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::to_string(level) + "|" + function + "|" + message);
    }
    bool Contains(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& line : m_lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// One PNG to generate and the header values it must turn out to have. bitDepth, colorType and
// interlace are compared with raw IHDR bytes, so they use PNG's own codes: colour type 2 is RGB, 3
// palette and 6 RGBA.
struct Fixture {
    const char* name;
    const char* command;  // %s is the output path
    int bitDepth;
    int colorType;
    int interlace;
    bool hasTrns;
};

// Textured RGB and RGBA sources in the colour types the decoder takes.
const char* const kRgb = "convert -size 37x23 -seed 5 plasma: ";
const char* const kRgba =
    "convert -size 37x23 -seed 5 plasma: ( -size 37x23 gradient:white-black ) -alpha off "
    "-compose CopyOpacity -composite ";

const Fixture kFixtures[] = {
    {"rgb", "%rgb PNG24:%s", 8, 2, 0, false},
    {"rgba", "%rgba PNG32:%s", 8, 6, 0, false},
    {"rgb16", "%rgb -depth 16 -evaluate multiply 0.9973 PNG48:%s", 16, 2, 0, false},
    {"rgba16", "%rgba -depth 16 -evaluate multiply 0.9973 PNG64:%s", 16, 6, 0, false},
    {"palette", "%rgb -colors 16 PNG8:%s", 8, 3, 0, false},
    {"palette-4bit", "%rgb -colors 8 -define png:bit-depth=4 -define png:color-type=3 %s", 4, 3, 0, false},
    {"palette-trns", "%rgba -channel A -threshold 50% +channel -colors 16 PNG8:%s", 8, 3, 0, true},
    {"interlaced", "%rgb -interlace PNG PNG24:%s", 8, 2, 1, false},
};

// %rgba is tested before %rgb because the shorter name is a prefix of it; the other way round
// would leave a stray "a" after the RGB source. Each branch advances i by one less than the
// placeholder's length, as the loop adds the last step. A % that starts no placeholder, as in
// "-threshold 50%", is copied unchanged.
std::string Expand(const std::string& pattern, const std::string& path)
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 5, "%rgba") == 0) {
            out += std::string(kRgba);
            i += 4;
        } else if (pattern.compare(i, 4, "%rgb") == 0) {
            out += kRgb;
            i += 3;
        } else if (pattern.compare(i, 2, "%s") == 0) {
            out += "'" + path + "'";
            i += 1;
        } else {
            out += pattern[i];
        }
    }
    // Parentheses are ImageMagick's, not the shell's.
    std::string quoted;
    for (char c : out) {
        if (c == '(' || c == ')') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted;
}

// ImageMagick's reading of a PNG as 8-bit RGBA; for 16-bit files the high
// byte of each 16-bit sample.
std::vector<uint8_t> Reference(const TempDir& dir, const std::string& png, int bitDepth)
{
    // The loop below steps by bitDepth / 8, so a depth such as 4 would give a step of 0 and never
    // end. The 4-bit palette fixture is therefore read at depth 8 by its caller.
    if (bitDepth != 8 && bitDepth != 16) {
        ADD_FAILURE() << "reference depth " << bitDepth;
        return {};
    }
    const std::string raw = dir.Path("ref.rgba");
    EXPECT_TRUE(Shell("convert '" + png + "' -endian MSB -depth " + std::to_string(bitDepth) + " rgba:'" + raw + "'"));
    const std::string bytes = ReadFile(raw);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes.size(); i += bitDepth / 8) {
        out.push_back(static_cast<uint8_t>(bytes[i]));  // big-endian: high byte first
    }
    return out;
}

std::vector<uint8_t> InFormat(const std::vector<uint8_t>& rgba, int32_t format)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        AppendPixel(&out, format, rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]);
    }
    return out;
}

// Appends length, type, data and CRC in PNG order, with both numbers big-endian. Exactly four
// characters of type are copied, so it must have at least that many. The length counts the data
// alone, so "IEND" without data gets 0, while the CRC also covers the type.
void AppendChunk(std::string* png, const char* type, const std::string& data)
{
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        png->push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    const std::string body = std::string(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    *png += body;
    for (int shift = 24; shift >= 0; shift -= 8) {
        png->push_back(static_cast<char>((crc >> shift) & 0xFF));
    }
}

// An all-black 8-bit RGB PNG of any size, written with zlib.
std::string BlackRgbPng(uint32_t width, uint32_t height)
{
    std::string ihdr;
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            ihdr.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    }
    // The explicit length 5 keeps the zero bytes, at which a string built from the bare literal
    // would stop. With width and height it makes the 13 bytes of an IHDR: 8 bits a sample, colour
    // type 2, then zeros for compression, filter and interlace.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    // Every row starts with a filter byte, here 0 for none, followed by three bytes a pixel. A
    // 16384 x 1 image is thus 49153 zero bytes.
    const std::string raw(static_cast<size_t>(height) * (1 + width * 3), '\0');
    // compressBound gives a worst-case buffer size; compress then overwrites packedSize with the
    // size really used, and the resize below cuts off the rest so that no padding ends up in IDAT.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1A\n", 8);
    AppendChunk(&png, "IHDR", ihdr);
    AppendChunk(&png, "IDAT", packed);
    AppendChunk(&png, "IEND", "");
    return png;
}

}  // namespace

TEST(PngEncodingTest, DecodesEveryAcceptedKindLikeImageMagick)
{
    TempDir dir;
    auto codec = MakePngCodec();
    ASSERT_EQ(codec->Initialize(), RESULT_OK);
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.Path(std::string(f.name) + ".png");
        ASSERT_TRUE(Shell(Expand(f.command, path)));
        const std::string bytes = ReadFile(path);
        // The fixture is the kind of PNG it is meant to be.
        ASSERT_GT(bytes.size(), 29u);
        // The offsets follow from PNG's fixed start: 8 signature bytes, 8 for chunk length and
        // type, then 4 each for width and height, which puts bit depth at 24, colour type at 25
        // and interlace at 28.
        ASSERT_EQ(static_cast<int>(bytes[24]), f.bitDepth);
        ASSERT_EQ(static_cast<int>(bytes[25]), f.colorType);
        ASSERT_EQ(static_cast<int>(bytes[28]), f.interlace);
        ASSERT_EQ(bytes.find("tRNS") != std::string::npos, f.hasTrns);

        const std::vector<uint8_t> ref = Reference(dir, path, f.bitDepth == 16 ? 16 : 8);
        ASSERT_EQ(ref.size(), 37u * 23u * 4u);
        if (f.hasTrns) {
            // The palette's alpha must matter for this fixture to show anything.
            bool someTransparent = false;
            for (size_t i = 3; i < ref.size(); i += 4) {
                someTransparent = someTransparent || ref[i] != 255;
            }
            ASSERT_TRUE(someTransparent);
        }
        // A difference of 0 is required even for 16-bit sources, so the decoder has to drop the
        // low byte and not round: 0x12FF must become 0x12, where rounding would give 0x13.
        for (int32_t format : {RGB, BGR, RGBA, BGRA}) {
            const Decoded d = Decode(codec.Get(), bytes, format);
            ASSERT_EQ(d.result, RESULT_OK) << "format " << format;
            EXPECT_EQ(d.width, 37u);
            EXPECT_EQ(d.height, 23u);
            EXPECT_EQ(MaxDifference(d.pixels, InFormat(ref, format)), 0) << "format " << format;
        }
    }
}

TEST(PngEncodingTest, RefusesGreyscaleWithItsMessage)
{
    TempDir dir;
    const std::string path = dir.Path("grey.png");
    ASSERT_TRUE(Shell("convert -size 20x10 gradient: -colorspace Gray PNG:'" + path + "'"));
    const std::string bytes = ReadFile(path);
    ASSERT_EQ(static_cast<int>(bytes[25]), 0);

    ILogger* logger = nullptr;
    ASSERT_EQ(GetLogger(&logger), RESULT_OK);
    RefHolder<CapturingStore> store;
    store.Attach(new CapturingStore());
    logger->AddLogStore(store.Get());
    auto codec = MakePngCodec();
    // EXPECT lets the test go on after a mismatch, so the store is still taken off the logger and
    // the logger reference released. An ASSERT would return here and leave the store registered
    // for the tests that follow.
    EXPECT_EQ(Decode(codec.Get(), bytes, RGBA).result, RESULT_IMAGE_DECODE_FAILED);
    logger->RemoveLogStore(store.Get());
    logger->Release();
    EXPECT_TRUE(
        store->Contains(std::to_string(LOG_LEVEL_SEVERE) +
                        "|tavrelo::PngEncodingImpl::DecodeImage|Only RGB and RGBA PNG data supported for decoding."));
}

TEST(PngEncodingTest, RefusesDamagedOrOversizedFiles)
{
    TempDir dir;
    const std::string big = dir.Path("big.png");
    ASSERT_TRUE(Shell("convert -size 200x200 -seed 3 plasma: PNG24:'" + big + "'"));
    const std::string bytes = ReadFile(big);
    std::string badCrc = bytes;
    badCrc[29] ^= 0x01;  // last byte of the IHDR CRC
    // A complete, valid image one pixel wider than the decoder accepts: it
    // would decode, so only the limit refuses it.
    const std::string wide = BlackRgbPng(16385, 1);
    const std::string widest = BlackRgbPng(16384, 1);
    auto codec = MakePngCodec();
    struct Case {
        const char* name;
        std::string bytes;
        RESULT expected;
    };
    // Only the file that breaks off after a valid header counts as too small. Input without a PNG
    // signature, even empty input, is a failed decode.
    const Case cases[] = {
        {"cut in the image data", bytes.substr(0, bytes.size() / 2), RESULT_IMAGE_SOURCE_TOO_SMALL},
        {"no signature", "not a png file at all", RESULT_IMAGE_DECODE_FAILED},
        {"empty", "", RESULT_IMAGE_DECODE_FAILED},
        {"bad header CRC", badCrc, RESULT_IMAGE_DECODE_FAILED},
        {"wider than the limit", wide, RESULT_IMAGE_DECODE_FAILED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(codec.Get(), c.bytes, RGBA).result, c.expected) << c.name;
    }
    const Decoded limit = Decode(codec.Get(), widest, RGB);
    EXPECT_EQ(limit.result, RESULT_OK);
    EXPECT_EQ(limit.width, 16384u);

    std::istringstream input(bytes);
    uint32_t w = 0;
    uint32_t h = 0;
    // A stream without a buffer is in a bad state from the start, so every write to it fails. The
    // input is a good PNG, which leaves the output as the cause of the error.
    std::ostream broken(nullptr);
    EXPECT_EQ(codec->DecodeImage(input, RGBA, &w, &h, broken), RESULT_OUT_OF_MEMORY);
    // Back to the signature, which the first call has read past. The output is still broken, so
    // RESULT_INVALID_ARG also shows that the unsupported format is reported ahead of the write
    // failure.
    input.seekg(0);
    EXPECT_EQ(codec->DecodeImage(input, 4, &w, &h, broken), RESULT_INVALID_ARG);
}

TEST(PngEncodingTest, PeerImagesAreCappedInTotalPixels)
{
    auto codec = MakePngCodec();
    // One row beyond 64 Mi pixels, each side within its limit; the file ends
    // inside its image data.
    std::string ihdr("\x00\x00\x20\x01\x00\x00\x20\x00\x08\x02\x00\x00\x00", 13);  // 8193 x 8192
    std::string png("\x89PNG\r\n\x1A\n", 8);
    AppendChunk(&png, "IHDR", ihdr);
    // The chunk announces 0x1000 bytes, but only the two-byte zlib header follows. A decoder that
    // starts on the pixels runs out of data, so the two results below tell a refusal on size, 8193
    // * 8192 = 67117056 pixels against 67108864, from a read that was let through.
    png += std::string("\x00\x00\x10\x00IDAT\x78\x9C", 10);
    EXPECT_EQ(Decode(codec.Get(), png, RGB, true).result, RESULT_IMAGE_DECODE_FAILED);
    // A local file of that size is still read, until its data runs out.
    EXPECT_EQ(Decode(codec.Get(), png, RGB).result, RESULT_IMAGE_SOURCE_TOO_SMALL);

    // A peer's picture must fit a thumbnail as it is: a PNG is not reduced.
    const Decoded local = Decode(codec.Get(), BlackRgbPng(16384, 1), RGB);
    EXPECT_EQ(local.result, RESULT_OK);
    EXPECT_EQ(local.width, 16384u);
    EXPECT_EQ(Decode(codec.Get(), BlackRgbPng(kThumbnailLimits.maxSide + 1, 1), RGB, true).result,
              RESULT_IMAGE_DECODE_FAILED);
    const Decoded widest = Decode(codec.Get(), BlackRgbPng(kThumbnailLimits.maxSide, 1), RGB, true);
    EXPECT_EQ(widest.result, RESULT_OK);
    EXPECT_EQ(widest.width, kThumbnailLimits.maxSide);
}

TEST(PngEncodingTest, EncodesBgraAsRgba)
{
    TempDir dir;
    auto codec = MakePngCodec();
    std::string encoded;
    // One row of two pixels with a stride of 8. In BGRA the first is blue 1, green 2, red 3, alpha
    // 4, hence 3, 2, 1, 4 in the RGBA dump below. The colours must come back as they were, not
    // multiplied by alpha.
    ASSERT_EQ(Encode(codec.Get(), {1, 2, 3, 4, 5, 6, 7, 8}, BGRA, 8, 0, 0, 2, 1, &encoded), RESULT_OK);
    const std::string path = dir.Path("out.png");
    WriteFile(path, encoded);
    EXPECT_TRUE(Shell("pngcheck -q '" + path + "'"));
    ASSERT_EQ(static_cast<int>(encoded[25]), 6);
    const std::string raw = dir.Path("out.rgba");
    ASSERT_TRUE(Shell("convert '" + path + "' -depth 8 rgba:'" + raw + "'"));
    EXPECT_EQ(ReadFile(raw), std::string("\x03\x02\x01\x04\x07\x06\x05\x08", 8));
}

TEST(PngEncodingTest, EncodedRectangleReadsBackExactly)
{
    TempDir dir;
    auto codec = MakePngCodec();
    const uint32_t width = 13;
    const uint32_t height = 9;
    const uint32_t top = 3;
    const uint32_t left = 2;
    for (int32_t format : {RGB, BGR, RGBA, BGRA}) {
        SCOPED_TRACE(format);
        const uint32_t ps = PixelFormatBytesPerPixel(format);
        // The stride leaves four unused pixels and one odd byte after each row: for 4-byte formats
        // (2 + 13 + 4) * 4 + 1 = 77. An encoder that worked out the row step from the width, or
        // assumed aligned rows, would drift further with each row.
        const uint32_t stride = (left + width + 4) * ps + 1;
        std::vector<uint8_t> source(static_cast<size_t>(stride) * (top + height), 0xEE);
        std::vector<uint8_t> expected;  // as RGBA
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // Red depends on the column and green on the row, so a shifted or swapped read
                // shows up. The largest values are 228, 216, 96 and 212, so nothing wraps and no
                // sample equals the 0xEE (238) filler around the rectangle.
                const uint8_t r = static_cast<uint8_t>(x * 19), g = static_cast<uint8_t>(y * 27),
                              b = static_cast<uint8_t>(x * y), a = static_cast<uint8_t>(200 + x);
                PutPixel(&source[(top + y) * stride + (left + x) * ps], format, r, g, b, a);
                // Three-byte formats carry no alpha, and ImageMagick reads such a PNG as fully
                // opaque, hence 255.
                expected.insert(expected.end(), {r, g, b, ps == 4 ? a : static_cast<uint8_t>(255)});
            }
        }
        std::string encoded;
        ASSERT_EQ(Encode(codec.Get(), source, format, stride, top, left, width, height, &encoded), RESULT_OK);
        const std::string path = dir.Path("rect.png");
        WriteFile(path, encoded);
        EXPECT_TRUE(Shell("pngcheck -q '" + path + "'"));
        EXPECT_EQ(Reference(dir, path, 8), expected);
    }
}
