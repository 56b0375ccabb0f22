#include "ScreenCaptureFixture.h"

#include "PixelFormat.h"
#include "RootPaint.h"
#include "SharedMemoryMaps.h"
#include "ShmSurface.h"
#include "X11Connection.h"
#include "X11WindowManager.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

using tavrelo::RESULT_FAIL;
using tavrelo::RESULT_OK;
using tavrelo::platform::X11WindowManager;

namespace {

uint64_t Checksum(const PixelBuffer& buffer)
{
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.storage->GetBuffer());
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < static_cast<size_t>(buffer.width) * buffer.height * 4; ++i) {
        hash = (hash ^ p[i]) * 0x100000001B3ull;
    }
    return hash;
}

bool HasScreen(const std::vector<ScreenInfo_t>& screens, int left, int top, int width, int height)
{
    for (const ScreenInfo_t& s : screens) {
        if (s.left == left && s.top == top && s.width == width && s.height == height) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST_F(ScreenCaptureTest, DesktopAndAreaCapturesHoldTheHelperWindowExactly)
{
    CaptureTestHelper helper;
    ASSERT_NE(helper.Create("shared", 100, 120, 300, 200), 0u);

    std::vector<ScreenInfo_t> screens = Screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(screens[0].primary);
    EXPECT_TRUE(HasScreen(screens, 0, 0, 1920, 1080));

    PixelBuffer desktop;
    std::string where;
    EXPECT_TRUE(WaitUntil([&] {
        return m_scraper->GetDesktopContents(&desktop, 0) == RESULT_OK &&
               PatternMismatches(desktop, 100, 120, 300, 200, &where) == 0;
    })) << where;
    EXPECT_EQ(desktop.width, 1920);
    EXPECT_EQ(desktop.height, 1080);
    EXPECT_EQ(desktop.format, tavrelo::BGRA);

    // An area inside the window: the buffer starts at the area's corner.
    PixelBuffer area;
    EXPECT_TRUE(
        CaptureArea(area, 150, 170, 64, 32, [&] { return PatternMismatchesAt(area, 0, 0, 50, 50, 64, 32) == 0; }));
    EXPECT_EQ(area.width, 64);
    EXPECT_EQ(area.height, 32);

    EXPECT_EQ(m_scraper->GetDesktopContents(&desktop, 1), RESULT_FAIL);
    EXPECT_EQ(m_scraper->GetDesktopContents(&desktop, -1), RESULT_FAIL);
    EXPECT_FALSE(PixelScrapeManagerImpl::getScreenAreaDXFrontBuffer(nullptr, 0, 0, 10, 10));
    EXPECT_FALSE(PixelScrapeManagerImpl::getScreenAreaDXFrontBuffer(&area, 0, 0, -5, 10));
}

TEST_F(ScreenCaptureTest, SecondScraperReleasedWhileFirstIsInUse)
{
    IPixelScrapeManager* second = nullptr;
    ASSERT_EQ(PixelScrapeManager::CreateInstance(&second), RESULT_OK);
    PixelBuffer buffer;
    ASSERT_EQ(second->GetDesktopContents(&buffer, 0), RESULT_OK);
    second->Release();  // tears the shared state down
    EXPECT_EQ(m_scraper->GetDesktopContents(&buffer, 0), RESULT_OK);
    EXPECT_EQ(buffer.width, 1920);
}

// Two monitors of different height side by side: each monitor's part of an
// area lands at its own offset, and pixels on no monitor stay unwritten.
TEST_F(ScreenCaptureTest, AreaSpanningTwoMonitors)
{
    ASSERT_EQ(RunTool("xrandr --setmonitor CapL 960/254x1080/286+0+0 screen"), 0);
    ASSERT_EQ(RunTool("xrandr --setmonitor CapR 960/254x980/260+960+100 none"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Screens().size() == 2; }));
    std::vector<ScreenInfo_t> screens = Screens();
    EXPECT_TRUE(HasScreen(screens, 0, 0, 960, 1080));
    EXPECT_TRUE(HasScreen(screens, 960, 100, 960, 980));
    EXPECT_TRUE(screens[0].primary);
    EXPECT_FALSE(screens[1].primary);

    CaptureTestHelper helper;
    ASSERT_NE(helper.Create("spanning", 860, 150, 200, 100), 0u);

    // Area (860, 50, 200, 200): the window fills its lower half; the top
    // right quarter (x >= 960, y < 100) lies on no monitor.
    PixelBuffer buffer;
    FillSentinel(buffer, 200, 200);
    std::string where;
    EXPECT_TRUE(CaptureArea(buffer, 860, 50, 200, 200, [&] {
        return PatternMismatches(buffer, 0, 100, 200, 100, &where) == 0;
    })) << where;
    int unwritten = 0;
    for (int y = 0; y < 50; ++y) {
        for (int x = 100; x < 200; ++x) {
            unwritten += IsSentinel(buffer, x, y);
        }
    }
    EXPECT_EQ(unwritten, 100 * 50);
    EXPECT_FALSE(IsSentinel(buffer, 50, 10));  // on the left monitor

    // An area on no monitor at all succeeds without writing a pixel.
    PixelBuffer off;
    FillSentinel(off, 50, 50);
    ASSERT_TRUE(PixelScrapeManagerImpl::getScreenAreaDXFrontBuffer(&off, 1000, 0, 50, 50));
    EXPECT_EQ(off.width, 50);
    EXPECT_EQ(off.height, 50);
    EXPECT_EQ(off.format, tavrelo::BGRA);
    int written = 0;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            written += !IsSentinel(off, x, y);
        }
    }
    EXPECT_EQ(written, 0);

    // Monitor 1 whole, as GetDesktopContents gives it: the window's right
    // half starts at its left edge, 50 rows down.
    PixelBuffer right;
    EXPECT_TRUE(WaitUntil([&] {
        return m_scraper->GetDesktopContents(&right, 1) == RESULT_OK &&
               PatternMismatchesAt(right, 0, 50, 100, 0, 100, 100, &where) == 0;
    })) << where;
    EXPECT_EQ(right.width, 960);
    EXPECT_EQ(right.height, 980);
}

