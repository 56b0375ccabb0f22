// The window commands on helper windows of another process in a private X
// server, checked with xdotool and xprop.
#include "CaptureTestHelper.h"
#include "RemoteControlFixture.h"

#include <cstdio>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

// The handle in the form the command line tools take: 4194305 becomes "0x400001". A 64-bit value
// needs at most 18 characters and the terminator, so the 32 bytes cannot cut it short.
std::string Hex(WindowHandle window)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%lx", window);
    return text;
}

// "x,y wxh" as xdotool reports the window's client area.
std::string Geometry(WindowHandle window)
{
    // awk keeps the second word of the Position and Geometry lines, which drops the screen number
    // behind the position, and prints no newline, so the result can be compared whole: "400,300
    // 500x350".
    return RunCommand("xdotool getwindowgeometry " + Hex(window) +
                      " | awk '/Position/ {p=$2} /Geometry/ {g=$2} END {printf \"%s %s\", p, g}'");
}

// xprop repeats the property's name before its value, so callers search the text for something the
// name alone does not contain.
std::string Property(WindowHandle window, const std::string& name)
{
    return RunCommand("xprop -id " + Hex(window) + " " + name);
}

// The label is part of the search, so output without a map state is false for every state: a
// window that is gone does not pass for an unmapped one.
bool MapStateIs(WindowHandle window, const std::string& state)
{
    return RunCommand("xwininfo -id " + Hex(window)).find("Map State: " + state) != std::string::npos;
}

class RemoteControlWindowTest : public RemoteControlFixture {
protected:
    // The four numbers in `where` are split at spaces and sent as text, in the order x, y, w, h:
    // "400 300 500 350" asks for a 500x350 window at 400,300.
    std::string Place(uint32_t pid, const std::string& where)
    {
        std::istringstream values(where);
        std::string x, y, w, h;
        values >> x >> y >> w >> h;
        return Json("/rc/ProcessSetWindowPos",
                    {"processId: " + std::to_string(pid), "x: " + x, "y: " + y, "w: " + w, "h: " + h});
    }
    std::string Show(uint32_t pid, const std::string& cmd)
    {
        return Json("/rc/ProcessShowWindow", {"ProcessID: " + std::to_string(pid), "cmd: " + cmd});
    }

    // Both replies are also given when no window was found to act on, so the tests look at the
    // window itself as well.
    const std::string placed = "{\"function\":\"ProcessSetWindowPos\",\"result\":\"success\"}";
    const std::string shown = "{\"function\":\"ProcessShowWindow\",\"result\":\"success\"}";
};

