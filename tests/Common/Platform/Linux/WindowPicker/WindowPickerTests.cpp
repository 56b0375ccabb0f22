/*
 * These tests run the window picker against a real X server and window manager, with helper
 * windows playing other programs. PickWindowToShare blocks in a nested event loop, so a test first
 * arms WhenPickersShown, whose timer fires inside that loop and hands the open overlays to the
 * test's action. The action picks, cancels or closes; the test then checks the result, the set of
 * shared windows and that no overlay is left alive. That set outlasts a single pick, so the
 * fixture clears it before each test. Which windows get a button is also checked on dialogs built
 * directly from made-up lists.
 */
#include "CaptureTestHelper.h"
#include "PixelScrapeManager.h"
#include "WindowPicker.h"
#include "WindowPickerDialog.h"
#include "X11WindowManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

using namespace tavrelo::vantorra::client::pixelscrape;
using tavrelo::RESULT_FAIL;
using tavrelo::RESULT_OK;
using tavrelo::WindowHandle;
using tavrelo::platform::X11WindowManager;

namespace {

// One application for the whole run, gone before the exit handlers (Qt's
// own statics must outlive it).
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv for its whole life, so they must outlast
        // this call.
        static int argc = 1;
        static char name[] = "WindowPickerTests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership and
// deletes the environment itself.
const auto* const g_appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// Lists overlays that are visible now; LivePickers also counts hidden ones that still exist.
std::vector<WindowPickerDialog*> OpenPickers()
{
    std::vector<WindowPickerDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<WindowPickerDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible()) {
            dialogs.push_back(dialog);
        }
    }
    return dialogs;
}

size_t LivePickers()
{
    // Widgets given to deleteLater stay in the list until their delete event is handled. Sending
    // those events first leaves just the overlays that were really not deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    size_t count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        count += qobject_cast<WindowPickerDialog*>(widget) != nullptr;
    }
    return count;
}

// Window buttons of an overlay by window handle.
std::map<WindowHandle, QPushButton*> WindowButtons(WindowPickerDialog* dialog)
{
    std::map<WindowHandle, QPushButton*> buttons;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        QVariant value = button->property("window");
        if (value.isValid()) {
            // A button without the "window" property is skipped. The key comes from the shared
            // record that the property points to.
            buttons[value.value<WindowPickerDialog::SharedWindow>()->window] = button;
        }
    }
    return buttons;
}

// Found by its visible text; null when the overlay has no such button.
QPushButton* CancelButton(WindowPickerDialog* dialog)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "Cancel") {
            return button;
        }
    }
    return nullptr;
}

// Presses Esc on these overlays if they are still open after timeoutMs, so
// that a test whose action failed ends instead of hanging in the picker.
void CloseLeftoverPickers(const std::vector<WindowPickerDialog*>& shown, int timeoutMs)
{
    // QPointer turns null when its dialog is deleted, so the timer skips overlays that went away
    // in the meantime.
    std::vector<QPointer<WindowPickerDialog>> dialogs(shown.begin(), shown.end());
    QTimer::singleShot(timeoutMs, [dialogs] {
        for (const QPointer<WindowPickerDialog>& dialog : dialogs) {
            if (dialog && dialog->isVisible()) {
                ADD_FAILURE() << "the picker was still open";
                QTest::keyClick(dialog.data(), Qt::Key_Escape);
            }
        }
    });
}

// Runs action once `count` overlays are shown; the picker's nested loop
// keeps the timer going.
void WhenPickersShown(size_t count, std::function<void(std::vector<WindowPickerDialog*>)> action, int waitedMs = 0)
{
    // Captured by copy, because this call returns long before the timer fires. The action may
    // still refer to the test's locals: they live on while the test is blocked in the picker.
    QTimer::singleShot(20, [=] {
        std::vector<WindowPickerDialog*> dialogs = OpenPickers();
        if (dialogs.size() >= count) {
            action(dialogs);
            CloseLeftoverPickers(dialogs, 10000);
        } else if (waitedMs > 20000) {
            ADD_FAILURE() << "overlays did not show";
            // Too few overlays is a failure, but those that did appear must still be closed, or
            // the nested loop would keep the test waiting.
            CloseLeftoverPickers(dialogs, 0);
        } else {
            // Each timer step adds 20, so waiting is given up when the count reaches 20020. It
            // adds up the steps, not the time that really passed.
            WhenPickersShown(count, action, waitedMs + 20);
        }
    });
}

