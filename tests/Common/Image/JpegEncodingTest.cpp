// JPEG decoding and encoding checked against libjpeg's own tools (cjpeg,
// djpeg), ImageMagick and exiftool on fixtures made at test time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>

#include "ImageTestUtil.h"
#include "JpegEncoding.h"
#include "PixelFormat.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"

using namespace tavrelo;
using namespace imagetest;

namespace {

RefHolder<IImageEncoding> MakeJpegCodec(int32_t scaleIndex = 0)
{
    IImageEncoding* codec = nullptr;
    EXPECT_EQ(JpegEncoding::CreateInstance(100, scaleIndex, &codec), RESULT_OK);
    RefHolder<IImageEncoding> holder;
    holder.Attach(codec);
    return holder;
}

// A textured colour picture of the given size as a baseline JPEG.
std::string MakeJpeg(const TempDir& dir, const std::string& name, uint32_t width, uint32_t height,
                     const std::string& cjpegOptions = "-quality 90")
{
    const std::string ppm = dir.Path(name + ".ppm");
    const std::string jpg = dir.Path(name + ".jpg");
    std::ostringstream cmd;
    cmd << "convert -size " << width << "x" << height << " -seed 11 plasma:fractal"
        << " -fill '#203040' -draw 'rectangle 2,2 " << width / 3 << "," << height / 4 << "'"
        << " '" << ppm << "' && cjpeg " << cjpegOptions << " -outfile '" << jpg << "' '" << ppm << "'";
    EXPECT_TRUE(Shell(cmd.str())) << cmd.str();
    return jpg;
}

Pnm Djpeg(const TempDir& dir, const std::string& jpg, const std::string& options = "")
{
    const std::string out = jpg + ".ref.pnm";
    EXPECT_TRUE(Shell("djpeg -pnm " + options + " -outfile '" + out + "' '" + jpg + "'"));
    Pnm pnm;
    EXPECT_TRUE(ReadPnm(out, &pnm)) << out;
    (void)dir;
    return pnm;
}

// The decoder's output for a picture whose samples libjpeg gives as `ref`.
std::vector<uint8_t> Expected(const Pnm& ref, int32_t format)
{
    std::vector<uint8_t> out;
    const size_t pixels = static_cast<size_t>(ref.width) * ref.height;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* s = &ref.samples[i * ref.channels];
        const uint8_t r = s[0];
        const uint8_t g = ref.channels == 3 ? s[1] : s[0];
        const uint8_t b = ref.channels == 3 ? s[2] : s[0];
        AppendPixel(&out, format, r, g, b, 255);
    }
    return out;
}

}  // namespace

TEST(JpegEncodingTest, DecodesLikeDjpegInEveryFormat)
{
    TempDir dir;
    auto codec = MakeJpegCodec();
    ASSERT_EQ(codec->Initialize(), RESULT_OK);
    // Baseline, progressive, and with restart markers; 4:2:0 and 4:4:4.
    const char* const options[] = {"-quality 90", "-quality 80 -progressive", "-quality 85 -restart 1",
                                   "-quality 95 -sample 1x1"};
    for (const char* option : options) {
        SCOPED_TRACE(option);
        const std::string jpg = MakeJpeg(dir, "colour", 96, 64, option);
        const Pnm ref = Djpeg(dir, jpg);
        ASSERT_EQ(ref.channels, 3u);
        for (int32_t format : {RGB, BGR, RGBA, BGRA, RGB565}) {
            SCOPED_TRACE(format);
            const Decoded d = Decode(codec.Get(), ReadFile(jpg), format);
            ASSERT_EQ(d.result, RESULT_OK);
            EXPECT_EQ(d.width, 96u);
            EXPECT_EQ(d.height, 64u);
            EXPECT_EQ(MaxDifference(d.pixels, Expected(ref, format)), 0);
        }
    }
}