TEST_F(RemoteControlWindowTest, TheMainWindowIsPlacedOnTopNotTheDialogItOwns)
{
    CaptureTestHelper helper;
    const WindowHandle main = helper.Create("main", 100, 100, 300, 200, "3366cc");
    const WindowHandle dialog = helper.Create("dialog", 150, 150, 200, 100, "cc6633");
    helper.Ok("owner dialog main");
    helper.Ok("type dialog dialog");
    // Raised last, the dialog lies above its owner, so a choice by stacking order alone would move
    // the wrong window.
    helper.Ok("raise dialog");

    EXPECT_EQ(placed, Place(helper.Pid(), "400 300 500 350"));
    // Polled, because the change may reach the window only after the request is answered.
    EXPECT_TRUE(WaitUntil([&] { return Geometry(main) == "400,300 500x350"; }, 20000)) << Geometry(main);
    EXPECT_NE(std::string::npos, Property(main, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"));
    EXPECT_EQ("150,150 200x100", Geometry(dialog));
}

TEST_F(RemoteControlWindowTest, APopUpWhoseOwnerIsHiddenIsTheProcesssWindow)
{
    CaptureTestHelper helper;
    helper.Create("owner", 50, 50, 100, 100, "336633");
    const WindowHandle popUp = helper.Create("popup", 200, 200, 120, 80, "663366");
    helper.Ok("owner popup owner");
    helper.Ok("type popup utility");
    // With its owner hidden, the pop-up is the one window of the process left to choose, although
    // it is owned like the dialog in the test above.
    helper.Ok("hide owner");

    EXPECT_EQ(placed, Place(helper.Pid(), "10 20 130 90"));
    EXPECT_TRUE(WaitUntil([&] { return Geometry(popUp) == "10,20 130x90"; }, 20000)) << Geometry(popUp);
}

TEST_F(RemoteControlWindowTest, WindowsThatAreNoApplicationWindowAreLeftAlone)
{
    CaptureTestHelper helper;
    const WindowHandle panel = helper.Create("panel", 30, 40, 200, 60, "999999");
    helper.Ok("type panel dock");
    EXPECT_EQ(placed, Place(helper.Pid(), "500 500 300 300"));
    EXPECT_EQ(shown, Show(helper.Pid(), "MINIMIZE"));
    // A process without any window, and a process id of none.
    EXPECT_EQ(placed, Place(static_cast<uint32_t>(getpid()), "500 500 300 300"));
    EXPECT_EQ(placed, Place(0, "500 500 300 300"));
    // An unwanted change has no event to wait for; the pause gives one time to show before the
    // panel is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ("30,40 200x60", Geometry(panel));
    EXPECT_TRUE(MapStateIs(panel, "IsViewable"));
}

// One window goes through all the commands, each step starting from the state the one before left.
// HIDE has to stay last, since no later command reaches the window.
TEST_F(RemoteControlWindowTest, ShowCommandsMinimiseRestoreMaximiseAndHide)
{
    CaptureTestHelper helper;
    const WindowHandle window = helper.Create("w", 100, 100, 200, 150, "cccc33");
    const uint32_t pid = helper.Pid();

    // Values keep their case: "hide" is no command and shows the window.
    EXPECT_EQ(shown, Show(pid, "hide"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(MapStateIs(window, "IsViewable"));

    EXPECT_EQ(shown, Show(pid, "MINIMIZE"));
    // Unmapping alone would look the same as HIDE; WM_STATE tells a minimised window from a
    // withdrawn one.
    EXPECT_TRUE(WaitUntil([&] { return Property(window, "WM_STATE").find("Iconic") != std::string::npos; }, 20000));
    EXPECT_EQ(shown, Show(pid, "RESTORE"));
    EXPECT_TRUE(WaitUntil([&] { return MapStateIs(window, "IsViewable"); }, 20000));
    EXPECT_NE(std::string::npos, Property(window, "WM_STATE").find("Normal"));

    EXPECT_EQ(shown, Show(pid, "MAXIMIZE"));
    // Height and width are maximised by separate atoms, so both must be there.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string state = Property(window, "_NET_WM_STATE");
            return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
                   state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
        },
        20000));
    EXPECT_EQ(shown, Show(pid, "RESTORE"));
    // The shorter word matches neither atom only when both are gone.
    EXPECT_TRUE(
        WaitUntil([&] { return Property(window, "_NET_WM_STATE").find("MAXIMIZED") == std::string::npos; }, 20000));

    EXPECT_EQ(shown, Show(pid, "HIDE"));
    EXPECT_TRUE(WaitUntil([&] { return MapStateIs(window, "IsUnMapped"); }, 20000));
    // Hidden, it is no longer the process's window: nothing shows it again.
    EXPECT_EQ(shown, Show(pid, "SHOW"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(MapStateIs(window, "IsUnMapped"));
}

TEST_F(RemoteControlWindowTest, ShareWindowPostsTheProcesssWindow)
{
    CaptureTestHelper helper;
    const WindowHandle window = helper.Create("shared", 100, 100, 200, 150, "33cccc");
    RecordingSession::Config config;
    config.connected = true;
    session.Configure(config);
    EXPECT_EQ(
        "{\"function\":\"ShareWindow\",\"mediaId\":\"11111111-2222-3333-4444-555566667777\",\"result\":"
        "\"success\"}",
        Json("/rc/ShareWindow", {"processId: " + std::to_string(helper.Pid())}));
    // The window is recorded in decimal, not as Hex() writes it. Taking the calls also empties the
    // record, which the last check of this test relies on.
    EXPECT_EQ(std::vector<std::string>{"PublishWindow " + std::to_string(window)}, session.TakeCalls());

    // No window, or no session: nothing is posted.
    EXPECT_EQ(
        "{\"function\":\"ShareWindow\",\"mediaId\":\"00000000-0000-0000-0000-000000000000\",\"result\":"
        "\"failure\"}",
        Json("/rc/ShareWindow", {"processId: " + std::to_string(getpid())}));
    // The helper's window still exists, so this failure comes from the missing session alone.
    session.Configure(RecordingSession::Config());
    EXPECT_EQ(
        "{\"function\":\"ShareWindow\",\"mediaId\":\"00000000-0000-0000-0000-000000000000\",\"result\":"
        "\"failure\"}",
        Json("/rc/ShareWindow", {"processId: " + std::to_string(helper.Pid())}));
    EXPECT_TRUE(session.TakeCalls().empty());
}

}  // namespace
