// The VP8 encoder against libvpx's own decoder (vpxdec) and ffmpeg.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "EncoderThreads.h"
#include "IDataStream.h"
#include "NativeThread.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestShell.h"
#include "VP8Encoder.h"
#include "VP8EncoderImpl.h"

using namespace tavrelo;
using tavrelo::test::ReadFile;
using tavrelo::test::Shell;
using tavrelo::test::TempFolder;
using tavrelo::vantorra::client::EncoderThreadsForCores;
using tavrelo::vantorra::client::VP8Encoder;
using tavrelo::vantorra::client::VP8EncoderImpl;

namespace {

// A failed creation is recorded with EXPECT and the holder is still returned, since gtest's ASSERT
// macros return without a value and so can't be used in a function that returns one.
RefHolder<IEncoder> MakeEncoder()
{
    IEncoder* encoder = nullptr;
    EXPECT_EQ(VP8Encoder::CreateInstance(&encoder), RESULT_OK);
    RefHolder<IEncoder> holder;
    holder.Attach(encoder);
    return holder;
}

// Derives a fixed pseudo-random pattern from the cell position, so a cell has the same glyph in
// each run. The remainder by 29 keeps the shift below 32. A 5x7 glyph asks for bits 0 to 34, so
// the last ones wrap: gx 0, gy 6 gives 30 and reads bit 1 again.
bool GlyphBit(uint32_t cellX, uint32_t cellY, uint32_t gx, uint32_t gy)
{
    uint32_t hash = (cellX * 73856093u) ^ (cellY * 19349663u);
    hash = (hash ^ (hash >> 13)) * 0x5bd1e995u;
    return ((hash >> ((gy * 5 + gx) % 29)) & 1u) != 0;
}

// Screen-like I420 frames: a gradient desktop with a block of small
// glyph-like text, two moving shapes and a line of text scrolling by.
class FrameSource {
public:
    // Draws the part of the picture that doesn't change with time. The buffer holds the Y plane,
    // then U and V at a quarter of its size each: 320x240 takes 76800 + 19200 + 19200 = 115200
    // bytes. Width and height must be even, or the halved planes no longer add up to w * h * 3 /
    // 2.
    FrameSource(uint32_t w, uint32_t h) : m_w(w), m_h(h), m_base(static_cast<size_t>(w) * h * 3 / 2)
    {
        uint8_t* y = m_base.data();
        uint8_t* u = y + static_cast<size_t>(w) * h;
        uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
        for (uint32_t row = 0; row < h; ++row) {
            for (uint32_t col = 0; col < w; ++col) {
                // The two ramps add less than 90 and less than 50, so the value stays between 50
                // and 188 and fits a byte.
                int value = 50 + static_cast<int>(col * 90 / w) + static_cast<int>(row * 50 / h);
                // The text band is placed by fractions of the frame, but the cells count from the
                // frame's origin. At 1280x720 it covers rows 300 to 449 and starts on a cell edge;
                // at 1920x1080 it starts at row 450, halfway into a cell, so the first line of
                // glyphs is cut.
                if (row >= h / 2 - h / 12 && row < h / 2 + h / 8 && col >= w / 10 && col < w - w / 10) {
                    // 8x12 cells holding 5x7 glyphs, dark on light.
                    const uint32_t gx = col % 8, gy = row % 12;
                    value = (gx < 5 && gy < 7 && GlyphBit(col / 8, row / 12, gx, gy)) ? 20 : 235;
                }
                y[static_cast<size_t>(row) * w + col] = static_cast<uint8_t>(value);
            }
        }
        for (uint32_t row = 0; row < h / 2; ++row) {
            for (uint32_t col = 0; col < w / 2; ++col) {
                // The divisor is the full width while col stops at half of it, so U climbs only
                // from 110 to 129. V falls from 140 to 121 down the rows in the same way.
                u[static_cast<size_t>(row) * (w / 2) + col] = static_cast<uint8_t>(110 + col * 40 / w);
                v[static_cast<size_t>(row) * (w / 2) + col] = static_cast<uint8_t>(140 - row * 40 / h);
            }
        }
    }