TEST(JpegEncodingTest, Rgb565PacksLittleEndian)
{
    TempDir dir;
    ASSERT_TRUE(Shell("convert -size 16x8 xc:white '" + dir.Path("w.ppm") + "' && cjpeg -quality 100 -outfile '" +
                      dir.Path("w.jpg") + "' '" + dir.Path("w.ppm") + "'"));
    auto codec = MakeJpegCodec();
    const Decoded d = Decode(codec.Get(), ReadFile(dir.Path("w.jpg")), RGB565);
    ASSERT_EQ(d.result, RESULT_OK);
    ASSERT_EQ(d.pixels.size(), 16u * 8u * 2u);
    EXPECT_EQ(d.pixels[0], 0xFF);
    EXPECT_EQ(d.pixels[1], 0xFF);
}

TEST(JpegEncodingTest, ScaleIndexMatchesDjpegScaling)
{
    TempDir dir;
    const std::string jpg = MakeJpeg(dir, "odd", 1001, 501);
    struct Case {
        int32_t index;
        const char* djpegScale;
        uint32_t width;
        uint32_t height;
    };
    for (const Case& c :
         {Case{0, "8/8", 1001, 501}, Case{1, "1/2", 501, 251}, Case{2, "1/4", 251, 126}, Case{3, "1/8", 126, 63}}) {
        SCOPED_TRACE(c.index);
        auto codec = MakeJpegCodec(c.index);
        const Decoded d = Decode(codec.Get(), ReadFile(jpg), RGB);
        ASSERT_EQ(d.result, RESULT_OK);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        const Pnm ref = Djpeg(dir, jpg, std::string("-scale ") + c.djpegScale);
        EXPECT_EQ(MaxDifference(d.pixels, ref.samples), 0);
    }
}

TEST(JpegEncodingTest, GreyscaleBecomesOpaqueGreyRgba)
{
    TempDir dir;
    const std::string jpg = MakeJpeg(dir, "grey", 40, 30, "-grayscale -quality 85");
    const Pnm ref = Djpeg(dir, jpg);
    ASSERT_EQ(ref.channels, 1u);
    auto codec = MakeJpegCodec();
    for (int32_t format : {RGB, RGBA}) {
        const Decoded d = Decode(codec.Get(), ReadFile(jpg), format);
        ASSERT_EQ(d.result, RESULT_OK);
        EXPECT_EQ(MaxDifference(d.pixels, Expected(ref, format)), 0) << format;
    }
}

TEST(JpegEncodingTest, ExifOrientationTurnsLikeImageMagick)
{
    TempDir dir;
    const std::string wide = MakeJpeg(dir, "wide", 64, 40);
    const std::string tall = MakeJpeg(dir, "tall", 40, 64);
    auto codec = MakeJpegCodec();

    struct Case {
        const char* file;
        int orientation;
        const char* byteOrder;  // exiftool's ExifByteOrder for the new EXIF block
        int rotate;             // degrees clockwise ImageMagick turns the reference by
    };
    // Mirrored orientations are turned like their plain partners, not
    // mirrored; an image already taller than wide is not turned for 5-8.
    const Case cases[] = {
        {"wide", 1, "MM", 0},  {"wide", 2, "MM", 0},  {"wide", 3, "MM", 180}, {"wide", 4, "MM", 180},
        {"wide", 5, "MM", 90}, {"wide", 6, "MM", 90}, {"wide", 7, "MM", 270}, {"wide", 8, "MM", 270},
        {"wide", 6, "II", 90}, {"tall", 6, "MM", 0},  {"tall", 8, "MM", 0},   {"tall", 3, "MM", 180},
    };
    // Tag copies of the two pictures in one exiftool run (it starts slowly).
    std::string args;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        const std::string tagged = dir.Path("tagged" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(Shell("cp '" + (std::string(c.file) == "wide" ? wide : tall) + "' '" + tagged + "'"));
        args += "-q\n-overwrite_original\n-ExifByteOrder=" + std::string(c.byteOrder) +
                "\n-Orientation#=" + std::to_string(c.orientation) + "\n" + tagged + "\n-execute\n";
    }
    WriteFile(dir.Path("exiftool.args"), args);
    ASSERT_TRUE(Shell("exiftool -@ '" + dir.Path("exiftool.args") + "' > /dev/null"));

    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.file) + " orientation " + std::to_string(c.orientation) + " " + c.byteOrder);
        const std::string tagged = dir.Path("tagged" + std::to_string(i) + ".jpg");
        const std::string tiffHeader =
            std::string(c.byteOrder) == "II" ? std::string("II*\0", 4) : std::string("MM\0*", 4);
        ASSERT_NE(ReadFile(tagged).find(std::string("Exif\0\0", 6) + tiffHeader), std::string::npos);
        const std::string turned = dir.Path("turned.ppm");
        ASSERT_TRUE(
            Shell("djpeg -pnm '" + tagged + "' | convert - -rotate " + std::to_string(c.rotate) + " '" + turned + "'"));
        Pnm ref;
        ASSERT_TRUE(ReadPnm(turned, &ref));
        for (int32_t format : {RGB, RGBA, RGB565}) {
            const Decoded d = Decode(codec.Get(), ReadFile(tagged), format);
            ASSERT_EQ(d.result, RESULT_OK);
            EXPECT_EQ(d.width, ref.width);
            EXPECT_EQ(d.height, ref.height);
            EXPECT_EQ(MaxDifference(d.pixels, Expected(ref, format)), 0) << "format " << format;
        }
    }
}

