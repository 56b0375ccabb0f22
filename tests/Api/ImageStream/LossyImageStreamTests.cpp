#include "FrameBufferPool.h"
#include "IImageStream.h"
#include "LossyImageStreamImpl.h"
#include "MutexLock.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace streamtest;

namespace {

const UUID kVp8Type("d98ce903-af15-11e1-afa6-0800200c9a66");
const UUID kMediaId("5a0e1c2d-3b4f-4a6b-8c9d-0e1f2a3b4c5d");
const UUID kUserId("11111111-2222-3333-4444-555555555555");

struct StreamFixture {
    explicit StreamFixture(uint32_t maxWidth = 1920, uint32_t maxHeight = 1080)
    {
        sink.Attach(new MemoryMediaStream(&receiver, kMediaId, kUserId));
        IImageStream* raw = nullptr;
        EXPECT_EQ(LossyImageStream::CreateInstance(&raw, maxWidth, maxHeight, &kVp8Type), RESULT_OK);
        stream.Attach(raw);
    }
    bool WaitForWrites(size_t n, uint32_t timeoutMs = 20000)
    {
        return receiver.WaitFor(
            [n](const std::vector<sim::SimMediaEvent>& events) {
                size_t writes = 0;
                for (const auto& e : events) {
                    writes += e.kind == sim::SimMediaEvent::Write ? 1 : 0;
                }
                return writes >= n;
            },
            timeoutMs);
    }

    sim::SimMediaStreamReceiver receiver;
    RefHolder<MemoryMediaStream> sink;
    RefHolder<IImageStream> stream;
};

// The I420 the stream should have encoded for a source frame: fitted to the
// size with the box filter and converted with libyuv, independently of the
// stage code.
std::vector<uint8_t> ReferenceI420(const std::vector<uint8_t>& source, uint32_t w, uint32_t h, int format,
                                   uint32_t outW, uint32_t outH)
{
    std::vector<uint8_t> argb(static_cast<size_t>(w) * h * 4);
    const int iw = static_cast<int>(w);
    const int ih = static_cast<int>(h);
    switch (format) {
    case 0:
        libyuv::RAWToARGB(source.data(), iw * 3, argb.data(), iw * 4, iw, ih);
        break;
    case 1:
        libyuv::RGB24ToARGB(source.data(), iw * 3, argb.data(), iw * 4, iw, ih);
        break;
    case 2:
        libyuv::ABGRToARGB(source.data(), iw * 4, argb.data(), iw * 4, iw, ih);
        break;
    default:
        std::memcpy(argb.data(), source.data(), argb.size());
        break;
    }
    std::vector<uint8_t> fitted(static_cast<size_t>(outW) * outH * 4);
    libyuv::ARGBScale(argb.data(), iw * 4, iw, ih, fitted.data(), static_cast<int>(outW) * 4, static_cast<int>(outW),
                      static_cast<int>(outH), libyuv::kFilterBox);
    std::vector<uint8_t> i420(static_cast<size_t>(outW) * outH * 3 / 2);
    uint8_t* y = i420.data();
    uint8_t* u = y + static_cast<size_t>(outW) * outH;
    uint8_t* v = u + static_cast<size_t>(outW) * outH / 4;
    libyuv::ARGBToI420(fitted.data(), static_cast<int>(outW) * 4, y, static_cast<int>(outW), u,
                       static_cast<int>(outW / 2), v, static_cast<int>(outW / 2), static_cast<int>(outW),
                       static_cast<int>(outH));
    return i420;
}

double LumaPsnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(n);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(CscScaling, FramesAreFittedToTheDisplay)
{
    struct Case {
        uint32_t w, h, maxW, maxH;
        bool scaled;
        uint32_t outW, outH;
    } cases[] = {
        {2560, 1440, 1920, 1080, true, 1920, 1080},
        {1080, 1920, 1920, 1080, false, 0, 0},  // narrower: never scaled
        {2000, 3000, 1920, 1080, true, 720, 1080},
        {1930, 1080, 1920, 1080, true, 1920, 1074},  // ratios within 0.05: width decides
        {1366, 768, 1280, 800, true, 1280, 720},     // 719 rounded up to even
        {1920, 1200, 1920, 1080, true, 1728, 1080},  // same width, taller: the height decides
        {1920, 1080, 1920, 1080, false, 0, 0},
        {1280, 720, 1920, 1080, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t w = 0;
        uint32_t h = 0;
        EXPECT_EQ(LossyImageStreamImpl::CscStage::ScaledSize(c.w, c.h, c.maxW, c.maxH, &w, &h), c.scaled)
            << c.w << "x" << c.h;
        if (c.scaled) {
            EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
            EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
        }
    }
}

TEST(LossyImageStream, InitializationRules)
{
    StreamFixture f;
    int64_t t = 0;
    EXPECT_EQ(f.stream->SetTimestampsEnabled(true), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(f.stream->GetStreamTime(&t), RESULT_NOT_INITIALIZED);
    // Before Initialize a pushed frame goes nowhere.
    std::vector<uint8_t> pixels(64 * 64 * 4, 0);
    EXPECT_EQ(f.stream->PushFrame(64, 64, pixels.data(), -1), RESULT_OK);
    EXPECT_EQ(f.stream->Initialize(nullptr, 3, nullptr), RESULT_INVALID_ARG);
    EXPECT_EQ(f.stream->Initialize(f.sink.Get(), 3, nullptr), RESULT_OK);
    EXPECT_EQ(f.stream->Initialize(f.sink.Get(), 3, nullptr), RESULT_ALREADY_INITIALIZED);
    EXPECT_EQ(f.stream->GetStreamTime(&t), RESULT_OK);
    EXPECT_EQ(t, -1);
    EXPECT_EQ(f.stream->SetTimestampsEnabled(true), RESULT_OK);
    EXPECT_EQ(f.sink->writeCalls, 0);

    // A display size of 0 or beyond any display keeps the default maximum.
    for (uint32_t bad : {0u, 100000u}) {
        IImageStream* raw = nullptr;
        ASSERT_EQ(LossyImageStream::CreateInstance(&raw, bad, bad, &kVp8Type), RESULT_OK);
        raw->Release();
    }
}

// A stream whose capture thread can be held before its first pass.
class HeldStream : public LossyImageStreamImpl {
public:
    HeldStream() : LossyImageStreamImpl(1920, 1080, kVp8Type) {}
    // The thread ends before this part goes (it has no provider, so no pass
    // waits for the stages).
    ~HeldStream() override { Stop(); }
    Mutex& PassLock() { return m_threadMutex; }
};

// The stream's clock starts with the first capture pass; before it there is
// no stream time to stamp audio with.
TEST(LossyImageStream, StreamTimeStartsWithTheFirstCapturePass)
{
    StreamFixture f;
    RefHolder<HeldStream> stream;
    stream.Attach(new HeldStream());
    int64_t t = 0;
    {
        MutexLock held(stream->PassLock());
        ASSERT_EQ(stream->Initialize(f.sink.Get(), 3, nullptr), RESULT_OK);
        ASSERT_EQ(stream->SetTimestampsEnabled(true), RESULT_OK);
        EXPECT_EQ(stream->GetStreamTime(&t), RESULT_OK);
        EXPECT_EQ(t, -1);
    }
    for (int i = 0; i < 2000 && t == -1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(stream->GetStreamTime(&t), RESULT_OK);
    }
    EXPECT_GE(t, 0);
    EXPECT_LT(t, 60000);
    ASSERT_EQ(stream->SetTimestampsEnabled(false), RESULT_OK);
    ASSERT_EQ(stream->GetStreamTime(&t), RESULT_OK);
    EXPECT_EQ(t, -1);
}

// The encoder takes sides up to 16383: a larger display size is refused and
// frames are fitted to the default 1920 x 1080 instead.
TEST(LossyImageStream, DisplaySizesBeyondTheEncoderKeepTheDefault)
{
    struct Case {
        uint32_t maxSide;
        uint32_t w, h;
        uint32_t outW, outH;
    } cases[] = {
        {16383, 16382, 16, 16382, 16},
        {16384, 16384, 16, 1920, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "maximum " << c.maxSide);
        StreamFixture f(c.maxSide, c.maxSide);
        ASSERT_EQ(f.stream->Initialize(f.sink.Get(), 3, nullptr), RESULT_OK);
        const std::vector<uint8_t> frame = MakeFrame(c.w, c.h, 3, 0, 8);
        ASSERT_EQ(f.stream->PushFrame(c.w, c.h, frame.data(), -1), RESULT_OK);
        ASSERT_TRUE(f.WaitForWrites(1));
        sim::SimVideoFrame sent;
        ASSERT_TRUE(sim::SimMediaStreamReceiver::ParseVideoFrame(f.receiver.Writes(kMediaId)[0], &sent));
        EXPECT_EQ(sent.width, c.outW);
        EXPECT_EQ(sent.height, c.outH);
    }
}

TEST(LossyImageStream, FramesArriveAsVp8WithTheirColours)
{
    struct Case {
        int format;
        uint32_t w, h;
        uint32_t outW, outH;
    } cases[] = {
        {3, 1920, 1080, 1920, 1080}, {3, 2560, 1440, 1920, 1080},
        {2, 1281, 721, 1280, 720},    // odd sizes lose their last column and row
        {0, 2560, 1440, 1920, 1080},  // 3-byte pixels widened before scaling
        {1, 640, 360, 640, 360},
    };
    const std::string dir = TempDir();
    constexpr int kFrames = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.w << "x" << c.h);
        StreamFixture f;
        ASSERT_EQ(f.stream->Initialize(f.sink.Get(), c.format, nullptr), RESULT_OK);
        std::vector<uint8_t> last;
        for (int i = 0; i < kFrames; ++i) {
            last = MakeFrame(c.w, c.h, c.format, i);
            ASSERT_EQ(f.stream->PushFrame(c.w, c.h, last.data(), -1), RESULT_OK);
        }
        ASSERT_TRUE(f.WaitForWrites(kFrames));
        const std::string ivf = dir + "/live.ivf";
        const std::string yuv = dir + "/live.yuv";
        ASSERT_EQ(f.receiver.WriteIvf(kMediaId, ivf), kFrames);
        for (const auto& w : f.receiver.Writes(kMediaId)) {
            sim::SimVideoFrame frame;
            ASSERT_TRUE(sim::SimMediaStreamReceiver::ParseVideoFrame(w, &frame));
            EXPECT_EQ(frame.width, c.outW);
            EXPECT_EQ(frame.height, c.outH);
            EXPECT_FALSE(frame.hasCaptureTime);
        }
        ASSERT_TRUE(DecodeIvf(ivf, yuv));
        const std::string decoded = ReadFile(yuv);
        const size_t frameSize = static_cast<size_t>(c.outW) * c.outH * 3 / 2;
        ASSERT_EQ(decoded.size(), frameSize * kFrames);

        // The red square stays red where the source put it.
        uint32_t sx = 0;
        uint32_t sy = 0;
        SquareCentre(c.w, c.h, kFrames - 1, &sx, &sy);
        const uint32_t dx = static_cast<uint32_t>(static_cast<uint64_t>(sx) * c.outW / c.w);
        const uint32_t dy = static_cast<uint32_t>(static_cast<uint64_t>(sy) * c.outH / c.h);
        const Rgb red = ToRgb(PixelOf(decoded, c.outW, c.outH, kFrames - 1, dx, dy));
        EXPECT_GT(red.r, 180);
        EXPECT_LT(red.g, 70);
        EXPECT_LT(red.b, 70);

        // Against the fitted source only the encoder's loss remains.
        const uint32_t evenW = c.w & ~1u;
        const uint32_t evenH = c.h & ~1u;
        std::vector<uint8_t> cropped;
        const uint32_t bpp = (c.format == 0 || c.format == 1) ? 3 : 4;
        for (uint32_t y = 0; y < evenH; ++y) {
            cropped.insert(cropped.end(), last.begin() + static_cast<long>(y) * c.w * bpp,
                           last.begin() + (static_cast<long>(y) * c.w + evenW) * bpp);
        }
        const std::vector<uint8_t> reference = ReferenceI420(cropped, evenW, evenH, c.format, c.outW, c.outH);
        const double psnr = LumaPsnr(reinterpret_cast<const uint8_t*>(decoded.data()) + frameSize * (kFrames - 1),
                                     reference.data(), static_cast<size_t>(c.outW) * c.outH);
        EXPECT_GT(psnr, 30.0);
    }
    std::system(("rm -rf " + dir).c_str());
}

TEST(LossyImageStream, UnknownPixelFormatEncodesBlack)
{
    StreamFixture f;
    ASSERT_EQ(f.stream->Initialize(f.sink.Get(), 7, nullptr), RESULT_OK);
    std::vector<uint8_t> pixels = MakeFrame(640, 360, 3, 0);
    ASSERT_EQ(f.stream->PushFrame(640, 360, pixels.data(), -1), RESULT_OK);
    ASSERT_TRUE(f.WaitForWrites(1));
    const std::string dir = TempDir();
    ASSERT_EQ(f.receiver.WriteIvf(kMediaId, dir + "/black.ivf"), 1);
    ASSERT_TRUE(DecodeIvf(dir + "/black.ivf", dir + "/black.yuv"));
    const std::string decoded = ReadFile(dir + "/black.yuv");
    ASSERT_EQ(decoded.size(), 640u * 360u * 3 / 2);
    for (uint32_t y : {10u, 180u, 350u}) {
        const Rgb c = ToRgb(PixelOf(decoded, 640, 360, 0, 320, y));
        EXPECT_LT(c.r + c.g + c.b, 20);
    }
    std::system(("rm -rf " + dir).c_str());
}

// A provider that hands out a frame when told to and has nothing new
// otherwise.
class ScriptedProvider : public IFrameProvider {
public:
    int32_t ProvideFrame(const UUID& mediaId, int32_t* width, int32_t* height, int32_t* stride,
                         RefCountedBuffer** pixels) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++calls;
        m_seenId = mediaId;
        if (m_pending.empty() && !moving) {
            return RESULT_FAIL;
        }
        std::vector<uint8_t> frame = moving ? MakeFrame(m_w, m_h, 3, m_index++, 40) : m_pending;
        m_pending.clear();
        auto* buffer = new RefCountedBuffer(static_cast<int32_t>(frame.size()));
        std::memcpy(buffer->GetBuffer(), frame.data(), frame.size());
        *width = static_cast<int32_t>(m_w);
        *height = static_cast<int32_t>(m_h);
        *stride = static_cast<int32_t>(m_w * 4);
        *pixels = buffer;
        return RESULT_OK;
    }
    void Offer(std::vector<uint8_t> frame, uint32_t w, uint32_t h)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending = std::move(frame);
        m_w = w;
        m_h = h;
    }

    UUID SeenId()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seenId;
    }

    std::atomic<int> calls{0};
    std::atomic<bool> moving{false};

private:
    UUID m_seenId;
    std::mutex m_lock;
    std::vector<uint8_t> m_pending;
    uint32_t m_w = 320;
    uint32_t m_h = 240;
    int m_index = 0;
};

TEST(LossyImageStream, CaptureTimeFollowsThePacketUncounted)
{
    // The provider must outlive the stream that calls it.
    ScriptedProvider provider;
    StreamFixture f;
    ASSERT_EQ(f.stream->Initialize(f.sink.Get(), 3, &provider), RESULT_OK);
    // Pushed frames carry exactly the time given, whatever the flag says.
    std::vector<uint8_t> a = MakeFrame(320, 240, 3, 0, 40);
    std::vector<uint8_t> b = MakeFrame(320, 240, 3, 5, 40);
    ASSERT_EQ(f.stream->PushFrame(320, 240, a.data(), 1234), RESULT_OK);
    ASSERT_EQ(f.stream->PushFrame(320, 240, b.data(), -1), RESULT_OK);
    ASSERT_TRUE(f.WaitForWrites(2));
    auto writes = f.receiver.Writes(kMediaId);
    ASSERT_EQ(writes[0].payload.size(), writes[0].size + 8u);
    ASSERT_EQ(writes[1].payload.size(), writes[1].size + 0u);
    sim::SimVideoFrame frame;
    ASSERT_TRUE(sim::SimMediaStreamReceiver::ParseVideoFrame(writes[0], &frame));
    EXPECT_TRUE(frame.hasCaptureTime);
    EXPECT_EQ(frame.captureTime, 1234u);
    EXPECT_EQ(f.sink->waits.front(), true);  // live frames wait for the display

    // Captured frames get the stream time while the flag is on.
    f.receiver.Clear();
    ASSERT_EQ(f.stream->SetTimestampsEnabled(true), RESULT_OK);
    provider.moving = true;
    ASSERT_TRUE(f.WaitForWrites(4));
    provider.moving = false;
    EXPECT_EQ(provider.SeenId(), kMediaId);
    uint64_t previous = 0;
    for (const auto& w : f.receiver.Writes(kMediaId)) {
        ASSERT_TRUE(sim::SimMediaStreamReceiver::ParseVideoFrame(w, &frame));
        ASSERT_TRUE(frame.hasCaptureTime);
        EXPECT_GE(frame.captureTime, previous);
        EXPECT_LT(frame.captureTime, 60000u);
        previous = frame.captureTime;
    }
}

TEST(LossyImageStream, StillPictureStopsBeingSentAndAChangeResumes)
{
    // The provider must outlive the stream that calls it.
    ScriptedProvider provider;
    StreamFixture f;
    provider.Offer(MakeFrame(320, 240, 3, 0, 40), 320, 240);
    ASSERT_EQ(f.stream->Initialize(f.sink.Get(), 3, &provider), RESULT_OK);
    // The frame is resubmitted every pass; after more than 30 repeats it is
    // no longer encoded. The hash lags the encoder by up to two frames.
    ASSERT_TRUE(f.WaitForWrites(32, 10000));
    const int passes = provider.calls;
    while (provider.calls < passes + 15) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const size_t stopped = f.receiver.WriteCount();
    EXPECT_GE(stopped, 32u);
    EXPECT_LE(stopped, 34u);
    // A window dragged by 8 pixels over a plain picture is a change.
    std::vector<uint8_t> moved = MakeFrame(320, 240, 3, 0, 40);
    std::vector<uint8_t> shifted(moved.size());
    for (uint32_t y = 0; y < 240; ++y) {
        std::memcpy(&shifted[y * 320 * 4 + 8 * 4], &moved[y * 320 * 4], (320 - 8) * 4);
        std::memcpy(&shifted[y * 320 * 4], &moved[y * 320 * 4], 8 * 4);
    }
    provider.Offer(shifted, 320, 240);
    EXPECT_TRUE(f.WaitForWrites(stopped + 1, 10000));
}

TEST(HashStage, MovedContentChangesTheHash)
{
    // A plain frame with one block, and the block moved by multiples of 8
    // pixels right or down: a plain XOR of 64-bit words cannot tell these
    // apart. 32 pixels keeps the block in the same lane of the hash.
    const uint32_t w = 64;
    const uint32_t h = 32;
    auto frame = [&](uint32_t bx, uint32_t by) {
        std::vector<uint8_t> i420(w * h * 3 / 2, 128);
        std::memset(i420.data(), 40, w * h);
        for (uint32_t y = by; y < by + 8; ++y) {
            std::memset(&i420[y * w + bx], 200, 8);
        }
        return i420;
    };
    auto xorWords = [&](const std::vector<uint8_t>& f) {
        uint64_t x = 0;
        for (size_t i = 0; i + 8 <= w * h; i += 8) {
            uint64_t word;
            std::memcpy(&word, &f[i], 8);
            x ^= word;
        }
        return x;
    };
    const auto base = frame(8, 8);
    using Hash = LossyImageStreamImpl::HashStage;
    for (const auto& moved : {frame(16, 8), frame(8, 16), frame(24, 16), frame(40, 8), frame(40, 24)}) {
        ASSERT_EQ(xorWords(base), xorWords(moved));
        EXPECT_NE(Hash::HashFrame(base.data(), base.size()), Hash::HashFrame(moved.data(), moved.size()));
    }
    // A change of colour alone (same luma) is noticed too.
    auto tinted = base;
    tinted[w * h + 3] = 90;
    EXPECT_NE(Hash::HashFrame(base.data(), base.size()), Hash::HashFrame(tinted.data(), tinted.size()));
    EXPECT_EQ(Hash::HashFrame(base.data(), base.size()), Hash::HashFrame(frame(8, 8).data(), base.size()));
}

namespace {

// A moving picture whose first write the sink holds: once it is under way
// every stage fills up behind it.
void StartWithTheFirstWriteHeld(ScriptedProvider& provider, StreamFixture& f)
{
    provider.moving = true;
    f.sink->Hold(true);
    ASSERT_EQ(f.stream->Initialize(f.sink.Get(), 3, &provider), RESULT_OK);
    ASSERT_TRUE(f.sink->WaitUntilWriting(10000));
}

}  // namespace

TEST(LossyImageStream, DestroyingWhileTheNetworkStageIsBlockedEndsCleanly)
{
    // The provider must outlive the stream that calls it.
    ScriptedProvider provider;
    StreamFixture f;
    ASSERT_NO_FATAL_FAILURE(StartWithTheFirstWriteHeld(provider, f));
    // Let the capture fill the stages behind the blocked write.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        f.stream.Reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(destroyed.load());  // the write in progress is waited for
    f.sink->Hold(false);
    destroyer.join();
    // Only the write that was under way went out; the frames behind it were
    // dropped rather than written to a stream that is going away.
    EXPECT_EQ(f.sink->writeCalls, 1);
}

TEST(LossyImageStream, TheCaptureKeepsItsPaceWhileTheStagesAreBehind)
{
    ScriptedProvider provider;
    StreamFixture f;
    ASSERT_NO_FATAL_FAILURE(StartWithTheFirstWriteHeld(provider, f));
    // Every stage is now full behind the held write; the capture still runs
    // at its own pace (30 a second), each frame replacing the one waiting.
    const int before = provider.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_GE(provider.calls - before, 6);
    f.sink->Hold(false);
    EXPECT_TRUE(f.WaitForWrites(2));
}

TEST(FrameBufferPool, LendsABufferAgainOnlyOnceEveryHolderLetGo)
{
    FrameBufferPool pool(2);
    RefHolder<RefCountedBuffer> first = pool.Take(1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetCapacity(), 1000);
    RefCountedBuffer* const firstBlock = first.Get();

    // Held by a later stage (a copy of the frame's buffer list): not lent.
    RefHolder<RefCountedBuffer> inStage = first;
    first.Reset();
    RefHolder<RefCountedBuffer> second = pool.Take(1000);
    EXPECT_NE(second.Get(), firstBlock);
    // The pool is full and both are out: a buffer of its own.
    RefHolder<RefCountedBuffer> third = pool.Take(1000);
    EXPECT_NE(third.Get(), firstBlock);
    EXPECT_NE(third.Get(), second.Get());

    // The last holder lets go on another thread.
    std::thread([&] { inStage.Reset(); }).join();
    EXPECT_EQ(pool.Take(1000).Get(), firstBlock);

    // A new frame size replaces the idle buffers.
    second.Reset();
    RefHolder<RefCountedBuffer> resized = pool.Take(500);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->GetCapacity(), 500);
}