// Runs the picker's own filter over the top-level windows. The callback has to return true for
// windows it leaves out as well, or the listing would count as stopped.
std::vector<WindowPickInfo> ListWindows()
{
    std::vector<WindowPickInfo> windows;
    for (WindowHandle w : X11WindowManager::GetTopLevelWindows()) {
        EXPECT_TRUE(EnumWindowsFunction(w, &windows));
    }
    return windows;
}

// The pointer leads into the list passed in, so that list must outlive it and stay unchanged.
const WindowPickInfo* Find(const std::vector<WindowPickInfo>& list, WindowHandle window)
{
    for (const WindowPickInfo& info : list) {
        if (info.window == window) {
            return &info;
        }
    }
    return nullptr;
}

// Empties the set of shared windows, so that a pick in one test cannot mark a window as shared in
// the next.
class WindowPickerTest : public ::testing::Test {
protected:
    void SetUp() override { ClearSharedWindows(); }
};

TEST_F(WindowPickerTest, OffersVisibleWindowsOfOtherPrograms)
{
    CaptureTestHelper helper;
    WindowHandle shown = helper.Create("shown", 100, 100, 300, 200);
    WindowHandle minimised = helper.Create("minimised", 500, 100, 300, 200);
    WindowHandle hidden = helper.Create("hidden", 900, 100, 300, 200);
    helper.Ok("minimize minimised");
    helper.Ok("hide hidden");
    // The window manager carries out both requests in its own time; listing sooner could still
    // find the windows shown.
    ASSERT_TRUE(
        WaitUntil([&] { return X11WindowManager::IsIconic(minimised) && !X11WindowManager::IsWindowVisible(hidden); }));

    // The client's own active window is never offered.
    QWidget own;
    own.setGeometry(200, 500, 300, 200);
    own.show();
    own.activateWindow();
    const WindowHandle ownHandle = own.winId();
    ASSERT_TRUE(WaitUntil([&] {
        // Qt has to handle its window events while the test polls, as no event loop is running
        // here.
        QCoreApplication::processEvents();
        return X11WindowManager::GetActiveWindow() == ownHandle;
    }));

    std::vector<WindowPickInfo> windows = ListWindows();
    const WindowPickInfo* info = Find(windows, shown);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->x, 100);
    EXPECT_EQ(info->y, 100);
    EXPECT_EQ(info->width, 300);
    EXPECT_EQ(info->height, 200);
    // The label is not the name given to Create, which serves the helper's commands.
    EXPECT_EQ(info->label, "capture_test_window");
    EXPECT_EQ(Find(windows, minimised), nullptr);
    EXPECT_EQ(Find(windows, hidden), nullptr);
    EXPECT_EQ(Find(windows, ownHandle), nullptr);
    // The tray host is a panel, not a window to share.
    for (const WindowPickInfo& w : windows) {
        EXPECT_NE(X11WindowManager::GetClassName(w.window), "Trayer");
        EXPECT_FALSE(X11WindowManager::IsShellWindow(w.window));
    }
    // Neither the null handle nor the desktop window may be offered.
    EXPECT_FALSE(isValidWindow(0));
    EXPECT_FALSE(isValidWindow(X11WindowManager::GetDesktopWindow()));
}

