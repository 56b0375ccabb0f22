/*
 * Supplies the image tests with reference samples, codec runs over memory and sample comparisons.
 * A test gets its expected samples from ReadPnm or the pixel writers, the codec's from Decode, and
 * passes both to a difference function. DecodeInChild runs the same Decode in a forked process and
 * returns only its cost, through a pipe. No state is kept between calls, and failures come back as
 * return values for the caller to check.
 */
#include "ImageTestUtil.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PixelFormat.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"

namespace imagetest {

bool ReadPnm(const std::string& path, Pnm* out)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    uint32_t maxval = 0;
    in >> magic >> out->width >> out->height >> maxval;
    // A header with a # comment also ends here, because reading a number from it fails. The fields
    // of out may already be changed when false is returned.
    if (!in || (magic != "P5" && magic != "P6") || maxval != 255) {
        return false;
    }
    // Reading maxval stops before this byte. Skipping white space in general would also swallow
    // first samples such as 0x20.
    in.get();  // the one white-space byte before the samples
    out->channels = magic == "P5" ? 1 : 3;
    out->samples.resize(static_cast<size_t>(out->width) * out->height * out->channels);
    in.read(reinterpret_cast<char*>(out->samples.data()), static_cast<std::streamsize>(out->samples.size()));
    return static_cast<size_t>(in.gcount()) == out->samples.size();
}

Decoded Decode(tavrelo::IImageEncoding* codec, const std::string& bytes, int32_t format, bool fromPeer)
{
    using tavrelo::RefCountedBuffer;
    tavrelo::RefHolder<RefCountedBuffer> inBuffer;
    inBuffer.Attach(new RefCountedBuffer(static_cast<int32_t>(bytes.size())));
    if (!bytes.empty()) {
        std::memcpy(inBuffer->GetBuffer(), bytes.data(), bytes.size());
    }
    tavrelo::RefHolder<RefCountedBuffer> outBuffer;
    outBuffer.Attach(new RefCountedBuffer(0));
    Decoded decoded;
    {
        std::istream input(inBuffer.Get());
        std::ostream output(outBuffer.Get());
        decoded.result = fromPeer ? codec->DecodePeerImage(input, format, &decoded.width, &decoded.height, output)
                                  : codec->DecodeImage(input, format, &decoded.width, &decoded.height, output);
    }
    if (decoded.result == tavrelo::RESULT_OK) {
        const size_t size =
            static_cast<size_t>(decoded.width) * decoded.height * tavrelo::PixelFormatBytesPerPixel(format);
        // A picture larger than the output block leaves pixels empty with the result still
        // RESULT_OK, so a comparison by size catches it.
        if (size <= static_cast<size_t>(outBuffer->GetCapacity())) {
            const auto* data = reinterpret_cast<const uint8_t*>(outBuffer->GetBuffer());
            decoded.pixels.assign(data, data + size);
        }
    }
    return decoded;
}

namespace {

// Microseconds are summed without a carry: 1.7 s user and 0.6 s system give 1 + 1300000 / 1e6 =
// 2.3.
double CpuSeconds(const rusage& u)
{
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The second field of statm is the resident size in pages. If it cannot be read the result is 0,
// and the whole peak then counts as growth.
uint64_t ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

DecodeCost DecodeInChild(tavrelo::IImageEncoding* codec, const std::string& bytes, int32_t format, bool fromPeer)
{
    DecodeCost cost;
    int channel[2];
    if (pipe(channel) != 0) {
        return cost;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // A child's peak starts at what it has on its own after the fork.
        const uint64_t start = ResidentBytes();
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        DecodeCost measured;
        measured.result = Decode(codec, bytes, format, fromPeer).result;
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        measured.cpuSeconds = CpuSeconds(after) - CpuSeconds(before);
        // Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall, so in the
        // parent earlier tests would hide the cost.
        const uint64_t peak = static_cast<uint64_t>(after.ru_maxrss) * 1024;
        measured.peakGrowthBytes = peak > start ? peak - start : 0;
        // The struct crosses the pipe as raw bytes, so it must stay free of pointers and
        // containers.
        const bool sent = write(channel[1], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
        // _exit skips exit handlers and the flushing of stdio buffers copied from the parent,
        // which would print their text twice.
        _exit(sent ? 0 : 1);
    }
    // Must come before the read: with this write end open, a child that died silently would leave
    // read() waiting instead of returning 0.
    close(channel[1]);
    if (child > 0) {
        DecodeCost reported;
        if (read(channel[0], &reported, sizeof reported) == static_cast<ssize_t>(sizeof reported)) {
            cost = reported;
        }
        waitpid(child, nullptr, 0);
    }
    close(channel[0]);
    return cost;
}

tavrelo::RESULT Encode(tavrelo::IImageEncoding* codec, const std::vector<uint8_t>& source, int32_t format,
                       uint32_t stride, uint32_t top, uint32_t left, uint32_t width, uint32_t height,
                       std::string* encoded)
{
    // Whatever was written replaces the old content of encoded, even when the codec fails.
    std::string bytes(source.begin(), source.end());
    std::istringstream input(bytes);
    std::ostringstream output;
    const tavrelo::RESULT result = codec->EncodeImage(input, format, stride, top, left, width, height, output);
    *encoded = output.str();
    return result;
}

void PutPixel(uint8_t* p, int32_t format, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const bool rgbOrder = format == tavrelo::RGB || format == tavrelo::RGBA;
    p[0] = rgbOrder ? r : b;
    p[1] = g;
    p[2] = rgbOrder ? b : r;
    if (format == tavrelo::RGBA || format == tavrelo::BGRA) {
        p[3] = a;
    }
}

void AppendPixel(std::vector<uint8_t>* out, int32_t format, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Relies on the four byte-order formats being numbered without others between RGB and BGRA.
    if (format >= tavrelo::RGB && format <= tavrelo::BGRA) {
        const size_t at = out->size();
        out->resize(at + tavrelo::PixelFormatBytesPerPixel(format));
        PutPixel(&(*out)[at], format, r, g, b, a);
        return;
    }
    // Scaling truncates and differs from a plain shift: r = 200 gives 24, where 200 >> 3 is 25.
    // With g = 100 and b = 50 the word is 0xC306, stored as 06 C3.
    const auto word = static_cast<uint16_t>(((static_cast<uint32_t>(r / 255.0 * 31) & 0x1F) << 11) |
                                            ((static_cast<uint32_t>(g / 255.0 * 63) & 0x3F) << 5) |
                                            (static_cast<uint32_t>(b / 255.0 * 31) & 0x1F));
    out->insert(out->end(), {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)});
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) {
        // One more than two bytes can differ by, so unequal lengths exceed every real difference.
        return 256;
    }
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    }
    return worst;
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Empty input counts as a mismatch too, which avoids dividing by zero; MaxDifference gives 0
    // for it.
    if (a.size() != b.size() || a.empty()) {
        return 256.0;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

}  // namespace imagetest
