// Byte-stream cost against a plain memcpy of the same bytes: writing and
// reading back 1M Uint32 values and 10k strings of 1 KiB.
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "TestStreams.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrelo;
using tavrelo::test::NewStream;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 20;

// Best of several rounds, in seconds.
template <class F>
double Best(F f)
{
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        const auto t0 = Clock::now();
        f();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (s < best) {
            best = s;
        }
    }
    return best;
}

volatile uint64_t g_sink;

// Copies the payload into a buffer and back out in one memcpy each way.
double BulkCopy(size_t bytes)
{
    std::vector<uint8_t> src(bytes, 0x5a), buf(bytes), dst(bytes);
    return Best([&] {
        std::memcpy(buf.data(), src.data(), bytes);
        std::memcpy(dst.data(), buf.data(), bytes);
        g_sink = dst[bytes / 2];
    });
}

// memcpy: the same values copied one by one into a growing buffer and back
// (what the stream does without its interface); bulk: one memcpy each way.
void Report(const char* name, double bytes, double streamSec, double copySec, double bulkSec)
{
    const double mb = bytes / (1024.0 * 1024.0);
    std::printf(
        "%s stream_MBps=%.1f memcpy_MBps=%.1f ratio=%.2f bulk_memcpy_MBps=%.1f "
        "bulk_ratio=%.2f\n",
        name, mb / streamSec, mb / copySec, streamSec / copySec, mb / bulkSec, streamSec / bulkSec);
}

void BenchUint32()
{
    constexpr uint32_t n = 1000000;
    std::vector<uint32_t> values(n);
    for (uint32_t i = 0; i < n; ++i) {
        values[i] = i * 2654435761u;
    }
    // Buffers are reused across rounds so that the figures compare copying,
    // not the first touch of fresh pages.
    auto s = NewStream();
    const double stream = Best([&] {
        s->Reset();
        for (uint32_t i = 0; i < n; ++i) {
            s->WriteUint32(values[i]);
        }
        uint64_t sum = 0;
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) {
            s->ReadUint32(v);
            sum += v;
        }
        g_sink = sum;
    });
    std::vector<uint8_t> buf;
    const double copy = Best([&] {
        // The same bytes written into a growing buffer and read back.
        buf.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = buf.size();
            buf.resize(at + 4);
            std::memcpy(buf.data() + at, &values[i], 4);
        }
        uint64_t sum = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v;
            std::memcpy(&v, buf.data() + i * 4, 4);
            sum += v;
        }
        g_sink = sum;
    });
    Report("datastream_uint32", n * 4.0 * 2, stream, copy, BulkCopy(n * 4));
}

void BenchStrings()
{
    constexpr int n = 10000;
    const std::string text(1024, 'k');
    auto s = NewStream();
    const double stream = Best([&] {
        s->Reset();
        for (int i = 0; i < n; ++i) {
            s->WriteString(text);
        }
        std::string out;
        uint64_t total = 0;
        for (int i = 0; i < n; ++i) {
            s->ReadString(out);
            total += out.size();
        }
        g_sink = total;
    });
    std::vector<uint8_t> buf;
    const double copy = Best([&] {
        buf.clear();
        const uint32_t len = static_cast<uint32_t>(text.size());
        for (int i = 0; i < n; ++i) {
            const size_t at = buf.size();
            buf.resize(at + 4 + len);
            std::memcpy(buf.data() + at, &len, 4);
            std::memcpy(buf.data() + at + 4, text.data(), len);
        }
        std::string out;
        uint64_t total = 0;
        size_t pos = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t l;
            std::memcpy(&l, buf.data() + pos, 4);
            out.assign(reinterpret_cast<const char*>(buf.data() + pos + 4), l);
            pos += 4 + l;
            total += out.size();
        }
        g_sink = total;
    });
    Report("datastream_string1k", n * (4.0 + 1024) * 2, stream, copy, BulkCopy(n * (4 + 1024)));
}

}  // namespace

int main()
{
    BenchUint32();
    BenchStrings();
    return 0;
}