// Monitors split, joined, switched off and the root resized: every change
// shows at the next call, without a new scraper.
TEST_F(ScreenCaptureTest, LayoutChangesRebuildTheCapture)
{
    PixelBuffer buffer;
    ASSERT_EQ(m_scraper->GetDesktopContents(&buffer, 0), RESULT_OK);
    ASSERT_EQ(Screens().size(), 1u);

    ASSERT_EQ(RunTool("xrandr --setmonitor CapL 960/254x1080/286+0+0 screen"), 0);
    ASSERT_EQ(RunTool("xrandr --setmonitor CapR 960/254x1080/286+960+0 none"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Screens().size() == 2; }));
    ASSERT_EQ(m_scraper->GetDesktopContents(&buffer, 1), RESULT_OK);
    EXPECT_EQ(buffer.width, 960);

    ASSERT_EQ(RunTool("xrandr --delmonitor CapL"), 0);
    ASSERT_EQ(RunTool("xrandr --delmonitor CapR"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Screens().size() == 1; }));
    EXPECT_EQ(m_scraper->GetDesktopContents(&buffer, 1), RESULT_FAIL);

    // Shrinking the root switches the only output off: no monitor at all.
    RunTool("xrandr --fb 1280x720");
    ASSERT_TRUE(WaitUntil([&] { return Screens().empty(); }));
    EXPECT_EQ(m_scraper->GetDesktopContents(&buffer, 0), RESULT_FAIL);
    FillSentinel(buffer, 20, 20);
    EXPECT_TRUE(PixelScrapeManagerImpl::getScreenAreaDXFrontBuffer(&buffer, 0, 0, 20, 20));
    EXPECT_TRUE(IsSentinel(buffer, 0, 0));

    // ... and the monitor coming back is found again.
    ASSERT_EQ(RunTool("xrandr --fb 1920x1080 --output screen --auto"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Screens().size() == 1; }));
    std::vector<ScreenInfo_t> screens = Screens();
    EXPECT_TRUE(HasScreen(screens, 0, 0, 1920, 1080));
    EXPECT_EQ(m_scraper->GetDesktopContents(&buffer, 0), RESULT_OK);
}

