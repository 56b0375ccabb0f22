// Codec throughput next to the libraries themselves:
//   VP8 encoding (frames per second) against libvpx called directly with the
//   same settings and frames (the headline `ratio`), and beside it vpxenc --rt
//   reading the raw frames from a file, whose time includes the tool's start
//   and its file I/O; JPEG decoding of a 1920x1080 photo against libjpeg
//   called directly in this process, in interleaved rounds.
// Prints one line per case with the ratio (our time over the reference's,
// per round: bench/README). Every VP8 contender gets the thread count our
// encoder asks for on the cores this process may use.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "EncoderThreads.h"
#include "IDataStream.h"
#include "JpegEncoding.h"
#include "NativeThread.h"
#include "NetworkDataStream.h"
#include "PixelFormat.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "TestFiles.h"
#include "Rounds.h"
#include "VP8Encoder.h"

using namespace tavrelo;
using tavrelo::test::ReadFile;
using Clock = std::chrono::steady_clock;

namespace {

// Steady clock differences can't jump when the system time is adjusted, so an interval is never
// negative.
double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The time covers the shell that std::system starts as well as the command itself. A non-zero
// status gives -1, a value no real timing can have.
double TimeCommand(const std::string& command)
{
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        return -1;
    }
    return Seconds(start);
}

// Screen-like content: a gradient desktop, moving shapes and glyph text.
void MakeFrame(uint32_t w, uint32_t h, uint32_t t, uint8_t* frame)
{
    // Three I420 planes lie back to back in the caller's block: at 1280x720, Y takes 921600 bytes,
    // U starts at 921600, V at 1152000, and the frame ends at 1382400. The width and height must
    // be even for this to add up to w * h * 3 / 2.
    uint8_t* y = frame;
    uint8_t* u = y + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
    // The box moves 12 pixels right per frame and wraps before it would cross the right edge: at
    // width 1280 boxX stays below 1024 and the box is 213 wide, so it ends by column 1236. Frame
    // 89 gives 1068 % 1024 = 44.
    const uint32_t boxX = (t * 12) % (w - w / 5);
    // At height 720 the box starts between rows 120 and 239 and is 120 rows tall, so it stays
    // above the text band that begins at row 360.
    const uint32_t boxY = h / 6 + (t * 5) % (h / 6);
    for (uint32_t row = 0; row < h; ++row) {
        for (uint32_t col = 0; col < w; ++col) {
            // The gradient peaks at 50 + 89 + 49 = 188, which fits a byte and stays darker than
            // the box's 210.
            int value = 50 + static_cast<int>(col * 90 / w) + static_cast<int>(row * 50 / h);
            if (col >= boxX && col < boxX + w / 6 && row >= boxY && row < boxY + h / 6) {
                value = 210;
            }
            if (row >= h / 2 && row < h / 2 + h / 6 && col >= w / 10 && col < w - w / 10) {
                // The hash depends on the 8x12 character cell and not on `t`, so the text is the
                // same in all frames and just the box moves.
                uint32_t hash = ((col / 8) * 73856093u) ^ ((row / 12) * 19349663u);
                hash = (hash ^ (hash >> 13)) * 0x5bd1e995u;
                const uint32_t gx = col % 8, gy = row % 12;
                // Glyph dots fill 5x7 pixels of the cell and the rest is background. The largest
                // index is 6 * 5 + 4 = 34, and the modulo by 29 keeps the shift below the hash's
                // 32 bits.
                value = (gx < 5 && gy < 7 && ((hash >> ((gy * 5 + gx) % 29)) & 1u)) ? 20 : 235;
            }
            y[static_cast<size_t>(row) * w + col] = static_cast<uint8_t>(value);
        }
    }
    for (uint32_t row = 0; row < h / 2; ++row) {
        for (uint32_t col = 0; col < w / 2; ++col) {
            // Integer division keeps chroma near neutral: U runs from 110 to 129 and V from 140
            // down to 121.
            u[static_cast<size_t>(row) * (w / 2) + col] = static_cast<uint8_t>(110 + col * 40 / w);
            v[static_cast<size_t>(row) * (w / 2) + col] = static_cast<uint8_t>(140 - row * 40 / h);
        }
    }
}