TEST(JpegEncodingTest, TruncatedFileDecodesTheDataPresent)
{
    TempDir dir;
    const std::string jpg = MakeJpeg(dir, "big", 256, 256);
    const std::string full = ReadFile(jpg);
    auto codec = MakeJpegCodec();
    const Decoded whole = Decode(codec.Get(), full, RGB);
    ASSERT_EQ(whole.result, RESULT_OK);

    const Decoded cut = Decode(codec.Get(), full.substr(0, full.size() / 2), RGB);
    ASSERT_EQ(cut.result, RESULT_OK);
    EXPECT_EQ(cut.width, 256u);
    EXPECT_EQ(cut.height, 256u);
    // The rows well before the cut are the same as in the whole file.
    const size_t topRows = 256u * 3u * 32u;
    ASSERT_EQ(cut.pixels.size(), whole.pixels.size());
    EXPECT_TRUE(std::equal(cut.pixels.begin(), cut.pixels.begin() + topRows, whole.pixels.begin()));
}

TEST(JpegEncodingTest, RefusesWhatIsNotADecodableJpeg)
{
    TempDir dir;
    const std::string jpg = ReadFile(MakeJpeg(dir, "small", 32, 24));
    // A header that claims 20000 x 20000 must be refused before anything
    // that size is allocated.
    std::string forged = jpg;
    const size_t sof = forged.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    forged[sof + 5] = '\x4E';
    forged[sof + 6] = '\x20';
    forged[sof + 7] = '\x4E';
    forged[sof + 8] = '\x20';

    auto codec = MakeJpegCodec();
    const std::string cases[] = {"", std::string("\xFF", 1), "GIF89a not a jpeg at all",
                                 std::string("\xFF\xD8\xFF\xE0\x00\x04zz\x12\x34 garbage", 16), forged};
    for (const std::string& bytes : cases) {
        EXPECT_EQ(Decode(codec.Get(), bytes, RGBA).result, RESULT_IMAGE_DECODE_FAILED) << bytes.size();
    }
}

TEST(JpegEncodingTest, PeerImagesAreCappedInTotalPixels)
{
    TempDir dir;
    const std::string jpg = ReadFile(MakeJpeg(dir, "small", 32, 24));
    auto codec = MakeJpegCodec();
    // A small image decodes the same through either entry point.
    const Decoded local = Decode(codec.Get(), jpg, RGB);
    const Decoded peer = Decode(codec.Get(), jpg, RGB, true);
    ASSERT_EQ(peer.result, RESULT_OK);
    EXPECT_EQ(peer.pixels, local.pixels);

    // Each side within the side limit, the whole one row beyond 64 Mi pixels:
    // a few hundred bytes that would decode to 200 MB.
    std::string forged = jpg;
    const size_t sof = forged.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    forged.replace(sof + 5, 4, std::string("\x20\x01\x20\x00", 4));  // 8193 x 8192
    EXPECT_EQ(Decode(codec.Get(), forged, RGB, true).result, RESULT_IMAGE_DECODE_FAILED);
}

