// Live shares end to end in an X server of their own: the X capture, the
// publisher, the live image stream and the simulator, whose VP8 frames
// vpxdec decodes. Also the one-desktop rule, the obstruction reports, the
// frame cache of a minimised window and the coalesced pointer reports.

#include "CaptureTestHelper.h"
#include "PublisherTestSupport.h"
#include "SharedMemoryMaps.h"
#include "SharedWindows.h"
#include "SimMediaControl.h"
#include "StreamTestSupport.h"
#include "X11WindowManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace pubtest;
using tavrelo::sim::SIM_IID_MEDIA_CONTROL;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;

namespace {

constexpr uint16_t kCreateElement = 2;
constexpr uint16_t kDestroyElement = 3;
constexpr uint16_t kSetMousePosition = 6;

// The centre pixel of the newest frame the display has of an element, as
// vpxdec decodes it, and the frames' size; false while there is none to
// decode or the decoding does not hold every frame whole.
bool NewestCentre(tavrelo::sim::SimMediaStreamReceiver& streams, const UUID& element,
                  const tavrelo::test::TempFolder& folder, streamtest::Rgb* centre, uint32_t* width = nullptr,
                  uint32_t* height = nullptr)
{
    tavrelo::sim::SimVideoFrame first;
    const auto writes = streams.Writes(element);
    if (writes.empty() || !tavrelo::sim::SimMediaStreamReceiver::ParseVideoFrame(writes.front(), &first)) {
        return false;
    }
    if (width != nullptr && height != nullptr) {
        *width = first.width;
        *height = first.height;
    }
    const int frames = streams.WriteIvf(element, folder.Path("share.ivf"));
    if (frames <= 0 || !streamtest::DecodeIvf(folder.Path("share.ivf"), folder.Path("share.yuv"))) {
        return false;
    }
    const std::string yuv = streamtest::ReadFile(folder.Path("share.yuv"));
    if (yuv.size() != static_cast<size_t>(first.width) * first.height * 3 / 2 * static_cast<size_t>(frames)) {
        return false;
    }
    *centre = streamtest::ToRgb(streamtest::PixelOf(yuv, first.width, first.height, static_cast<size_t>(frames) - 1,
                                                    first.width / 2, first.height / 2));
    return true;
}

// The same, once the share has ended: every frame must decode.
streamtest::Rgb DecodedCentre(tavrelo::sim::SimMediaStreamReceiver& streams, const UUID& element,
                              const tavrelo::test::TempFolder& folder, uint32_t* width, uint32_t* height)
{
    streamtest::Rgb centre{0, 0, 0};
    EXPECT_TRUE(NewestCentre(streams, element, folder, &centre, width, height));
    return centre;
}

}  // namespace

TEST_F(PublisherTest, ADesktopShareReachesTheDisplayInTheScreensColours)
{
    ASSERT_EQ(RunTool("xsetroot -solid '#ff0000'"), 0);
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    UUID asked;
    ASSERT_EQ(publisher->Publish(PublishDesktop_t(), asked), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("desktop 1"));
    UUID desktop;
    ASSERT_TRUE(publisher->GetPublishedDesktopId(desktop));
    // The display's answer names the element.
    EXPECT_EQ(Elements(), std::vector<UUID>{desktop});
    ASSERT_TRUE(WaitForWrites(desktop, 5));

    ASSERT_EQ(publisher->Unpublish(desktop), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("audio 0"));
    EXPECT_EQ(observer.Lines(), (std::vector<std::string>{"desktop 1", "desktop 0", "audio 0"}));
    UUID after;
    EXPECT_FALSE(publisher->GetPublishedDesktopId(after));
    EXPECT_TRUE(Elements().empty());

    uint32_t width = 0;
    uint32_t height = 0;
    const streamtest::Rgb centre = DecodedCentre(*streams, desktop, folder, &width, &height);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    // Red, not blue: the live element is declared in the capture's byte order.
    EXPECT_GT(centre.r, 200) << int(centre.r) << "," << int(centre.g) << "," << int(centre.b);
    EXPECT_LT(centre.g, 50);
    EXPECT_LT(centre.b, 50);
}