// libvpx called directly with the wrapper's configuration and calls; with
// `countPts` the presentation time advances by one frame as vpxenc's does.
double DirectVp8(const std::vector<uint8_t>& raw, uint32_t w, uint32_t h, uint32_t frames, unsigned threads,
                 bool countPts, size_t* bytes)
{
    vpx_codec_enc_cfg_t cfg;
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
    // Scales the library's default bitrate by picture area. It has to run before g_w and g_h are
    // overwritten, because it divides by their defaults: 256 kbps at 320x240 becomes 3072 at
    // 1280x720.
    cfg.rc_target_bitrate =
        static_cast<unsigned>(static_cast<uint64_t>(w) * h * cfg.rc_target_bitrate / cfg.g_w / cfg.g_h);
    cfg.g_w = w;
    cfg.g_h = h;
    cfg.g_threads = threads;
    vpx_codec_ctx_t codec;
    // Codec set-up falls inside the measured time, as SetDimensions does on our side;
    // vpx_codec_destroy comes after the time is taken.
    const auto start = Clock::now();
    vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0);
    const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
    *bytes = 0;
    for (uint32_t t = 0; t < frames; ++t) {
        vpx_image_t image;
        // Wrapping copies nothing, so `raw` must outlive the encode call. Alignment 1 means rows
        // are packed without padding, as MakeFrame writes them. The API takes a non-const pointer,
        // hence the cast.
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, w, h, 1, const_cast<uint8_t*>(raw.data() + t * frameBytes));
        vpx_codec_encode(&codec, &image, countPts ? t : 0, 1, 0, VPX_DL_REALTIME);
        // A null iterator starts a new walk over the packets of this encode call, and the loop
        // ends when the library returns null. Packets of other kinds, such as statistics, don't
        // count towards the size.
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter)) {
            if (pkt->kind == VPX_CODEC_CX_FRAME_PKT) {
                *bytes += pkt->data.frame.sz;
            }
        }
    }
    const double seconds = Seconds(start);
    vpx_codec_destroy(&codec);
    return seconds;
}