    // Draws the moving parts over a copy of the base picture. The result depends on t alone, so
    // frames can be made in any order and made again with the same pixels.
    std::vector<uint8_t> Frame(uint32_t t) const
    {
        const uint32_t w = m_w, h = m_h;
        std::vector<uint8_t> frame = m_base;
        uint8_t* y = frame.data();
        uint8_t* u = y + static_cast<size_t>(w) * h;
        uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
        // The box moves 12 pixels right per frame and starts over before w - w / 5. As it is only
        // w / 6 wide, it stays inside the frame: at 1280 it starts no further than 1023 and ends
        // near 1236.
        const uint32_t boxX = (t * 12) % (w - w / 5), boxY = h / 6 + (t * 5) % (h / 6);
        // Starting on even rows and columns and stepping by two makes each 2x2 block of luma match
        // exactly one U and one V sample, so colour and brightness edges coincide.
        for (uint32_t row = boxY & ~1u; row < boxY + h / 6; row += 2) {
            for (uint32_t col = boxX & ~1u; col < boxX + w / 6; col += 2) {
                y[static_cast<size_t>(row) * w + col] = 210;
                y[static_cast<size_t>(row) * w + col + 1] = 210;
                y[static_cast<size_t>(row + 1) * w + col] = 210;
                y[static_cast<size_t>(row + 1) * w + col + 1] = 210;
                u[static_cast<size_t>(row / 2) * (w / 2) + col / 2] = 80;
                v[static_cast<size_t>(row / 2) * (w / 2) + col / 2] = 200;
            }
        }
        // The disc moves 9 pixels left per frame and jumps back after half the width; at 1280 its
        // centre runs from 960 down to 321. Only luma is drawn, so the disc keeps the colour of
        // the background.
        const int discX = static_cast<int>(w - w / 4 - (t * 9) % (w / 2)), discY = static_cast<int>(h - h / 4);
        const int radius = static_cast<int>(h / 10);
        for (int row = discY - radius; row < discY + radius; ++row) {
            for (int col = discX - radius; col < discX + radius; ++col) {
                if ((col - discX) * (col - discX) + (row - discY) * (row - discY) < radius * radius) {
                    y[static_cast<size_t>(row) * w + static_cast<size_t>(col)] = 30;
                }
            }
        }
        const uint32_t tickerTop = h - h / 10;
        for (uint32_t row = tickerTop; row < tickerTop + 12; ++row) {
            for (uint32_t col = 0; col < w; ++col) {
                // Adding 6 pixels per frame to the column moves the text left: at t = 4 the shift
                // is 24 pixels, exactly three cells. The fixed cell row 999 ties a glyph to its
                // shifted column alone, so it keeps its shape while it moves.
                const uint32_t shifted = col + t * 6, gx = shifted % 8, gy = row - tickerTop;
                y[static_cast<size_t>(row) * w + col] =
                    (gx < 5 && gy < 7 && GlyphBit(shifted / 8, 999, gx, gy)) ? 240 : 16;
            }
        }
        return frame;
    }

private:
    uint32_t m_w;
    uint32_t m_h;
    // Written only by the constructor; Frame copies it and draws on the copy.
    std::vector<uint8_t> m_base;
};

// Builds the whole base picture for a single frame. Where many frames of one size are needed, keep
// a FrameSource and call Frame on it instead.
std::vector<uint8_t> MakeFrame(uint32_t w, uint32_t h, uint32_t t)
{
    return FrameSource(w, h).Frame(t);
}

// Encodes one frame and returns its packets as the callers take them out.
std::vector<std::string> EncodeFrame(IEncoder* encoder, const std::vector<uint8_t>& frame)
{
    std::vector<std::string> packets;
    EXPECT_EQ(encoder->EncodeData(frame.data()), RESULT_OK);
    uint32_t size = 0;
    // An encoder with nothing left answers RESULT_OK with size 0, so the status alone would not
    // end the loop.
    while (encoder->GetEncodedDataSize(&size) == RESULT_OK && size > 0) {
        IDataStream* raw = nullptr;
        // Each packet gets a stream of its own, so the length read back belongs to that packet
        // alone and can be compared with the size announced before.
        EXPECT_EQ(CreateNetworkDataStream(&raw), RESULT_OK);
        RefHolder<IDataStream> stream;
        stream.Attach(raw);
        EXPECT_EQ(encoder->GetEncodedData(stream.Get()), RESULT_OK);
        std::string bytes;
        uint32_t length = 0;
        EXPECT_EQ(stream->ReadRemaining(bytes, length), RESULT_OK);
        EXPECT_EQ(length, size);
        packets.push_back(bytes);
    }
    return packets;
}

// Appends the low bytes of the value, lowest first, whatever the byte order of the machine. 1280
// is 0x0500, so two bytes come out as 00 05; anything above the requested bytes is dropped.
void PutLe(std::string* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Wraps raw packets in an IVF file, which both vpxdec and ffmpeg can open. The fields before the
// first frame must add up to the 32 bytes the header gives as its own length. The rate of 30 over
// 1 matches the encoder's default time base of 1/30.
std::string Ivf(uint32_t w, uint32_t h, const std::vector<std::string>& frames)
{
    std::string out = "DKIF";
    PutLe(&out, 0, 2);
    PutLe(&out, 32, 2);
    out += "VP80";
    PutLe(&out, w, 2);
    PutLe(&out, h, 2);
    PutLe(&out, 30, 4);
    PutLe(&out, 1, 4);
    PutLe(&out, frames.size(), 4);
    PutLe(&out, 0, 4);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each packet follows its length in 4 bytes and its timestamp in 8. The timestamp is the
        // frame's index, which counts in units of 1/30 second.
        PutLe(&out, frames[i].size(), 4);
        PutLe(&out, i, 8);
        out += frames[i];
    }
    return out;
}

// In VP8 the lowest bit of the first byte is 0 for a key frame and 1 for an inter frame. An empty
// packet counts as no key frame.
bool IsKeyFrame(const std::string& packet)
{
    return !packet.empty() && (static_cast<uint8_t>(packet[0]) & 1u) == 0;
}

// The frame size a VP8 key frame announces (14 bits each after the start code).
std::pair<uint32_t, uint32_t> KeyFrameSize(const std::string& p)
{
    // Three bytes of frame tag, three of start code and two each for width and height make 10 the
    // shortest usable length. Anything else yields 0 x 0, which no test expects, so a comparison
    // with the real size fails.
    if (p.size() < 10 || p.compare(3, 3, "\x9d\x01\x2a") != 0) {
        return {0, 0};
    }
    // The mask drops the two scaling bits above the 14 bits of size. The cast to uint8_t matters
    // where char is signed: the low byte of 160 is 0xA0, which would otherwise be sign-extended
    // and give 0x3FA0.
    auto word = [&](size_t at) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(p[at])) |
                (static_cast<uint32_t>(static_cast<uint8_t>(p[at + 1])) << 8)) &
               0x3FFF;
    };
    return {word(6), word(8)};
}