TEST_F(PublisherTest, AWindowOfAnotherProgramIsSharedAloneUntilItCloses)
{
    ASSERT_EQ(RunTool("xsetroot -solid '#0000ff'"), 0);
    CaptureTestHelper helper;
    const WindowHandle window = helper.Create("shared", 200, 150, 320, 240, "00c000");
    ASSERT_NE(window, NullWindowHandle);
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(ShareWindow(window));
    ASSERT_EQ(Elements().size(), 1u);
    const UUID element = Elements().front();
    EXPECT_EQ(observer.Lines(), std::vector<std::string>{"window " + element.ToString()});
    ASSERT_TRUE(WaitForWrites(element, 3));

    // Covered by a window of another program: reported once, to the
    // display and the observers; visible again: reported once.
    CaptureTestHelper other;
    ASSERT_NE(other.Create("cover", 180, 130, 300, 220, "808080"), NullWindowHandle);
    other.Ok("raise cover");
    ASSERT_TRUE(observer.WaitFor("obstructed " + Hex(window)));
    ASSERT_TRUE(WaitUntil([&] { return Display().Obstructed().count(element) == 1; }));
    other.Ok("move cover 900 700 100 100");
    ASSERT_TRUE(observer.WaitFor("unobstructed " + Hex(window)));
    ASSERT_TRUE(WaitUntil([&] { return Display().Obstructed().count(element) == 0; }));
    EXPECT_EQ(observer.Lines("obstructed").size(), 1u);
    EXPECT_EQ(observer.Lines("unobstructed").size(), 1u);
    // The pointer is drawn over the share, y counted from the bottom.
    ASSERT_EQ(RunTool("xdotool mousemove 280 210"), 0);
    ASSERT_TRUE(WaitUntil([&] {
        const auto pointer = sim->MediaControl().Element(element).pointer;
        return !pointer.empty() && pointer.back() == std::make_pair(0.25f, 0.75f);
    }));

    // A frame captured since the cover went away has reached the display
    // before the window closes.
    ASSERT_TRUE(WaitUntil(
        [&] {
            streamtest::Rgb newest{0, 0, 0};
            return NewestCentre(*streams, element, folder, &newest) && newest.g > 150;
        },
        10000));

    // Closed: the next capture fails and the share ends.
    const size_t writesBefore = WritesOf(element);
    helper.Ok("destroy shared");
    ASSERT_TRUE(WaitForElements(0));
    Drain();
    EXPECT_FALSE(pixelscrape::IsWindowShared(window));
    uint32_t width = 0;
    uint32_t height = 0;
    const streamtest::Rgb centre = DecodedCentre(*streams, element, folder, &width, &height);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
    EXPECT_GT(centre.g, 150) << int(centre.r) << "," << int(centre.g) << "," << int(centre.b);
    EXPECT_LT(centre.r, 50);
    EXPECT_LT(centre.b, 50);
    EXPECT_GE(writesBefore, 3u);
    int32_t w = 0;
    int32_t h = 0;
    int32_t stride = 0;
    RefCountedBuffer* pixels = nullptr;
    EXPECT_EQ(publisher->ProvideFrame(element, &w, &h, &stride, &pixels), RESULT_FAIL);
}