void BenchVp8(const std::string& dir, uint32_t w, uint32_t h, uint32_t frames)
{
    const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
    // All frames are made up front, so no contender's time includes drawing them and all encode
    // the same bytes. This costs memory: 90 frames at 1280x720 take about 124 MB.
    std::vector<uint8_t> raw(frameBytes * frames);
    for (uint32_t t = 0; t < frames; ++t) {
        MakeFrame(w, h, t, raw.data() + t * frameBytes);
    }
    const std::string yuv = dir + "/frames.yuv";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before vpxenc opens it.
    std::ofstream(yuv, std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));

    const unsigned threads = vantorra::client::EncoderThreadsForCores(platform::GetAvailableCores());
    // The same area scaling as in DirectVp8, written out for vpxenc's command line: 3072 kbps at
    // 1280x720 and 6912 at 1920x1080.
    const unsigned targetKbps = static_cast<unsigned>(static_cast<uint64_t>(w) * h * 256 / 320 / 240);

    std::ostringstream cmd;
    // The output file is overwritten in each round, so the one measured for toolKbps below comes
    // from the last run.
    cmd << "vpxenc --codec=vp8 --rt --passes=1 --threads=" << threads << " --target-bitrate=" << targetKbps
        << " --end-usage=vbr --min-q=4 --max-q=63 --undershoot-pct=100 --overshoot-pct=100"
        << " --buf-sz=6000 --buf-initial-sz=4000 --buf-optimal-sz=5000 --drop-frame=0 --resize-allowed=0"
        << " --lag-in-frames=0 --kf-min-dist=0 --kf-max-dist=128 --timebase=1/30 --fps=30/1"
        << " --i420 -w " << w << " -h " << h << " --limit=" << frames << " -q -o " << dir << "/vpxenc.ivf " << yuv
        << " 2>/dev/null";

    // Rounds interleave the contenders so that load from elsewhere hits all
    // of them alike.
    size_t bytes = 0;
    // Runs reset their own counter at the start, so after the rounds these hold the size of one
    // clip, not a sum over rounds.
    size_t directBytes = 0;
    size_t directPtsBytes = 0;
    // A fresh encoder and stream per run keep state from one round out of the next. Both are
    // created before the clock starts.
    const auto ourSide = [&] {
        IEncoder* rawEncoder = nullptr;
        vantorra::client::VP8Encoder::CreateInstance(&rawEncoder);
        RefHolder<IEncoder> encoder;
        encoder.Attach(rawEncoder);
        IDataStream* rawStream = nullptr;
        CreateNetworkDataStream(&rawStream);
        RefHolder<IDataStream> stream;
        stream.Attach(rawStream);
        bytes = 0;
        const auto start = Clock::now();
        encoder->SetDimensions(w, w, h);
        for (uint32_t t = 0; t < frames; ++t) {
            encoder->EncodeData(raw.data() + t * frameBytes);
            uint32_t size = 0;
            // Takes out packets until none is left for this frame. The stream is reset before each
            // one, so it doesn't grow over the clip.
            while (encoder->GetEncodedDataSize(&size) == RESULT_OK && size > 0) {
                stream->Reset();
                encoder->GetEncodedData(stream.Get());
                bytes += size;
            }
        }
        return Seconds(start);
    };
    // The position in this list is the index into `series` below: 0 ours, 1 libvpx with a constant
    // time stamp, 2 libvpx with counted ones, 3 vpxenc. The round count is repeated as text in the
    // printed line, so change both together.
    const auto series = bench::Interleave(
        7, {ourSide, [&] { return DirectVp8(raw, w, h, frames, threads, false, &directBytes); },
            [&] { return DirectVp8(raw, w, h, frames, threads, true, &directPtsBytes); },
            [&] { return TimeCommand(cmd.str()); }});
    const auto fpsOf = [frames](const std::vector<double>& seconds) {
        return frames / bench::SpreadOf(seconds).median;
    };

    // Takes the IVF container's 32-byte file header and 12-byte header per frame off the file
    // size. With 90 frames that is 1112 bytes, so a file of 1153112 bytes leaves 1152000, which
    // over 3 seconds is 3072 kbps.
    const double toolKbps =
        (static_cast<double>(ReadFile(dir + "/vpxenc.ivf").size()) - 32 - 12.0 * frames) * 8 / 1000 / (frames / 30.0);
    // Playing time of the clip at 30 frames per second, not time measured: bitrates are per second
    // of video.
    const double seconds = frames / 30.0;
    // The headline ratio is against libvpx called directly; vpxenc's time
    // also holds its start-up and its file I/O, so its ratio comes last
    // under a name that says so.
    const bench::Spread vpxencRatio = bench::SpreadOf(bench::Ratios(series[0], series[3]));
    std::printf(
        "vp8_encode_%ux%u %s fps=%.1f libvpx_direct_fps=%.1f frames=%u threads=%u libvpx_counted_pts_fps=%.1f "
        "kbps=%.0f libvpx_counted_pts_kbps=%.0f target_kbps=%u vpxenc_with_start_and_io_fps=%.1f vpxenc_kbps=%.0f "
        "ratio_vpxenc_with_start_and_io=%.2f ratio_vpxenc_with_start_and_io_min=%.2f "
        "ratio_vpxenc_with_start_and_io_max=%.2f rounds=7\n",
        w, h, bench::RatioField(series[0], series[1]).c_str(), fpsOf(series[0]), fpsOf(series[1]), frames, threads,
        fpsOf(series[2]), static_cast<double>(bytes) * 8 / 1000 / seconds,
        static_cast<double>(directPtsBytes) * 8 / 1000 / seconds, targetKbps, fpsOf(series[3]), toolKbps,
        vpxencRatio.median, vpxencRatio.min, vpxencRatio.max);
}