// A peer's picture is decoded no larger than a thumbnail: a full-HD one
// whole, a larger one at the least libjpeg reduction that fits, and a forged
// header of a huge picture at 1/8 (never its full size).
TEST(JpegEncodingTest, PeerImagesAreDecodedReducedToThumbnailSize)
{
    TempDir dir;
    auto codec = MakeJpegCodec();
    struct Case {
        uint32_t width;
        uint32_t height;
        const char* djpegScale;
        uint32_t decodedWidth;
        uint32_t decodedHeight;
    };
    for (const Case& c : {Case{1920, 1080, "8/8", 1920, 1080}, Case{1921, 1092, "1/2", 961, 546}}) {
        SCOPED_TRACE(c.width);
        // A gradient: a textured picture this large takes long to make.
        const std::string jpg = dir.Path("peer.jpg");
        std::ostringstream cmd;
        cmd << "convert -size " << c.width << "x" << c.height << " gradient:'#FF8000-#0040C0' ppm:- | cjpeg -quality 90"
            << " -outfile '" << jpg << "'";
        ASSERT_TRUE(Shell(cmd.str())) << cmd.str();
        const Decoded d = Decode(codec.Get(), ReadFile(jpg), RGB, true);
        ASSERT_EQ(d.result, RESULT_OK);
        EXPECT_EQ(d.width, c.decodedWidth);
        EXPECT_EQ(d.height, c.decodedHeight);
        EXPECT_EQ(MaxDifference(d.pixels, Djpeg(dir, jpg, std::string("-scale ") + c.djpegScale).samples), 0);
        // A local file keeps its size.
        EXPECT_EQ(Decode(codec.Get(), ReadFile(jpg), RGB).width, c.width);
    }

    const std::string small = ReadFile(MakeJpeg(dir, "small", 32, 24));
    const size_t sof = small.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    struct Forged {
        std::string size;  // height, width as in the frame header
        uint32_t width;
        uint32_t height;
    };
    for (const Forged& f : {Forged{std::string("\x20\x00\x20\x00", 4), 1024, 1024},
                            Forged{std::string("\x10\x00\x40\x00", 4), 2048, 512}}) {
        std::string forged = small;
        forged.replace(sof + 5, 4, f.size);
        const Decoded d = Decode(codec.Get(), forged, RGBA, true);
        ASSERT_EQ(d.result, RESULT_OK);
        EXPECT_EQ(d.width, f.width);
        EXPECT_EQ(d.height, f.height);
        EXPECT_LE(static_cast<uint64_t>(d.width) * d.height, kThumbnailLimits.maxPixels);
        EXPECT_EQ(d.pixels.size(), static_cast<size_t>(f.width) * f.height * 4);
    }
}

// A progressive picture keeps every coefficient in memory whatever the
// reduction. Headers of cjpeg's pictures that claim a larger size: a full-HD
// one without chroma subsampling (12.4 MB of coefficients) decodes whole; a
// picture of twice the thumbnail's pixels decodes reduced with subsampled
// chroma (12.6 MB) and is refused without (25 MB).
TEST(JpegEncodingTest, ProgressivePeerPicturesAreHeldToTheMemoryBound)
{
    TempDir dir;
    auto codec = MakeJpegCodec();
    struct Case {
        const char* sampling;
        uint16_t width;
        uint16_t height;
        RESULT result;
        uint32_t decodedWidth;
    };
    for (const Case& c : {Case{"1x1", 1920, 1080, RESULT_OK, 1920}, Case{"2x2", 2896, 1448, RESULT_OK, 1448},
                          Case{"1x1", 2896, 1448, RESULT_IMAGE_DECODE_FAILED, 0}}) {
        SCOPED_TRACE(std::string(c.sampling) + " " + std::to_string(c.width));
        std::string jpg = ReadFile(MakeJpeg(dir, "p", 32, 24, std::string("-progressive -sample ") + c.sampling));
        const size_t sof = jpg.find("\xFF\xC2");
        ASSERT_NE(sof, std::string::npos);
        const char size[] = {static_cast<char>(c.height >> 8), static_cast<char>(c.height & 0xFF),
                             static_cast<char>(c.width >> 8), static_cast<char>(c.width & 0xFF)};
        jpg.replace(sof + 5, 4, size, 4);
        const Decoded d = Decode(codec.Get(), jpg, RGB, true);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.width, c.decodedWidth);
    }
}

