// Displays that hold posts with thumbnails, and the same posts without:
// the cost of the pictures at a join.

#include <cstdio>

// After <cstdio>: it uses FILE.
#include <jpeglib.h>
#include <libyuv/scale_argb.h>

// Last: it brings the X library.
#include "SessionBench.h"

namespace sessionbench {

namespace {

// The floor of a join's pictures: the same JPEG decoded `posts` times by
// libjpeg to RGBA and scaled by libyuv's box filter to the size the model
// keeps, into a block reused from post to post, and from there into a
// fresh block a post, kept to the end as the model keeps its pictures (one
// kept whole is decoded straight into its fresh block). In ms, or -1 when
// the JPEG does not decode.
double PicturesFloor(const std::string& jpeg, int posts, uint32_t keptWidth, uint32_t keptHeight)
{
    HandBack();
    std::vector<uint8_t> decoded;
    std::vector<RefHolder<RefCountedBuffer>> keptBlocks;
    keptBlocks.reserve(static_cast<size_t>(posts));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < posts; ++i) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
                     static_cast<unsigned long>(jpeg.size()));
        if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
            jpeg_destroy_decompress(&cinfo);
            return -1;
        }
        cinfo.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&cinfo);
        const uint32_t width = cinfo.output_width;
        const uint32_t height = cinfo.output_height;
        const bool whole = keptWidth == 0 || (keptWidth == width && keptHeight == height);
        const uint64_t keptBytes = whole ? uint64_t{4} * width * height : uint64_t{4} * keptWidth * keptHeight;
        RefHolder<RefCountedBuffer> kept;
        kept.Attach(new RefCountedBuffer(static_cast<int32_t>(keptBytes)));
        uint8_t* into = reinterpret_cast<uint8_t*>(kept->GetBuffer());
        if (!whole) {
            decoded.resize(size_t{4} * width * height);
            into = decoded.data();
        }
        while (cinfo.output_scanline < height) {
            JSAMPROW row = into + size_t{4} * width * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        if (!whole) {
            libyuv::ARGBScale(decoded.data(), static_cast<int>(width * 4), static_cast<int>(width),
                              static_cast<int>(height), reinterpret_cast<uint8_t*>(kept->GetBuffer()),
                              static_cast<int>(keptWidth * 4), static_cast<int>(keptWidth),
                              static_cast<int>(keptHeight), libyuv::kFilterBox);
        }
        keptBlocks.push_back(std::move(kept));
    }
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

void RunThumbnails(SessionBench& fixture)
{
    const tavrelo::sim::SimConfig& config = *fixture.config;
    const int rounds = fixture.rounds;
    int& failures = fixture.failures;
    Join& join = *fixture.join;
    struct Pictures {
        int posts;
        uint32_t width;
        uint32_t height;
        const char* fixture;
    };
    for (const Pictures& p :
         {Pictures{400, 640, 480, "thumb-640x480.jpg"}, Pictures{100, 1920, 1080, "thumb-1920x1080.jpg"}}) {
        if (failures != 0) {
            break;
        }
        const std::string jpeg = tavrelo::test::ReadFile(std::string(TAVRELO_BENCH_FIXTURES) + "/media/" + p.fixture);
        tavrelo::sim::DisplaySimulator withPictures(config);
        tavrelo::sim::DisplaySimulator without(config);
        if (jpeg.empty() || Failed(withPictures.Start()) || Failed(without.Start())) {
            std::fprintf(stderr, "no displays with %s\n", p.fixture);
            ++failures;
            break;
        }
        const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
        for (int i = 0; i < p.posts; ++i) {
            const UUID owner = config.initialUsers[static_cast<size_t>(i % kOtherUsers)].userId;
            withPictures.MediaManager().SetThumbnail(withPictures.MediaManager().AddElement(owner, image), p.width,
                                                     p.height, jpeg);
            without.MediaManager().AddElement(owner, image);
        }
        const auto shown = static_cast<size_t>(p.posts);
        join.media = p.posts;
        join.keptWidth = 0;
        join.keptHeight = 0;
        join.picturesCpuMs.clear();
        join.plainCpuMs.clear();
        std::vector<double> floorCpu;
        // The first round's join with pictures comes before its floor and
        // tells the size the model keeps.
        const std::vector<std::vector<double>> series = bench::Interleave(
            rounds, {[&] { return join.JoinHeld(withPictures, shown); }, [&] { return join.JoinHeld(without, 0); },
                     [&] {
                         const double cpuBefore = ProcessCpuMs();
                         const double ms = PicturesFloor(jpeg, p.posts, join.keptWidth, join.keptHeight);
                         floorCpu.push_back(ProcessCpuMs() - cpuBefore);
                         return ms;
                     }});
        if (series.empty()) {
            ++failures;
            break;
        }
        // Per round: the join's time (and CPU time) less the plain join's.
        const auto less = [](const std::vector<double>& a, const std::vector<double>& b) {
            std::vector<double> difference;
            for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
                difference.push_back(a[i] - b[i]);
            }
            return difference;
        };
        const std::vector<double> extra = less(series[0], series[1]);
        const std::vector<double> extraCpu = less(join.picturesCpuMs, join.plainCpuMs);
        std::printf("join_%d_media_%ux%u_thumbnails %s %s %s %s %s %s %s %s kept=%ux%u pictures=%zu peak_mb=%ld\n",
                    p.posts, p.width, p.height, bench::Field("ms", bench::SpreadOf(series[0]), "%.1f").c_str(),
                    bench::Field("reference_ms", bench::SpreadOf(series[1]), "%.1f").c_str(),
                    bench::RatioField(series[0], series[1]).c_str(),
                    bench::Field("extra_ms", bench::SpreadOf(extra), "%.1f").c_str(),
                    bench::Field("floor_ms", bench::SpreadOf(series[2]), "%.1f").c_str(),
                    bench::Field("ratio_floor", bench::SpreadOf(bench::Ratios(extra, series[2])), "%.2f").c_str(),
                    bench::Field("extra_cpu_ms", bench::SpreadOf(extraCpu), "%.1f").c_str(),
                    bench::Field("ratio_floor_cpu", bench::SpreadOf(bench::Ratios(extraCpu, floorCpu)), "%.2f").c_str(),
                    join.keptWidth, join.keptHeight, shown, tavrelo::test::PeakResidentKb() / 1024);
        std::fflush(stdout);
        withPictures.Stop();
        without.Stop();
    }
}

}  // namespace sessionbench