// libjpeg called directly on the bytes in memory, rows straight into the
// output block in the wanted layout: the floor for the codec's decode.
double DirectJpeg(const std::string& bytes, J_COLOR_SPACE space, uint8_t* pixels)
{
    const auto start = Clock::now();
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_decompress, which may already report
    // through it. The standard one exits the process on a fatal error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header fills in default output settings, so the layout is set after it, and before
    // jpeg_start_decompress, which fixes it.
    cinfo.out_color_space = space;
    jpeg_start_decompress(&cinfo);
    // The output size is known once decompression has started: 5760 bytes per row for RGB and 7680
    // for RGBA at width 1920. The caller's block must hold that times the height.
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    while (cinfo.output_scanline < cinfo.output_height) {
        // The library advances output_scanline as it delivers rows, which both moves this pointer
        // and ends the loop.
        JSAMPROW row = pixels + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return Seconds(start);
}

void BenchJpeg(const std::string& dir)
{
    const std::string jpg = dir + "/photo.jpg";
    // The fixed seed makes the plasma picture repeatable, so runs on the same tools decode
    // comparable data.
    const std::string make = "convert -size 1920x1080 -seed 7 plasma:fractal -blur 0x1 " + dir +
                             "/photo.ppm && cjpeg -quality 90 -outfile " + jpg + " " + dir + "/photo.ppm";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the photo\n");
        return;
    }
    const std::string bytes = ReadFile(jpg);
    const int rounds = 40;

    IImageEncoding* rawCodec = nullptr;
    JpegEncoding::CreateInstance(100, 0, &rawCodec);
    RefHolder<IImageEncoding> codec;
    codec.Attach(rawCodec);
    for (int32_t format : {RGB, RGBA}) {
        const int32_t frameBytes = 1920 * 1080 * static_cast<int32_t>(PixelFormatBytesPerPixel(format));
        // Each decode, ours and the reference alike, writes into a block
        // fresh from the allocator; rounds alternate who goes first.
        std::vector<double> ours;
        std::vector<double> direct;
        for (int i = 0; i < rounds; ++i) {
            for (int turn = 0; turn < 2; ++turn) {
                RefHolder<RefCountedBuffer> out;
                out.Attach(new RefCountedBuffer(frameBytes));
                // Even rounds run ours first and odd rounds libjpeg first: in round 0 turn 0 is
                // ours, in round 1 turn 0 is the reference.
                if ((turn + i) % 2 == 1) {
                    direct.push_back(DirectJpeg(bytes, format == RGB ? JCS_RGB : JCS_EXT_RGBA,
                                                reinterpret_cast<uint8_t*>(out->GetBuffer())));
                    continue;
                }
                RefHolder<RefCountedBuffer> in;
                // Our codec reads from a stream, so it gets its own copy of the file in each
                // round, made before the clock starts.
                in.Attach(new RefCountedBuffer(static_cast<int32_t>(bytes.size())));
                std::memcpy(in->GetBuffer(), bytes.data(), bytes.size());
                std::istream input(in.Get());
                std::ostream output(out.Get());
                uint32_t w = 0;
                uint32_t h = 0;
                const auto start = Clock::now();
                const RESULT result = codec->DecodeImage(input, format, &w, &h, output);
                ours.push_back(Seconds(start));
                // A failed or wrongly sized decode ends the whole JPEG case without printing a
                // figure for this format.
                if (result != RESULT_OK || w != 1920 || h != 1080) {
                    std::fprintf(stderr, "decode failed\n");
                    return;
                }
            }
        }
        std::vector<double> ourMs;
        std::vector<double> directMs;
        // Each round adds one time to both lists, so equal indexes belong to the same round and
        // the ratio is taken pairwise.
        for (size_t i = 0; i < ours.size() && i < direct.size(); ++i) {
            ourMs.push_back(ours[i] * 1000);
            directMs.push_back(direct[i] * 1000);
        }
        std::printf("jpeg_decode_1920x1080_%s %s %s %s rounds=%d\n", format == RGB ? "rgb" : "rgba",
                    bench::Field("ms", bench::SpreadOf(ourMs), "%.2f").c_str(),
                    bench::Field("libjpeg_direct_ms", bench::SpreadOf(directMs), "%.2f").c_str(),
                    bench::RatioField(ourMs, directMs).c_str(), rounds);
    }
}

}  // namespace

int main()
{
    // mkdtemp writes the final name into this array and returns a pointer to it, so it must be
    // writable and outlive `dir`.
    char pattern[] = "/tmp/codecs_bench.XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) {
        return 1;
    }
    BenchVp8(dir, 1280, 720, 90);
    BenchVp8(dir, 1920, 1080, 60);
    BenchJpeg(dir);
    std::system((std::string("rm -rf ") + dir).c_str());
    return 0;
}