// Compares the mean squared error with the 8-bit peak of 255; an error of 1 gives about 48.1 dB.
// Equal buffers return 99 because the division by zero would give infinity. The count must not be
// 0.
double Psnr(const uint8_t* a, const uint8_t* b, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(count);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(VP8EncoderTest, LibraryDefaultsAreWhatTheEncoderReliesOn)
{
    // The encoder changes only size, bit rate and threads; everything else
    // comes from this table, so a libvpx that changes it changes the stream.
    vpx_codec_enc_cfg_t cfg;
    ASSERT_EQ(vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0), VPX_CODEC_OK);
    EXPECT_EQ(cfg.g_w, 320u);
    EXPECT_EQ(cfg.g_h, 240u);
    // Together with 320 x 240 this is the base from which the bit rate is scaled to other frame
    // sizes.
    EXPECT_EQ(cfg.rc_target_bitrate, 256u);
    EXPECT_EQ(cfg.g_pass, VPX_RC_ONE_PASS);
    EXPECT_EQ(cfg.g_timebase.num, 1);
    EXPECT_EQ(cfg.g_timebase.den, 30);
    // With a lag libvpx would hold frames back, and a packet would no longer follow each
    // EncodeData call. The tests below count on exactly one packet per frame, which also needs
    // frame dropping to be off.
    EXPECT_EQ(cfg.g_lag_in_frames, 0u);
    EXPECT_EQ(cfg.g_error_resilient, 0u);
    EXPECT_EQ(cfg.rc_dropframe_thresh, 0u);
    EXPECT_EQ(cfg.rc_resize_allowed, 0u);
    EXPECT_EQ(cfg.rc_resize_up_thresh, 60u);
    EXPECT_EQ(cfg.rc_resize_down_thresh, 30u);
    EXPECT_EQ(cfg.rc_end_usage, VPX_VBR);
    EXPECT_EQ(cfg.rc_min_quantizer, 4u);
    EXPECT_EQ(cfg.rc_max_quantizer, 63u);
    EXPECT_EQ(cfg.rc_undershoot_pct, 100u);
    EXPECT_EQ(cfg.rc_overshoot_pct, 100u);
    EXPECT_EQ(cfg.rc_buf_sz, 6000u);
    EXPECT_EQ(cfg.rc_buf_initial_sz, 4000u);
    EXPECT_EQ(cfg.rc_buf_optimal_sz, 5000u);
    EXPECT_EQ(cfg.kf_mode, VPX_KF_AUTO);
    EXPECT_EQ(cfg.kf_min_dist, 0u);
    // The sequence test encodes at most 30 frames, well below this distance, so it can expect a
    // key frame at the start only.
    EXPECT_EQ(cfg.kf_max_dist, 128u);
}