// Back to front, a window gets no button when a window in front holds all
// of it, the front one counted 5 pixels further left and up.
TEST_F(WindowPickerTest, WindowsHiddenBehindOthersGetNoButton)
{
    const ScreenInfo_t screen{0, true, 0, 0, 1920, 1080};
    struct Case {
        const char* name;
        int x, y, width, height;
        bool button;
    };
    // The front window spans x 100 to 500 and y 100 to 400, and counts as starting at 95 on both
    // axes. A left edge of 95 is therefore still covered and 94 is not. To the right and below
    // there is no allowance: 400 + 101 = 501 and 300 + 101 = 401 both stick out.
    const Case cases[] = {
        {"inside", 150, 150, 100, 100, false},
        {"same rectangle", 100, 100, 400, 300, false},
        {"5 px beyond the left", 95, 150, 100, 100, false},
        {"5 px beyond the top", 150, 95, 100, 100, false},
        {"6 px beyond the left", 94, 150, 100, 100, true},
        {"1 px beyond the right", 400, 150, 101, 100, true},
        {"1 px beyond the bottom", 150, 300, 100, 101, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WindowPickInfo> windows(2);
        // The list runs from front to back. The handles 1 and 2 are plain numbers used to find the
        // buttons again.
        windows[0] = WindowPickInfo{100, 100, 1, 400, 300, "front"};
        windows[1] = WindowPickInfo{c.x, c.y, 2, c.width, c.height, "back"};
        WindowPickerDialog dialog(windows, 0, {screen});
        std::map<WindowHandle, QPushButton*> buttons = WindowButtons(&dialog);
        EXPECT_EQ(buttons.count(1), 1u);
        EXPECT_EQ(buttons.count(2), c.button ? 1u : 0u);
        if (c.button) {
            // The overlay's screen starts at 0,0, so button and window have the same coordinates.
            EXPECT_EQ(buttons[2]->geometry(), QRect(c.x, c.y, c.width, c.height));
            EXPECT_EQ(buttons[2]->text(), "back");
        }
    }

    // Three windows, the middle one inside the front one.
    std::vector<WindowPickInfo> three = {
        {600, 100, 1, 400, 300, "front"}, {650, 150, 2, 200, 100, "middle"}, {100, 100, 3, 450, 350, "back"}};
    // The middle window spans x 650 to 850 and y 150 to 250, inside the front one's 600 to 1000
    // and 100 to 400. The back one ends at x 550, clear of both, and keeps its button.
    WindowPickerDialog dialog(three, 0, {screen});
    std::map<WindowHandle, QPushButton*> buttons = WindowButtons(&dialog);
    EXPECT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons.count(2), 0u);
    // The front window's button lies above the back window's.
    QList<QObject*> children = dialog.children();
    // Qt stacks sibling widgets in the order of the child list, later ones on top.
    EXPECT_GT(children.indexOf(buttons[1]), children.indexOf(buttons[3]));
}

TEST_F(WindowPickerTest, PickWithTheMouseSharesAndRaisesTheWindow)
{
    CaptureTestHelper helper;
    WindowHandle back = helper.Create("back", 200, 200, 500, 400);
    WindowHandle front = helper.Create("front", 900, 300, 400, 300);
    ASSERT_NE(back, 0u);
    ASSERT_NE(front, 0u);

    // Optional: when the variable is set, the overlay is also saved to that file before the click.
    const char* screenshot = std::getenv("TAVRELO_PICKER_SCREENSHOT");
    QElapsedTimer pressed;
    std::thread clicker;
    WhenPickersShown(1, [&](std::vector<WindowPickerDialog*> dialogs) {
        EXPECT_EQ(WindowButtons(dialogs[0]).count(back), 1u);
        // A real pointer click through the X server, from another thread so
        // the GUI thread keeps handling events.
        clicker = std::thread([&] {
            // Gives the overlay time to be drawn and to take input.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (screenshot != nullptr) {
                RunTool("xdotool mousemove 450 400");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                RunTool(std::string("import -window root ") + screenshot);
            }
            // Started just before the click tool, so the time checked below includes the tool's
            // own run. The thread writes it and the test reads it after the join.
            pressed.start();
            // The point 450,400 is the middle of the back window: 200 + 500 / 2 and 200 + 400 / 2.
            // The front one starts at x 900, well away from it.
            RunTool("xdotool mousemove 450 400 click 1");
        });
    });
    WindowHandle picked = 0;
    const tavrelo::RESULT picking = PickWindowToShare(&picked);
    // Joined before anything it captured goes, and before pressed is read.
    if (clicker.joinable()) {
        clicker.join();
    }
    ASSERT_EQ(picking, RESULT_OK);
    EXPECT_GE(pressed.elapsed(), 300);
    EXPECT_EQ(picked, back);
    EXPECT_TRUE(IsWindowShared(back));
    EXPECT_FALSE(IsWindowShared(front));
    EXPECT_EQ(LivePickers(), 0u);
    // Brought to the top: nothing of the helper's stacks above it any more.
    EXPECT_TRUE(WaitUntil([&] {
        for (WindowHandle w : X11WindowManager::GetWindowsAbove(back)) {
            if (w == front) {
                return false;
            }
        }
        return true;
    }));
}