// A monitor that cannot be captured (here: defined beyond the root window)
// has no capture thread; only areas that touch it fail.
TEST_F(ScreenCaptureTest, MonitorWithoutCaptureThreadFailsOnlyAreasTouchingIt)
{
    ASSERT_EQ(RunTool("xrandr --output screen --primary"), 0);
    ASSERT_EQ(RunTool("xrandr --setmonitor CapGhost 200/50x200/50+1920+0 none"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Screens().size() == 2; }));
    std::vector<ScreenInfo_t> screens = Screens();
    EXPECT_TRUE(HasScreen({screens[0]}, 0, 0, 1920, 1080));
    EXPECT_TRUE(HasScreen({screens[1]}, 1920, 0, 200, 200));

    PixelBuffer buffer;
    EXPECT_TRUE(PixelScrapeManagerImpl::getScreenAreaDXFrontBuffer(&buffer, 0, 0, 100, 100));
    EXPECT_EQ(m_scraper->GetDesktopContents(&buffer, 0), RESULT_OK);
    EXPECT_FALSE(PixelScrapeManagerImpl::getScreenAreaDXFrontBuffer(&buffer, 1900, 0, 100, 100));
    EXPECT_EQ(m_scraper->GetDesktopContents(&buffer, 1), RESULT_FAIL);
}

namespace {

// A capture thread of its own for the first monitor, with `count` surfaces.
struct ScrapeThreadFixture {
    explicit ScrapeThreadFixture(int count)
    {
        auto device = std::make_unique<tavrelo::platform::X11Connection>();
        EXPECT_TRUE(device->Open());
        auto ring = tavrelo::platform::SurfaceRing::Create(std::move(device), {0, 0, 1920, 1080}, count, count);
        EXPECT_TRUE(ring);
        EXPECT_EQ(ring->Count(), count);
        PixelScrapeManagerImpl::MonitorDevice monitor;
        monitor.width = 1920;
        monitor.height = 1080;
        thread.Attach(new PixelScrapeManagerImpl::ScrapeThread(std::move(ring), monitor));
        thread->ThreadStart(-1);
        thread->SetScrapeParameters(0, 0, 10, 10);
    }
    ~ScrapeThreadFixture() { thread->Stop(); }

    tavrelo::RefHolder<PixelScrapeManagerImpl::ScrapeThread> thread;
};

}  // namespace

// A surface whose copy failed goes back to the free ones: a thread with a
// single surface still delivers frames once the screen can be copied again.
TEST(ScrapeThreadTest, FailedCopyKeepsItsSurface)
{
    ScrapeThreadFixture f(1);
    PixelScrapeManagerImpl::ScrapeThread::Surface surface = f.thread->GetBuffer(5000);
    ASSERT_TRUE(surface);

    // The root shrinks under the monitor: the next copy fails, and the
    // thread waits for a new area.
    RunTool("xrandr --fb 1280x720");
    f.thread->ReturnBuffer(std::move(surface));
    EXPECT_FALSE(f.thread->GetBuffer(200));
    EXPECT_TRUE(f.thread->ThreadFuncStoppedDueToDXError());
    EXPECT_FALSE(f.thread->GetBuffer(200));

    ASSERT_EQ(RunTool("xrandr --fb 1920x1080 --output screen --auto"), 0);
    f.thread->SetScrapeParameters(0, 0, 20, 20);  // a new area wakes the thread
    surface = f.thread->GetBuffer(5000);
    EXPECT_TRUE(surface);
    f.thread->ReturnBuffer(std::move(surface));
}