// The capture's screen-sized surfaces exist while a live share runs, and
// only then: a session that shares nothing makes none, and they go with the
// last live share, whichever way it ends.
TEST_F(PublisherTest, CaptureSurfacesExistOnlyWhileALiveShareRuns)
{
    CaptureTestHelper helper;
    const WindowHandle window = helper.Create("shared", 200, 150, 320, 240, "00c000");
    ASSERT_NE(window, NullWindowHandle);
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    EXPECT_EQ(SharedMemorySegments(), 0u);

    UUID desktop;
    ASSERT_EQ(publisher->Publish(PublishDesktop_t(), desktop), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("desktop 1"));
    ASSERT_TRUE(publisher->GetPublishedDesktopId(desktop));
    ASSERT_TRUE(WaitForWrites(desktop, 1));
    EXPECT_GT(SharedMemorySegments(), 0u);
    ASSERT_NO_FATAL_FAILURE(ShareWindow(window));

    // The window's share still captures after the desktop's has ended.
    ASSERT_EQ(publisher->Unpublish(desktop), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("desktop 0"));
    ASSERT_EQ(Elements().size(), 1u);
    const UUID shared = Elements().front();
    ASSERT_TRUE(WaitForWrites(shared, WritesOf(shared) + 1));
    EXPECT_GT(SharedMemorySegments(), 0u);
    helper.Ok("destroy shared");
    ASSERT_TRUE(WaitForElements(0));
    Drain();
    EXPECT_EQ(SharedMemorySegments(), 0u);

    // A new share captures again, until UnpublishAll ends it.
    ASSERT_EQ(publisher->Publish(PublishDesktop_t(), desktop), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("desktop 1", 2));
    ASSERT_TRUE(publisher->GetPublishedDesktopId(desktop));
    ASSERT_TRUE(WaitForWrites(desktop, 1));
    EXPECT_GT(SharedMemorySegments(), 0u);
    ASSERT_EQ(publisher->UnpublishAll(), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("desktop 0", 2));
    Drain();
    EXPECT_EQ(SharedMemorySegments(), 0u);
}

TEST_F(PublisherTest, OnlyOneDesktopShareEvenWhenTwoRequestsRace)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    // The first request waits at the display while the second passes the
    // caller's check.
    Display().HoldReplies(kCreateElement, true);
    UUID first;
    UUID second;
    ASSERT_EQ(publisher->Publish(PublishDesktop_t(), first), RESULT_OK);
    ASSERT_TRUE(Display().WaitForHeldCall(kCreateElement, 10000));
    ASSERT_EQ(publisher->Publish(PublishDesktop_t(), second), RESULT_OK);
    Display().HoldReplies(kCreateElement, false);
    ASSERT_TRUE(observer.WaitFor("failed "));
    Drain();
    EXPECT_EQ(observer.Lines(),
              (std::vector<std::string>{"desktop 1", "failed " + second.ToString() + " Desktop " +
                                                         Hex(static_cast<uint32_t>(RESULT_INVALID_ARG))}));
    ASSERT_EQ(Elements().size(), 1u);
    UUID desktop;
    ASSERT_TRUE(publisher->GetPublishedDesktopId(desktop));
    EXPECT_EQ(Elements().front(), desktop);

    // While shared, refused at once; after it ended, accepted again.
    UUID third;
    EXPECT_EQ(publisher->Publish(PublishDesktop_t(), third), RESULT_INVALID_ARG);
    EXPECT_TRUE(PublishDesktop_t().Publish(publisher.Get()).IsNil());
    ASSERT_EQ(publisher->Unpublish(desktop), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("desktop 0"));
    EXPECT_FALSE(PublishDesktop_t().Publish(publisher.Get()).IsNil());
    ASSERT_TRUE(observer.WaitFor("desktop 1", 2));
}