TEST(VP8EncoderTest, ConfigurationFollowsTheFrameSize)
{
    struct Case {
        uint32_t width, height, evenWidth, evenHeight, kbps;
    };
    // Odd sizes are rounded down to even ones before the rate is computed: 1280 x 720 is 12 times
    // 320 x 240, so 12 * 256 = 3072. For 1366 x 768 the exact rate is 3496.96, and the fraction is
    // cut off.
    const Case cases[] = {{1281, 721, 1280, 720, 3072}, {1920, 1080, 1920, 1080, 6912}, {1366, 768, 1366, 768, 3496}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        RefHolder<VP8EncoderImpl> encoder;
        encoder.Attach(new VP8EncoderImpl());
        ASSERT_EQ(encoder->SetDimensions(c.width, c.width, c.height), RESULT_OK);
        EXPECT_EQ(encoder->Configuration().g_w, c.evenWidth);
        EXPECT_EQ(encoder->Configuration().g_h, c.evenHeight);
        EXPECT_EQ(encoder->Configuration().rc_target_bitrate, c.kbps);
        EXPECT_EQ(encoder->Configuration().g_threads, EncoderThreadsForCores(platform::GetAvailableCores()));
    }
    // From 2^24 pixels on a 32-bit product would wrap; the rate keeps the
    // same 256 kbit/s per 320 x 240 (checked on the formula: configuring an
    // 8K encoder is slow under the sanitizers).
    EXPECT_EQ(VP8EncoderImpl::ScaledBitrate(8192, 4096, 256, 320, 240), 111848u);
    // 16382 is the largest even size that fits VP8's 14 bits. The exact quotient is about 894566.4
    // and is cut off like the others.
    EXPECT_EQ(VP8EncoderImpl::ScaledBitrate(16382, 16382, 256, 320, 240), 894566u);
}

// One thread per four cores, at least one and at most two.
TEST(VP8EncoderTest, ThreadsForTheAvailableCores)
{
    // The pairs sit around the steps: 7 cores still give one thread, 8 give two, and 12 would give
    // three without the upper limit. A count of 0 must still give one thread.
    const std::pair<unsigned, unsigned> threads[] = {{0, 1}, {1, 1}, {2, 1}, {4, 1}, {7, 1}, {8, 2}, {12, 2}, {64, 2}};
    for (const auto& t : threads) {
        EXPECT_EQ(EncoderThreadsForCores(t.first), t.second) << t.first << " cores";
    }
}