// The surface given back last is filled next, so a steady consumer keeps
// the server and itself on the same memory instead of going round all four.
TEST(ScrapeThreadTest, TheSurfaceGivenBackLastIsFilledNext)
{
    ScrapeThreadFixture f(4);
    std::set<const uint8_t*> used;
    for (int i = 0; i < 12; ++i) {
        PixelScrapeManagerImpl::ScrapeThread::Surface surface = f.thread->GetBuffer(5000);
        ASSERT_TRUE(surface);
        used.insert(surface->Bits());
        f.thread->ReturnBuffer(std::move(surface));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // One in turn, and a second while the consumer still holds it.
    EXPECT_LE(used.size(), 2u);
}

// A consumer at a steady pace is served from copies made ahead of its
// requests, so neither waits for a grab nor wakes the thread: a colour
// painted just before a request is not yet in the frame it gets. A copy made
// for the request (the consumer waiting for it) would show it. Every other
// request comes 15 ms late, as on a busy machine: the one on time after it
// must not come before its copy. (A slow pace leaves room for the test's
// own late wake-ups under load.)
TEST(ScrapeThreadTest, ASteadyConsumerIsServedFromCopiesMadeAhead)
{
    ScrapeThreadFixture f(3);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    constexpr int kWarmUp = 10;
    constexpr int kCounted = 20;
    int madeForTheRequest = 0;
    auto tick = std::chrono::steady_clock::now();
    for (uint32_t i = 1; i <= kWarmUp + kCounted; ++i) {
        tick += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(tick + std::chrono::milliseconds(i % 2 == 0 ? 15 : 0));
        const uint32_t colour = 0x102030u + i * 0x010203u;
        PaintRoot(x, 0, 0, 4, 4, colour);
        PixelScrapeManagerImpl::ScrapeThread::Surface surface = f.thread->GetBuffer(5000);
        ASSERT_TRUE(surface);
        uint32_t pixel = 0;
        std::memcpy(&pixel, surface->Bits(), sizeof(pixel));
        if (i > kWarmUp && (pixel & 0xFFFFFFu) == colour) {
            ++madeForTheRequest;
        }
        f.thread->ReturnBuffer(std::move(surface));
    }
    XCloseDisplay(x);
    // A late wake-up on a busy machine may cost a copy ahead now and then;
    // a schedule that misses the request on time after a late one misses
    // half of them.
    EXPECT_LE(madeForTheRequest, 5) << "of " << kCounted;
}

// Each capture shows the screen as it was after the change before it: the
// consumer gets the newest copy, not one copied several requests earlier.
TEST_F(ScreenCaptureTest, FirstCaptureAfterAChangeShowsIt)
{
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    PixelBuffer buffer;
    ASSERT_TRUE(PixelScrapeManagerImpl::getScreenAreaDXFrontBuffer(&buffer, 0, 0, 64, 64));
    for (uint32_t step = 1; step <= 12; ++step) {
        const uint32_t colour = 0x203040u + step * 0x0A0B0Cu;
        PaintRoot(x, 0, 0, 32, 32, colour);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ASSERT_TRUE(PixelScrapeManagerImpl::getScreenAreaDXFrontBuffer(&buffer, 0, 0, 64, 64));
        EXPECT_EQ(PixelAt(buffer, 8, 8), colour) << "after change " << step;
    }
    XCloseDisplay(x);
}

TEST_F(ScreenCaptureTest, MousePositionCountsYFromTheBottom)
{
    CaptureTestHelper helper;
    tavrelo::WindowHandle window = helper.Create("pointer", 100, 120, 300, 200);
    ASSERT_NE(window, 0u);

    struct Case {
        int px;
        int py;
        bool withWindow;
        tavrelo::RESULT result;
        float x;
        float y;
    };
    const Case cases[] = {
        {480, 270, false, RESULT_OK, 0.25f, 0.75f},  {0, 0, false, RESULT_OK, 0.0f, 1.0f},
        {250, 170, true, RESULT_OK, 0.5f, 0.75f},    {100, 319, true, RESULT_OK, 0.0f, 1.0f - 199.0f / 200.0f},
        {400, 170, true, RESULT_FAIL, -1.0f, -1.0f},  // right edge is outside
        {250, 320, true, RESULT_FAIL, -1.0f, -1.0f},  // bottom edge is outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.px) + "," + std::to_string(c.py));
        ASSERT_EQ(RunTool("xdotool mousemove " + std::to_string(c.px) + " " + std::to_string(c.py)), 0);
        ASSERT_TRUE(WaitUntil([&] {
            int32_t x = 0;
            int32_t y = 0;
            return X11WindowManager::GetCursorPos(x, y) && x == c.px && y == c.py;
        }));
        float x = -1.0f;
        float y = -1.0f;
        EXPECT_EQ(m_scraper->GetMousePos(&x, &y, c.withWindow ? window : 0), c.result);
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
    }
}

// Without a window, a pointer just right of monitor 0 counts as its right
// edge; one further away fails and reports the unflipped values.
TEST_F(ScreenCaptureTest, MousePositionBesideMonitorZero)
{
    ASSERT_EQ(RunTool("xrandr --setmonitor CapL 960/254x1080/286+0+0 screen"), 0);
    ASSERT_EQ(RunTool("xrandr --setmonitor CapR 960/254x1080/286+960+0 none"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Screens().size() == 2; }));

    ASSERT_EQ(RunTool("xdotool mousemove 960 540"), 0);
    ASSERT_TRUE(WaitUntil([&] {
        int32_t x = 0;
        int32_t y = 0;
        return X11WindowManager::GetCursorPos(x, y) && x == 960;
    }));
    float x = 0;
    float y = 0;
    EXPECT_EQ(m_scraper->GetMousePos(&x, &y, 0), RESULT_OK);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 0.5f);

    ASSERT_EQ(RunTool("xdotool mousemove 1440 270"), 0);
    ASSERT_TRUE(WaitUntil([&] {
        int32_t px = 0;
        int32_t py = 0;
        return X11WindowManager::GetCursorPos(px, py) && px == 1440;
    }));
    EXPECT_EQ(m_scraper->GetMousePos(&x, &y, 0), RESULT_FAIL);
    EXPECT_FLOAT_EQ(x, 1.5f);
    EXPECT_FLOAT_EQ(y, 0.25f);
}

