/*
 * Tests captures of a single window, and the rule for when a window above hides too much of it.
 * Helpers create the windows and obey text commands such as raise, minimize and destroy; the tests
 * then poll X11WindowManager until the change has taken effect, and judge the scraper's result
 * code and pixels. Expected pixels come from the helper's pattern, the fixture's sentinel or the
 * plain colour given to a covering window.
 */
#include "ScreenCaptureFixture.h"

#include "PixelFormat.h"
#include "X11WindowManager.h"

#include <climits>
#include <cstdlib>

using tavrelo::RESULT_CAPTURE_FAILED;
using tavrelo::RESULT_CAPTURE_WINDOW_MINIMIZED;
using tavrelo::RESULT_CAPTURE_WINDOW_OBSTRUCTED;
using tavrelo::RESULT_FAIL;
using tavrelo::RESULT_OK;
using tavrelo::WindowHandle;
using tavrelo::platform::X11WindowManager;

namespace {

bool IsAbove(WindowHandle upper, WindowHandle lower)
{
    for (WindowHandle w : X11WindowManager::GetWindowsAbove(lower)) {
        if (w == upper) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST_F(ScreenCaptureTest, WindowCaptureGivesTheClientAreaExactly)
{
    CaptureTestHelper helper;
    WindowHandle window = helper.Create("shared", 300, 200, 240, 160);
    ASSERT_NE(window, 0u);

    PixelBuffer buffer;
    std::string where;
    EXPECT_TRUE(WaitUntil([&] {
        return m_scraper->GetWindowContent(&buffer, window) == RESULT_OK &&
               PatternMismatches(buffer, 0, 0, 240, 160, &where) == 0;
    })) << where;
    EXPECT_EQ(buffer.width, 240);
    EXPECT_EQ(buffer.height, 160);
    EXPECT_EQ(buffer.format, tavrelo::BGRA);

    PixelBuffer robust;
    EXPECT_TRUE(WaitUntil([&] {
        return m_scraper->GetWindowContentRobust(&robust, window) == RESULT_OK &&
               PatternMismatches(robust, 0, 0, 240, 160) == 0;
    }));

    // The direct copy of the window, the fallback of the fast method.
    auto* impl = dynamic_cast<PixelScrapeManagerImpl*>(m_scraper);
    ASSERT_NE(impl, nullptr);
    PixelBuffer copy;
    // One try is enough here, since the loops above have already seen the window drawn in full.
    ASSERT_TRUE(impl->getWindowContentPrintWindow(&copy, window));
    EXPECT_EQ(PatternMismatches(copy, 0, 0, 240, 160, &where), 0) << where;
    EXPECT_EQ(copy.format, tavrelo::BGRA);

    std::string name;
    ASSERT_EQ(m_scraper->GetWindowProcessName(window, name), RESULT_OK);
    char expected[PATH_MAX];
    // realpath resolves links, so the helper's name is compared as a canonical path.
    ASSERT_NE(realpath(CAPTURE_TEST_WINDOW, expected), nullptr);
    EXPECT_EQ(name, expected);
    EXPECT_FALSE(m_scraper->UsesRobustScrapingMethod(window));
    EXPECT_FALSE(m_scraper->UsesRobustScrapingMethod(window));  // from the cache now
}

TEST_F(ScreenCaptureTest, DirectCopyOfAWindowPartlyOffTheScreenFails)
{
    CaptureTestHelper helper;
    WindowHandle window = helper.Create("offscreen", 1800, 300, 300, 100);
    ASSERT_NE(window, 0u);
    auto* impl = dynamic_cast<PixelScrapeManagerImpl*>(m_scraper);
    PixelBuffer copy;
    EXPECT_FALSE(impl->getWindowContentPrintWindow(&copy, window));

    // The screen-area path captures the visible part and leaves the rest.
    PixelBuffer buffer;
    // The window spans x 1800 to 2099 on a screen 1920 wide, so 1920 - 1800 = 120 columns are
    // visible. Columns 0 to 119 must show the pattern; the first and last column beyond them are
    // checked for the sentinel, which is why the fill precedes the capture.
    FillSentinel(buffer, 300, 100);
    EXPECT_TRUE(WaitUntil([&] {
        return m_scraper->GetWindowContent(&buffer, window) == RESULT_OK &&
               PatternMismatches(buffer, 0, 0, 120, 100) == 0;
    }));
    EXPECT_TRUE(IsSentinel(buffer, 120, 0));
    EXPECT_TRUE(IsSentinel(buffer, 299, 99));
}

TEST_F(ScreenCaptureTest, MinimisedAndVanishedWindows)
{
    CaptureTestHelper helper;
    WindowHandle window = helper.Create("shared", 300, 200, 240, 160);
    ASSERT_NE(window, 0u);

    PixelBuffer buffer;
    ASSERT_EQ(m_scraper->GetWindowContent(&buffer, window), RESULT_OK);
    // Compared after the refused captures below: the same address and width show that they neither
    // replaced nor resized the buffer.
    const char* storage = buffer.storage->GetBuffer();

    helper.Ok("minimize shared");
    ASSERT_TRUE(WaitUntil([&] { return X11WindowManager::IsIconic(window); }));
    EXPECT_EQ(m_scraper->GetWindowContent(&buffer, window), RESULT_CAPTURE_WINDOW_MINIMIZED);
    EXPECT_EQ(m_scraper->GetWindowContentRobust(&buffer, window), RESULT_CAPTURE_WINDOW_MINIMIZED);
    EXPECT_EQ(buffer.storage->GetBuffer(), storage);  // untouched
    EXPECT_EQ(buffer.width, 240);

    helper.Ok("destroy shared");
    // The window was minimised a moment ago, so without this wait the captures could still return
    // the minimised code instead of RESULT_CAPTURE_FAILED.
    ASSERT_TRUE(WaitUntil([&] { return !X11WindowManager::IsWindow(window); }));
    EXPECT_EQ(m_scraper->GetWindowContent(&buffer, window), RESULT_CAPTURE_FAILED);
    EXPECT_EQ(m_scraper->GetWindowContentRobust(&buffer, window), RESULT_CAPTURE_FAILED);
    std::string name = "unchanged";
    EXPECT_EQ(m_scraper->GetWindowProcessName(window, name), RESULT_FAIL);
    EXPECT_EQ(name, "unchanged");
}

// The shared window's client area is 101 x 101, which the rule counts as
// 100 x 100 = 10000 pixels; each covering window is judged by itself.
TEST_F(ScreenCaptureTest, ObstructionByWindowsAbove)
{
    // Two helpers stand for two processes: covers made by owner belong to the shared window's own
    // process, which the rule exempts; those made by other do not.
    CaptureTestHelper owner;
    CaptureTestHelper other;
    WindowHandle shared = owner.Create("shared", 200, 200, 101, 101);
    ASSERT_NE(shared, 0u);

    struct Case {
        const char* name;
        bool sameProcess;
        int x, y, width, height;
        const char* state;  // "", "hide" or "minimize"
        bool obstructs;
    };
    // Of the 10000 pixels counted, 100 x 14 = 1400 stays under the limit and 100 x 15 = 1500
    // reaches it, so exactly 15 percent obstructs. The cover hanging off the edge has 200 x 40
    // pixels, but only its part inside the counted area matters: x 200 to 300 and y 285 to 300,
    // again 100 x 15.
    const Case cases[] = {
        {"14 percent", false, 200, 200, 100, 14, "", false},
        {"15 percent", false, 200, 200, 100, 15, "", true},
        {"16 percent", false, 200, 200, 100, 16, "", true},
        {"15 percent hanging off the edge", false, 150, 285, 200, 40, "", true},
        {"own process, all of it", true, 190, 190, 140, 140, "", false},
        {"hidden, all of it", false, 190, 190, 140, 140, "hide", false},
        {"minimised, all of it", false, 190, 190, 140, 140, "minimize", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureTestHelper& helper = c.sameProcess ? owner : other;
        WindowHandle cover = helper.Create("cover", c.x, c.y, c.width, c.height, "3050a0");
        ASSERT_NE(cover, 0u);
        helper.Ok("raise cover");
        ASSERT_TRUE(WaitUntil([&] { return IsAbove(cover, shared); }));
        if (std::string(c.state) == "hide") {
            helper.Ok("hide cover");
            ASSERT_TRUE(WaitUntil([&] { return !X11WindowManager::IsWindowVisible(cover); }));
        } else if (std::string(c.state) == "minimize") {
            helper.Ok("minimize cover");
            ASSERT_TRUE(WaitUntil([&] { return X11WindowManager::IsIconic(cover); }));
        }
        EXPECT_EQ(PixelScrapeManagerImpl::IsWindowObstructed(shared), c.obstructs);
        // The cover has to go before the next case, which reuses its name and would otherwise be
        // judged with this one still above the shared window.
        helper.Ok("destroy cover");
        ASSERT_TRUE(WaitUntil([&] { return !X11WindowManager::IsWindow(cover); }));
    }

    // Two windows of 10 % each do not add up.
    WindowHandle a = other.Create("a", 200, 200, 100, 10, "3050a0");
    // Added up, the two would cover 2000 of 10000 pixels, 20 percent and over the limit; singly
    // each covers 1000.
    WindowHandle b = other.Create("b", 200, 250, 100, 10, "3050a0");
    ASSERT_TRUE(WaitUntil([&] { return IsAbove(a, shared) && IsAbove(b, shared); }));
    EXPECT_FALSE(PixelScrapeManagerImpl::IsWindowObstructed(shared));

    // Both capture methods report an obstruction, with the screen's pixels.
    WindowHandle big = other.Create("big", 200, 200, 101, 60, "3050a0");
    ASSERT_TRUE(WaitUntil([&] { return IsAbove(big, shared); }));
    PixelBuffer buffer;
    // The buffer is filled although the code is not RESULT_OK, so a caller must not take this code
    // to mean that there is no picture.
    EXPECT_EQ(m_scraper->GetWindowContent(&buffer, shared), RESULT_CAPTURE_WINDOW_OBSTRUCTED);
    EXPECT_EQ(buffer.width, 101);
    EXPECT_TRUE(WaitUntil([&] {
        // Row 30 lies under big, which covers rows 0 to 59, and shows its colour; row 80 is clear
        // of all three covers and shows the pattern.
        return m_scraper->GetWindowContentRobust(&buffer, shared) == RESULT_CAPTURE_WINDOW_OBSTRUCTED &&
               PixelAt(buffer, 50, 30) == 0x3050a0 && PixelAt(buffer, 50, 80) == CapturePatternPixel(50, 80);
    }));

    // A window below never counts.
    owner.Ok("raise shared");
    ASSERT_TRUE(WaitUntil([&] { return IsAbove(shared, big); }));
    EXPECT_FALSE(PixelScrapeManagerImpl::IsWindowObstructed(shared));
}