// The encoder counts the cores its thread may run on, not those the machine
// has online: confined to a few of them it asks libvpx for fewer threads.
TEST(VP8EncoderTest, ThreadsFollowTheCoresTheEncoderMayRunOn)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    // The allowed cores need not start at 0 or be contiguous, so their numbers are collected
    // instead of assuming 0 to n - 1.
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpus.push_back(cpu);
        }
    }
    const std::pair<size_t, unsigned> cases[] = {{1, 1}, {2, 1}, {4, 1}, {8, 2}};
    // The cases rise in core count, so the first one that doesn't fit means the later ones don't
    // either.
    for (const auto& c : cases) {
        if (c.first > cpus.size()) {
            break;  // the process may not use that many here
        }
        unsigned asked = 0;
        // The affinity is narrowed on a short-lived thread, so the test's own thread keeps its
        // cores for the next case. The encoder must be configured on that same thread, because its
        // cores are the ones counted. The join comes before the result is read.
        std::thread([&] {
            cpu_set_t only;
            CPU_ZERO(&only);
            for (size_t i = 0; i < c.first; ++i) {
                CPU_SET(cpus[i], &only);
            }
            // Returning here leaves the result at 0, which no case expects, so a failed pinning
            // shows up as a failed check.
            if (pthread_setaffinity_np(pthread_self(), sizeof(only), &only) != 0) {
                return;
            }
            RefHolder<VP8EncoderImpl> encoder;
            encoder.Attach(new VP8EncoderImpl());
            if (encoder->SetDimensions(64, 64, 48) == RESULT_OK) {
                asked = encoder->Configuration().g_threads;
            }
        }).join();
        EXPECT_EQ(asked, c.second) << c.first << " cores";
    }
}

TEST(VP8EncoderTest, CallsOutOfOrderFailCleanly)
{
    auto encoder = MakeEncoder();
    const std::vector<uint8_t> frame = MakeFrame(64, 48, 0);
    IDataStream* raw = nullptr;
    ASSERT_EQ(CreateNetworkDataStream(&raw), RESULT_OK);
    RefHolder<IDataStream> stream;
    stream.Attach(raw);

    // The flag starts as true and the size below as 99, so the checks prove that the calls wrote
    // false and 0 instead of leaving the variables alone.
    bool flag = true;
    EXPECT_EQ(encoder->Initialize(), RESULT_OK);
    EXPECT_EQ(encoder->QueryFlag(&flag), RESULT_OK);
    EXPECT_FALSE(flag);
    EXPECT_EQ(encoder->EncodeData(frame.data()), RESULT_NOT_INITIALIZED);
    uint32_t size = 99;
    EXPECT_EQ(encoder->GetEncodedDataSize(&size), RESULT_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(encoder->GetEncodedData(stream.Get()), RESULT_NO_ENCODED_DATA);

    ASSERT_EQ(encoder->SetDimensions(64, 64, 48), RESULT_OK);
    // A null frame is refused without spoiling the configuration: the next call with a real frame
    // succeeds.
    EXPECT_EQ(encoder->EncodeData(nullptr), RESULT_INVALID_ARG);
    ASSERT_EQ(encoder->EncodeData(frame.data()), RESULT_OK);
    ASSERT_EQ(encoder->GetEncodedDataSize(&size), RESULT_OK);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(encoder->GetEncodedData(stream.Get()), RESULT_OK);
    // A successful write uses the packet up, so a second request finds none.
    EXPECT_EQ(encoder->GetEncodedData(stream.Get()), RESULT_NO_ENCODED_DATA);
    // One packet per frame; asking again must not hand the same one out twice.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(encoder->GetEncodedDataSize(&size), RESULT_OK);
        EXPECT_EQ(size, 0u);
    }
    // The stream's size is kept here so that the end of the test can show that the refused call
    // added no bytes.
    uint32_t written = 0;
    EXPECT_EQ(stream->GetSize(written), RESULT_OK);

    // A packet still pending when the encoder is reconfigured is gone with
    // the old context.
    ASSERT_EQ(encoder->EncodeData(frame.data()), RESULT_OK);
    ASSERT_EQ(encoder->GetEncodedDataSize(&size), RESULT_OK);
    ASSERT_GT(size, 0u);
    // The size is the same as before; even so, configuring again discards the waiting packet.
    ASSERT_EQ(encoder->SetDimensions(64, 64, 48), RESULT_OK);
    EXPECT_EQ(encoder->GetEncodedData(stream.Get()), RESULT_NO_ENCODED_DATA);
    uint32_t after = 0;
    EXPECT_EQ(stream->GetSize(after), RESULT_OK);
    EXPECT_EQ(after, written);
}

