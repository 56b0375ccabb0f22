#include "SingleInstancePath.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>

using tavrelo::platform::GetSingleInstanceSocketPath;

namespace {

TEST(SingleInstancePathTest, LivesInTheUsersRuntimeFolder)
{
    tavrelo::test::TempFolder runtime("tavrelo-runtime-");
    ASSERT_FALSE(runtime.Path().empty());
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    EXPECT_EQ(GetSingleInstanceSocketPath("CHANNEL"), runtime.Path("CHANNEL"));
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
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