// A desktop frame is the surface itself, lent to the caller: later grabs go
// elsewhere while it is held, and it stays whole after the capture state it
// came from is torn down and built again.
TEST_F(ScreenCaptureTest, ALentDesktopFrameOutlivesLaterGrabsAndARebuild)
{
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    PaintRoot(x, 0, 0, 32, 32, 0x112233);
    PixelBuffer held;
    ASSERT_TRUE(WaitUntil(
        [&] { return m_scraper->GetDesktopContents(&held, 0) == RESULT_OK && PixelAt(held, 8, 8) == 0x112233; }));
    EXPECT_TRUE(InSharedMemory(held.storage->GetBuffer()));
    const uint64_t sum = Checksum(held);

    PaintRoot(x, 0, 0, 32, 32, 0x445566);
    PixelBuffer later;
    EXPECT_TRUE(WaitUntil(
        [&] { return m_scraper->GetDesktopContents(&later, 0) == RESULT_OK && PixelAt(later, 8, 8) == 0x445566; }));

    // Releasing any scraper tears the shared state down; the next capture
    // builds it again.
    IPixelScrapeManager* second = nullptr;
    ASSERT_EQ(PixelScrapeManager::CreateInstance(&second), RESULT_OK);
    second->Release();
    PaintRoot(x, 0, 0, 32, 32, 0x778899);
    EXPECT_TRUE(WaitUntil(
        [&] { return m_scraper->GetDesktopContents(&later, 0) == RESULT_OK && PixelAt(later, 8, 8) == 0x778899; }));
    EXPECT_EQ(Checksum(held), sum);
    EXPECT_EQ(PixelAt(held, 8, 8), 0x112233u);
    XCloseDisplay(x);
}

// Frames held at once: the ring grows to its cap and keeps some surfaces for
// the capture itself; frames beyond that are copies. Each keeps its own
// picture, and lending resumes once the frames are let go. Once no more are
// asked for, the ring gives back what it grew by, and the last scraper
// released gives back the rest.
TEST_F(ScreenCaptureTest, FramesHeldBeyondTheRingsCapAreCopies)
{
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(Screens().size(), 1u);
    EXPECT_EQ(SharedMemorySegments(), static_cast<size_t>(PixelScrapeManagerImpl::kInitialSurfaces));
    constexpr int kHeld = 16;
    std::vector<std::unique_ptr<PixelBuffer>> frames;
    int lent = 0;
    for (uint32_t i = 0; i < kHeld; ++i) {
        const uint32_t colour = 0x102030u + i * 0x050607u;
        PaintRoot(x, 0, 0, 32, 32, colour);
        auto frame = std::make_unique<PixelBuffer>();
        ASSERT_TRUE(WaitUntil([&] {
            return m_scraper->GetDesktopContents(frame.get(), 0) == RESULT_OK && PixelAt(*frame, 8, 8) == colour;
        }));
        lent += InSharedMemory(frame->storage->GetBuffer());
        frames.push_back(std::move(frame));
    }
    EXPECT_EQ(lent, PixelScrapeManagerImpl::kMaxSurfaces - tavrelo::platform::SurfaceRing::kKeptForCapture);
    EXPECT_EQ(SharedMemorySegments(), static_cast<size_t>(PixelScrapeManagerImpl::kMaxSurfaces));
    for (uint32_t i = 0; i < kHeld; ++i) {
        EXPECT_EQ(PixelAt(*frames[i], 8, 8), 0x102030u + i * 0x050607u) << "frame " << i;
    }

    frames.clear();
    PixelBuffer again;
    ASSERT_EQ(m_scraper->GetDesktopContents(&again, 0), RESULT_OK);
    EXPECT_TRUE(InSharedMemory(again.storage->GetBuffer()));
    XCloseDisplay(x);

    // No more requests: what the ring grew by goes, the initial ones stay.
    EXPECT_TRUE(WaitUntil(
        [] { return SharedMemorySegments() == static_cast<size_t>(PixelScrapeManagerImpl::kInitialSurfaces); }, 20000))
        << SharedMemorySegments();
    again.storage.Reset();
    m_scraper->Release();
    m_scraper = nullptr;
    EXPECT_EQ(SharedMemorySegments(), 0u);
}