TEST_F(WindowPickerTest, AlreadySharedWindowCannotBePickedAndCancelChangesNothing)
{
    CaptureTestHelper helper;
    WindowHandle window = helper.Create("shared", 300, 300, 400, 300);
    ASSERT_NE(window, 0u);
    // Shared through an earlier pick (the set only grows through picks).
    WhenPickersShown(1, [&](std::vector<WindowPickerDialog*> dialogs) {
        // The press alone makes the pick; no release is sent.
        QTest::mousePress(WindowButtons(dialogs[0])[window], Qt::LeftButton);
    });
    WindowHandle picked = 0;
    ASSERT_EQ(PickWindowToShare(&picked), RESULT_OK);
    ASSERT_TRUE(IsWindowShared(window));

    for (const char* how : {"escape", "cancel"}) {
        SCOPED_TRACE(how);
        WhenPickersShown(1, [&](std::vector<WindowPickerDialog*> dialogs) {
            QPushButton* button = WindowButtons(dialogs[0])[window];
            // A failed ASSERT leaves just this action. WhenPickersShown then still arms its 10 s
            // closing, so the picker ends.
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), "(Already Sharing)");
            QTest::mousePress(button, Qt::LeftButton);  // does nothing
            QTest::mouseRelease(button, Qt::LeftButton);
            EXPECT_TRUE(dialogs[0]->isVisible());
            if (std::string(how) == "escape") {
                QTest::keyClick(dialogs[0], Qt::Key_A);  // other keys do nothing
                EXPECT_TRUE(dialogs[0]->isVisible());
                QTest::keyClick(dialogs[0], Qt::Key_Escape);
            } else {
                QTest::mousePress(CancelButton(dialogs[0]), Qt::LeftButton);
            }
        });
        // A marker value: a cancelled pick must leave the caller's handle as it was.
        WindowHandle out = 12345;
        EXPECT_EQ(PickWindowToShare(&out), RESULT_FAIL);
        EXPECT_EQ(out, 12345u);
        EXPECT_TRUE(IsWindowShared(window));
        EXPECT_EQ(LivePickers(), 0u);
    }

    EXPECT_EQ(RemoveSharedWindow(window), RESULT_OK);
    EXPECT_EQ(RemoveSharedWindow(window), RESULT_OK);  // absent: no change
    EXPECT_FALSE(IsWindowShared(window));
    WhenPickersShown(1, [&](std::vector<WindowPickerDialog*> dialogs) {
        // Once removed from the set, the window shows its normal label again and no longer the
        // sharing note.
        EXPECT_EQ(WindowButtons(dialogs[0])[window]->text(), "capture_test_window");
        QTest::keyClick(dialogs[0], Qt::Key_Escape);
    });
    EXPECT_EQ(PickWindowToShare(&picked), RESULT_FAIL);
}