// A few hundred bytes whose header asks libjpeg for hundreds of megabytes
// or a thousand passes over a full-HD picture, and a picture no pixel
// format holds: refused in well under a second, within the peer memory
// bound. The last is refused as cheaply from a local file.
TEST(JpegEncodingTest, HostileProgressivePicturesAreRefusedCheaply)
{
    auto codec = MakeJpegCodec();
    struct Case {
        const char* file;
        bool fromPeer;
    };
    for (const Case& c : {Case{"progressive-8192.jpg", true}, Case{"scans-1000.jpg", true},
                          Case{"components-2.jpg", true}, Case{"components-2.jpg", false}}) {
        SCOPED_TRACE(std::string(c.file) + (c.fromPeer ? " from a peer" : " from a file"));
        const std::string bytes = ReadFile(std::string(TAVRELO_TEST_FIXTURES) + "/jpeg/" + c.file);
        ASSERT_FALSE(bytes.empty());
        const DecodeCost cost = DecodeInChild(codec.Get(), bytes, RGBA, c.fromPeer);
        EXPECT_EQ(cost.result, RESULT_IMAGE_DECODE_FAILED);
        EXPECT_LT(cost.cpuSeconds, 1.0);
#if !defined(__SANITIZE_THREAD__)
        // There the child's peak holds the sanitizer's shadow of every page
        // the decode touches, several times the pages themselves.
        EXPECT_LT(cost.peakGrowthBytes, kPeerDecodeMemory);
#endif
    }
}

