/*
 * These tests set the environment variables that GetSingleInstanceSocketPath reads and check the
 * path it returns. The first gives it a temporary runtime folder and compares whole paths; the
 * second takes that folder away and inspects the one chosen instead.
 */
#include "SingleInstancePath.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>

using tavrelo::platform::GetSingleInstanceSocketPath;

namespace {

// One channel per login session: by its session id, else by its X display.
TEST(SingleInstancePathTest, OnePerLoginSessionInTheUsersRuntimeFolder)
{
    tavrelo::test::TempFolder runtime("tavrelo-runtime-");
    ASSERT_FALSE(runtime.Path().empty());
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const struct {
        const char* session;
        const char* display;
        std::string path;
    } cases[] = {
        {"4", ":0", runtime.Path("CHANNEL.session-4")},
        {"c2", ":0", runtime.Path("CHANNEL.session-c2")},
        {nullptr, ":0", runtime.Path("CHANNEL.display-_0")},
        {nullptr, "host/x:1.0", runtime.Path("CHANNEL.display-host_x_1.0")},
        {nullptr, nullptr, runtime.Path("CHANNEL")},
    };
    // Both variables are set or cleared on each pass, so no value is left from the row before. A
    // session id wins over a display; without one, "host/x:1.0" becomes "host_x_1.0", slash and
    // colon replaced and the dot kept.
    for (const auto& c : cases) {
        c.session != nullptr ? setenv("XDG_SESSION_ID", c.session, 1) : unsetenv("XDG_SESSION_ID");
        c.display != nullptr ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        EXPECT_EQ(GetSingleInstanceSocketPath("CHANNEL"), c.path);
    }
}

TEST(SingleInstancePathTest, WithoutARuntimeFolderAPrivateOneOfTheUsers)
{
    unsetenv("XDG_RUNTIME_DIR");
    const std::string path = GetSingleInstanceSocketPath("CHANNEL");
    ASSERT_FALSE(path.empty());
    const std::string folder = path.substr(0, path.rfind('/'));
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_uid, geteuid());
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