TEST(VP8EncoderTest, RefusedConfigurationFailsUntilTheNextGoodOne)
{
    auto encoder = MakeEncoder();
    const std::vector<uint8_t> frame = MakeFrame(64, 48, 0);
    // 20000 doesn't fit the 14 bits VP8 has for a width. After this refusal EncodeData reports
    // RESULT_FAIL, whereas after the empty size below it reports RESULT_NOT_INITIALIZED.
    EXPECT_EQ(encoder->SetDimensions(20000, 20000, 64), RESULT_FAIL);
    EXPECT_EQ(encoder->EncodeData(frame.data()), RESULT_FAIL);
    EXPECT_EQ(encoder->SetDimensions(1, 1, 1), RESULT_FAIL);
    EXPECT_EQ(encoder->EncodeData(frame.data()), RESULT_NOT_INITIALIZED);  // 1 x 1 made even is 0 x 0
    ASSERT_EQ(encoder->SetDimensions(64, 64, 48), RESULT_OK);
    EXPECT_EQ(EncodeFrame(encoder.Get(), frame).size(), 1u);
}

TEST(VP8EncoderTest, AFailedStreamWriteKeepsThePacket)
{
    auto encoder = MakeEncoder();
    ASSERT_EQ(encoder->SetDimensions(64, 64, 48), RESULT_OK);
    // The frame is a temporary that is gone once this statement ends, so the encoder has to be
    // done with the pixels when EncodeData returns.
    ASSERT_EQ(encoder->EncodeData(MakeFrame(64, 48, 0).data()), RESULT_OK);
    uint32_t size = 0;
    ASSERT_EQ(encoder->GetEncodedDataSize(&size), RESULT_OK);
    ASSERT_GT(size, 0u);

    IDataStream* raw = nullptr;
    ASSERT_EQ(CreateNetworkDataStream(&raw), RESULT_OK);
    RefHolder<IDataStream> stream;
    stream.Attach(raw);
    uint32_t value = 0;
    ASSERT_EQ(stream->ReadUint32(value), RESULT_FAIL);  // the stream is now failed: writes fail
    EXPECT_EQ(encoder->GetEncodedData(stream.Get()), RESULT_FAIL);
    // Rewinding clears the failed state, so the same packet can be written again.
    ASSERT_EQ(stream->Rewind(), RESULT_OK);
    EXPECT_EQ(encoder->GetEncodedData(stream.Get()), RESULT_OK);
    uint32_t written = 0;
    EXPECT_EQ(stream->GetSize(written), RESULT_OK);
    // Equal sizes show that the packet came out whole and that the failed attempt left no partial
    // bytes in the stream.
    EXPECT_EQ(written, size);
}

TEST(VP8EncoderTest, ASizeChangeStartsWithAKeyFrame)
{
    TempFolder dir;
    auto encoder = MakeEncoder();
    std::vector<std::string> packets;
    ASSERT_EQ(encoder->SetDimensions(320, 320, 240), RESULT_OK);
    for (uint32_t t = 0; t < 3; ++t) {
        const auto p = EncodeFrame(encoder.Get(), MakeFrame(320, 240, t));
        ASSERT_EQ(p.size(), 1u);
        packets.push_back(p[0]);
    }
    EXPECT_TRUE(IsKeyFrame(packets[0]));
    EXPECT_FALSE(IsKeyFrame(packets[1]));
    EXPECT_FALSE(IsKeyFrame(packets[2]));

    // The odd size is made even, so the frames that follow are drawn at 160 x 120.
    ASSERT_EQ(encoder->SetDimensions(161, 161, 121), RESULT_OK);
    for (uint32_t t = 3; t < 5; ++t) {
        const auto p = EncodeFrame(encoder.Get(), MakeFrame(160, 120, t));
        ASSERT_EQ(p.size(), 1u);
        packets.push_back(p[0]);
    }
    EXPECT_TRUE(IsKeyFrame(packets[3]));
    EXPECT_EQ(KeyFrameSize(packets[3]), (std::pair<uint32_t, uint32_t>{160, 120}));
    EXPECT_FALSE(IsKeyFrame(packets[4]));

    // libvpx's decoder follows the change of size within one stream.
    const std::string ivf = dir.Path("resize.ivf");
    // The file header names only the first size; the key frame inside the stream announces the
    // second. The temporary ofstream closes at the end of the statement, so the file is complete
    // before vpxdec opens it.
    std::ofstream(ivf, std::ios::binary) << Ivf(320, 240, packets);
    EXPECT_TRUE(Shell("vpxdec --i420 -o '" + dir.Path("out.yuv") + "' '" + ivf + "'"));
    // The decoder writes each frame at its own size: 3 * 115200 + 2 * 28800 = 403200 bytes.
    EXPECT_EQ(ReadFile(dir.Path("out.yuv")).size(), 3u * 320 * 240 * 3 / 2 + 2u * 160 * 120 * 3 / 2);
}