TEST_F(PublisherTest, AMinimisedRobustWindowShowsItsCachedFrame)
{
    CaptureTestHelper helper;
    const WindowHandle window = helper.Create("robust", 100, 100, 200, 120, "c00000");
    ASSERT_NE(window, NullWindowHandle);
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    PublishWindow_t record;
    record.window = window;
    UUID asked;
    ASSERT_EQ(publisher->Publish(record, asked), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("window "));
    const UUID element = Elements().front();
    int32_t w = 0;
    int32_t h = 0;
    int32_t stride = 0;
    RefCountedBuffer* pixels = nullptr;

    // The window's own picture, handed out as the capture made it (BGRA).
    auto redFrame = [&] {
        pixels = nullptr;
        const RESULT r = publisher->ProvideFrame(element, &w, &h, &stride, &pixels);
        if (r != RESULT_OK || pixels == nullptr) {
            return false;
        }
        const uint8_t* p = reinterpret_cast<const uint8_t*>(pixels->GetBuffer());
        const bool red = w == 200 && h == 120 && stride == 800 && p[2] == 0xC0 && p[1] == 0 && p[0] == 0;
        pixels->Release();
        return red;
    };

    // Captured the fast way, a minimised window has no frame to show.
    helper.Ok("minimize robust");
    ASSERT_TRUE(WaitUntil([&] {
        pixels = nullptr;
        const RESULT r = publisher->ProvideFrame(element, &w, &h, &stride, &pixels);
        if (pixels != nullptr) {
            pixels->Release();
        }
        return r == RESULT_CAPTURE_WINDOW_MINIMIZED;
    }));
    helper.Ok("show robust");
    ASSERT_TRUE(WaitUntil(redFrame));

    // Listed for the robust method, it keeps a cached frame.
    ASSERT_EQ(publisher->AddMediaToRobustScrapeWhiteList(element), RESULT_OK);
    bool listed = false;
    ASSERT_EQ(publisher->GetMediaOnRobustScrapeWhiteList(element, &listed), RESULT_OK);
    EXPECT_TRUE(listed);
    // Its cache is refreshed once a second from the screen; two refreshes
    // of the painted window fill both cached frames.
    ASSERT_TRUE(WaitUntil(redFrame));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    helper.Ok("minimize robust");
    ASSERT_TRUE(WaitUntil([&] { return tavrelo::platform::X11WindowManager::IsIconic(window); }));
    EXPECT_TRUE(redFrame());
}

TEST_F(PublisherTest, PointerReportsAreCoalescedWhileTheDisplayIsSlow)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    // Each pointer report keeps the publisher's thread for 3 s.
    sim->DelayReplies(SIM_IID_MEDIA_CONTROL, kSetMousePosition, 3000);
    UUID asked;
    ASSERT_EQ(publisher->Publish(PublishDesktop_t(), asked), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("desktop 1"));
    UUID desktop;
    ASSERT_TRUE(publisher->GetPublishedDesktopId(desktop));
    // Dozens of frames, each with a pointer position, while the first
    // report waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(publisher->Unpublish(desktop), RESULT_OK);
    // One report per frame would hold the removal back for minutes.
    ASSERT_TRUE(WaitForElements(0, 60000));
    size_t reportsBeforeRemoval = 0;
    for (const auto& call : sim->Calls()) {
        if (call.interfaceId == SIM_IID_MEDIA_MANAGER && call.method == kDestroyElement) {
            break;
        }
        reportsBeforeRemoval += call.interfaceId == SIM_IID_MEDIA_CONTROL && call.method == kSetMousePosition;
    }
    EXPECT_GE(reportsBeforeRemoval, 1u);
    EXPECT_LE(reportsBeforeRemoval, 2u);
    sim->DelayReplies(SIM_IID_MEDIA_CONTROL, kSetMousePosition, 0);
}

TEST_F(PublisherTest, ARefusedWindowLeavesTheSharedSetByItsWholeHandle)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    // Window ids are as wide as the platform's: only the full value names
    // the window that leaves the set.
    const WindowHandle wide = (WindowHandle{1} << 40) | 0x42;
    const WindowHandle narrow = 0x42;
    pixelscrape::AddSharedWindow(wide);
    pixelscrape::AddSharedWindow(narrow);
    sim->ForceStatus(SIM_IID_MEDIA_MANAGER, kCreateElement, tavrelo::sim::SIM_MAX_CONNECTIONS_EXCEEDED);
    PublishWindow_t record;
    record.window = wide;
    UUID asked;
    ASSERT_EQ(publisher->Publish(record, asked), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("failed "));
    EXPECT_EQ(observer.Lines(),
              std::vector<std::string>{"failed " + asked.ToString() + " Window " +
                                       Hex(static_cast<uint32_t>(tavrelo::sim::SIM_MAX_CONNECTIONS_EXCEEDED))});
    EXPECT_FALSE(pixelscrape::IsWindowShared(wide));
    EXPECT_TRUE(pixelscrape::IsWindowShared(narrow));
    pixelscrape::ClearSharedWindows();
    // Nothing is shared, so nothing is captured.
    Drain();
    EXPECT_EQ(SharedMemorySegments(), 0u);
}