TEST_F(WindowPickerTest, TwoScreensShowTwoOverlaysThatCloseTogether)
{
    // Splits the 1920 pixel wide screen into two logical monitors of 960 by 1080 each. The second
    // starts at x 960 and has no output of its own.
    ASSERT_EQ(RunTool("xrandr --setmonitor PickL 960/254x1080/286+0+0 screen"), 0);
    ASSERT_EQ(RunTool("xrandr --setmonitor PickR 960/254x1080/286+960+0 none"), 0);
    CaptureTestHelper helper;
    WindowHandle window = helper.Create("right", 1100, 200, 300, 200);
    ASSERT_NE(window, 0u);

    WhenPickersShown(2, [&](std::vector<WindowPickerDialog*> dialogs) {
        ASSERT_EQ(dialogs.size(), 2u);
        // Sorted by left edge, because the order of the top-level widgets does not tell which
        // screen an overlay covers.
        std::map<int, WindowPickerDialog*> byLeft;
        for (WindowPickerDialog* dialog : dialogs) {
            byLeft[dialog->geometry().left()] = dialog;
            EXPECT_EQ(dialog->geometry().size(), QSize(960, 1080));
        }
        ASSERT_EQ(byLeft.count(0), 1u);
        ASSERT_EQ(byLeft.count(960), 1u);
        // The same window, placed relative to each overlay's own screen.
        EXPECT_EQ(WindowButtons(byLeft[960])[window]->geometry(), QRect(140, 200, 300, 200));
        EXPECT_EQ(WindowButtons(byLeft[0])[window]->geometry(), QRect(1100, 200, 300, 200));
        // Cancelling on one overlay must take the other down with it, as the checks after the pick
        // show.
        QTest::mousePress(CancelButton(byLeft[960]), Qt::LeftButton);
    });
    WindowHandle picked = 0;
    EXPECT_EQ(PickWindowToShare(&picked), RESULT_FAIL);
    EXPECT_TRUE(OpenPickers().empty());
    EXPECT_EQ(LivePickers(), 0u);
}

// Overlays closed from outside (not by a pick, Cancel or Esc) only hide;
// once none is left the picker ends as cancelled instead of waiting forever.
TEST_F(WindowPickerTest, ClosingEveryOverlayFromOutsideCancels)
{
    ASSERT_EQ(RunTool("xrandr --setmonitor PickL 960/254x1080/286+0+0 screen"), 0);
    ASSERT_EQ(RunTool("xrandr --setmonitor PickR 960/254x1080/286+960+0 none"), 0);
    WhenPickersShown(2, [&](std::vector<WindowPickerDialog*> dialogs) {
        dialogs[0]->close();
        EXPECT_FALSE(dialogs[0]->isVisible());
        EXPECT_TRUE(dialogs[1]->isVisible());  // the picker goes on
        EXPECT_EQ(OpenPickers().size(), 1u);
        // This was the last visible overlay, so hiding it must end the nested loop.
        dialogs[1]->close();
    });
    WindowHandle picked = 0;
    EXPECT_EQ(PickWindowToShare(&picked), RESULT_FAIL);
    // The closed overlays were merely hidden; the picker still has to delete them before it
    // returns.
    EXPECT_EQ(LivePickers(), 0u);
}

TEST_F(WindowPickerTest, NoScreenEndsAtOnceAsCancelled)
{
    // xrandr reports an error for the screen size it cannot keep, but the
    // output goes off all the same.
    RunTool("xrandr --output screen --off");
    std::vector<ScreenInfo_t> screens;
    ASSERT_EQ(PixelScrapeManager::GetDesktopScreenInfo(screens), RESULT_OK);
    // Must hold before the pick: with a screen left, an overlay would open and nothing in this
    // test would close it.
    ASSERT_TRUE(screens.empty());
    WindowHandle picked = 0;
    EXPECT_EQ(PickWindowToShare(&picked), RESULT_FAIL);
    EXPECT_EQ(picked, 0u);
    EXPECT_EQ(LivePickers(), 0u);
}

}  // namespace