// The parameter is the frame's width and height, both even.
class VP8SequenceTest : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

TEST_P(VP8SequenceTest, DecodesWithVpxdecAndFfmpegAtGoodQuality)
{
    const uint32_t w = GetParam().first;
    const uint32_t h = GetParam().second;
    // A 1920x1080 frame takes 3110400 bytes, and both the source and the decoded sequence are held
    // in memory whole, so the larger size runs with fewer frames.
    const uint32_t frames = w >= 1920 ? 10 : 30;
    TempFolder dir;
    auto encoder = MakeEncoder();
    ASSERT_EQ(encoder->SetDimensions(w, w, h), RESULT_OK);
    std::vector<std::string> packets;
    std::string source;
    size_t bytes = 0;
    const FrameSource frameSource(w, h);
    for (uint32_t t = 0; t < frames; ++t) {
        const std::vector<uint8_t> frame = frameSource.Frame(t);
        source.append(frame.begin(), frame.end());
        const auto p = EncodeFrame(encoder.Get(), frame);
        // Only frame packets, one per frame, each a VP8 frame.
        ASSERT_EQ(p.size(), 1u) << "frame " << t;
        EXPECT_EQ(IsKeyFrame(p[0]), t == 0) << "frame " << t;
        packets.push_back(p[0]);
        bytes += p[0].size();
    }
    EXPECT_EQ(KeyFrameSize(packets[0]), (std::pair<uint32_t, uint32_t>{w, h}));

    const std::string ivf = dir.Path("seq.ivf");
    std::ofstream(ivf, std::ios::binary) << Ivf(w, h, packets);
    ASSERT_TRUE(Shell("vpxdec --i420 -o '" + dir.Path("vpxdec.yuv") + "' '" + ivf + "'"));
    ASSERT_TRUE(
        Shell("ffmpeg -v error -y -i '" + ivf + "' -f rawvideo -pix_fmt yuv420p '" + dir.Path("ffmpeg.yuv") + "'"));
    const std::string decoded = ReadFile(dir.Path("vpxdec.yuv"));
    // This must stop the test on a mismatch, because the PSNR loop below reads as many bytes from
    // the decoded data as from the source.
    ASSERT_EQ(decoded.size(), source.size());
    // Two independent decoders agree bit for bit.
    EXPECT_TRUE(ReadFile(dir.Path("ffmpeg.yuv")) == decoded);

    const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
    double total = 0;
    double worst = 99;
    for (uint32_t t = 0; t < frames; ++t) {
        // One figure covers Y, U and V of the frame together, so luma, with two thirds of the
        // samples, weighs most.
        const double psnr = Psnr(reinterpret_cast<const uint8_t*>(source.data()) + t * frameBytes,
                                 reinterpret_cast<const uint8_t*>(decoded.data()) + t * frameBytes, frameBytes);
        total += psnr;
        worst = std::min(worst, psnr);
    }
    // Dividing by 30.0 keeps the duration fractional; 10 / 30 in integers would be 0. For example,
    // 288000 bytes over 10 frames are 2304 kbit in a third of a second, or 6912 kbit/s.
    const double kbps = static_cast<double>(bytes) * 8 / 1000 / (frames / 30.0);
    RecordProperty("mean_psnr", std::to_string(total / frames));
    RecordProperty("kbps", std::to_string(kbps));
    std::printf("%ux%u: mean PSNR %.2f dB, worst %.2f dB, %.0f kbit/s\n", w, h, total / frames, worst, kbps);
    // Only the mean decides; the worst frame is just printed. 32 dB corresponds to a mean squared
    // error of about 41.
    EXPECT_GE(total / frames, 32.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VP8SequenceTest,
                         ::testing::Values(std::make_pair(1280u, 720u), std::make_pair(1920u, 1080u)),
                         [](const auto& info) {
                             // gtest accepts only letters, digits and underscores in these names
                             // and needs them unique, so the sizes are joined with an x, as in
                             // 1280x720.
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });
