// The live share of a real X screen (an X server of its own, 640 x 360):
// what is painted on the screen is captured by the scraper, encoded by the
// live stream and decoded at the display.
#include "DesktopFrameProvider.h"
#include "IImageStream.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include "RootPaint.h"

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace streamtest;

namespace {

const UUID kVp8Type("d98ce903-af15-11e1-afa6-0800200c9a66");
const UUID kMediaId("6b1f2d3e-4c5a-4b7c-9d8e-1f2a3b4c5d6e");
const UUID kUserId("22222222-3333-4444-5555-666666666666");

}  // namespace

TEST(LiveScreenShare, APaintedChangeReachesTheDisplay)
{
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    PaintRoot(x, 0, 0, 320, 180, 0xE01818);  // the top-left quarter

    // The provider must outlive the stream that calls it.
    DesktopFrameProvider provider;
    sim::SimMediaStreamReceiver receiver;
    RefHolder<MemoryMediaStream> sink;
    sink.Attach(new MemoryMediaStream(&receiver, kMediaId, kUserId));
    IImageStream* raw = nullptr;
    ASSERT_EQ(LossyImageStream::CreateInstance(&raw, 1920, 1080, &kVp8Type), RESULT_OK);
    RefHolder<IImageStream> stream;
    stream.Attach(raw);
    ASSERT_EQ(stream->Initialize(sink.Get(), 3, &provider), RESULT_OK);  // BGRA, as the capture delivers
    auto writesReach = [&](size_t n) {
        return receiver.WaitFor([n](const std::vector<sim::SimMediaEvent>& events) { return events.size() >= n; },
                                20000);
    };
    ASSERT_TRUE(writesReach(3));

    // A change after a still picture: encoding resumes and the new colour
    // arrives (fewer than 31 frames of it, which would stop the encoding).
    PaintRoot(x, 0, 0, 320, 180, 0x1830E0);
    const size_t before = receiver.WriteCount();
    ASSERT_TRUE(writesReach(before + 20));
    stream.Reset();
    XCloseDisplay(x);

    const std::string dir = TempDir();
    const int frames = receiver.WriteIvf(kMediaId, dir + "/screen.ivf");
    ASSERT_GE(frames, 23);
    for (const auto& write : receiver.Writes(kMediaId)) {
        sim::SimVideoFrame frame;
        ASSERT_TRUE(sim::SimMediaStreamReceiver::ParseVideoFrame(write, &frame));
        EXPECT_EQ(frame.width, 640u);
        EXPECT_EQ(frame.height, 360u);
    }
    ASSERT_TRUE(DecodeIvf(dir + "/screen.ivf", dir + "/screen.yuv"));
    const std::string decoded = ReadFile(dir + "/screen.yuv");
    ASSERT_EQ(decoded.size(), 640u * 360u * 3 / 2 * static_cast<size_t>(frames));
    const Rgb first = ToRgb(PixelOf(decoded, 640, 360, 0, 160, 90));
    EXPECT_GT(first.r, 180);
    EXPECT_LT(first.b, 70);
    const Rgb last = ToRgb(PixelOf(decoded, 640, 360, static_cast<size_t>(frames) - 1, 160, 90));
    EXPECT_GT(last.b, 180);
    EXPECT_LT(last.r, 70);
    std::system(("rm -rf " + dir).c_str());
}