// A display's thumbnail is a preview: its header may declare a few
// megapixels at most, since the scans cost time in proportion to what it
// declares (the 8192 x 8192 one is a fifth of a second in 128 bytes). The
// header alone tells, and both entry points agree on it.
TEST(JpegEncodingTest, ThumbnailsDeclaringMoreThanAPreviewAreRefusedByTheirHeader)
{
    auto codec = MakeJpegCodec();
    const std::string fixtures = std::string(TAVRELO_TEST_FIXTURES) + "/jpeg/";
    const std::string small = ReadFile(fixtures + "arithmetic-2048.jpg");
    const size_t sof = small.find("\xFF\xC9");  // arithmetic-coded baseline frame
    ASSERT_NE(sof, std::string::npos);
    auto withSize = [&](uint16_t width, uint16_t height) {
        std::string forged = small;
        const char size[4] = {char(height >> 8), char(height & 0xFF), char(width >> 8), char(width & 0xFF)};
        forged.replace(sof + 5, 4, std::string(size, 4));
        return forged;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
        uint32_t decodedWidth;
        uint32_t decodedHeight;
    };
    const Case cases[] = {
        {"2048 x 2048, decoded at 1/2", small, true, 1024, 1024},
        {"8192 x 8192", ReadFile(fixtures + "arithmetic-8192.jpg"), false, 0, 0},
        {"4096 x 1024, at the bound", withSize(4096, 1024), true, 2048, 512},
        {"640 x 480", withSize(640, 480), true, 640, 480},
        {"4096 x 1025", withSize(4096, 1025), false, 0, 0},
        {"4097 x 16", withSize(4097, 16), false, 0, 0},
        {"not a JPEG", ReadFile(std::string(TAVRELO_TEST_FIXTURES) + "/thumbnail/thumb-rgb.png"), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefHolder<RefCountedBuffer> in;
        in.Attach(new RefCountedBuffer(static_cast<int32_t>(c.bytes.size())));
        std::memcpy(in->GetBuffer(), c.bytes.data(), c.bytes.size());
        uint32_t width = 0;
        uint32_t height = 0;
        {
            std::istream input(in.Get());
            EXPECT_EQ(codec->ReadThumbnailSize(input, &width, &height),
                      c.accepted ? RESULT_OK : RESULT_IMAGE_DECODE_FAILED);
        }
        RefHolder<RefCountedBuffer> out;
        out.Attach(new RefCountedBuffer(0));
        std::istream input(in.Get());
        std::ostream output(out.Get());
        const int32_t decoded = codec->DecodeThumbnail(input, RGBA, &width, &height, output);
        ASSERT_EQ(decoded, c.accepted ? RESULT_OK : RESULT_IMAGE_DECODE_FAILED);
        if (c.accepted) {
            EXPECT_EQ(width, c.decodedWidth);
            EXPECT_EQ(height, c.decodedHeight);
            // In a block of just the picture's size, made once.
            EXPECT_EQ(int64_t{out->GetCapacity()}, int64_t{4} * c.decodedWidth * c.decodedHeight);
        } else {
            EXPECT_EQ(out->GetCapacity(), 0);
        }
    }
}

TEST(JpegEncodingTest, CmykIsConvertedToRgb)
{
    TempDir dir;
    const std::string ppm = dir.Path("c.ppm");
    const std::string jpg = dir.Path("cmyk.jpg");
    const std::string ref = dir.Path("ref.ppm");
    ASSERT_TRUE(Shell("convert -size 48x32 gradient:red-blue -fill '#20a040' -draw 'circle 24,16 30,20' '" + ppm +
                      "' && convert '" + ppm + "' -colorspace CMYK -quality 98 '" + jpg + "' && convert '" + jpg +
                      "' -colorspace sRGB '" + ref + "'"));
    ASSERT_NE(ReadFile(jpg).find("Adobe"), std::string::npos);
    Pnm expected;
    ASSERT_TRUE(ReadPnm(ref, &expected));
    auto codec = MakeJpegCodec();
    const Decoded d = Decode(codec.Get(), ReadFile(jpg), RGBA);
    ASSERT_EQ(d.result, RESULT_OK);
    ASSERT_EQ(d.pixels.size(), 48u * 32u * 4u);
    EXPECT_LE(MaxDifference(d.pixels, Expected(expected, RGBA)), 3);
}

TEST(JpegEncodingTest, ReportsBadArgumentsAndAFailedOutput)
{
    TempDir dir;
    const std::string jpg = ReadFile(MakeJpeg(dir, "a", 32, 24));
    auto codec = MakeJpegCodec();
    std::istringstream input(jpg);
    std::ostringstream sink;
    uint32_t w = 0;
    uint32_t h = 0;
    EXPECT_EQ(codec->DecodeImage(input, RGB, nullptr, &h, sink), RESULT_INVALID_POINTER);
    EXPECT_EQ(codec->DecodeImage(input, 5, &w, &h, sink), RESULT_INVALID_ARG);

    std::ostream broken(nullptr);  // every write sets badbit
    EXPECT_EQ(codec->DecodeImage(input, RGBA, &w, &h, broken), RESULT_OUT_OF_MEMORY);
}

TEST(JpegEncodingTest, EncodedRectangleReadsBackWithDjpeg)
{
    TempDir dir;
    // A smooth picture inside a larger source with padded rows.
    const uint32_t width = 64;
    const uint32_t height = 48;
    const uint32_t top = 5;
    const uint32_t left = 7;
    auto codec = MakeJpegCodec();
    for (int32_t format : {RGB, BGR, RGBA, BGRA}) {
        SCOPED_TRACE(format);
        const uint32_t ps = PixelFormatBytesPerPixel(format);
        const uint32_t stride = (left + width + 9) * ps + 3;
        std::vector<uint8_t> source(static_cast<size_t>(stride) * (top + height + 2), 0x55);
        std::vector<uint8_t> expected;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t r = static_cast<uint8_t>(x * 4);
                const uint8_t g = static_cast<uint8_t>(y * 5);
                const uint8_t b = static_cast<uint8_t>(128 + (x + y));
                // The alpha is dropped.
                PutPixel(&source[(top + y) * stride + (left + x) * ps], format, r, g, b, 0x10);
                expected.insert(expected.end(), {r, g, b});
            }
        }
        std::string encoded;
        ASSERT_EQ(Encode(codec.Get(), source, format, stride, top, left, width, height, &encoded), RESULT_OK);
        const std::string path = dir.Path("enc.jpg");
        WriteFile(path, encoded);
        const Pnm back = Djpeg(dir, path);
        ASSERT_EQ(back.width, width);
        ASSERT_EQ(back.height, height);
        ASSERT_EQ(back.channels, 3u);
        EXPECT_LT(MeanDifference(back.samples, expected), 1.5);
        EXPECT_LE(MaxDifference(back.samples, expected), 12);
    }
}
