/*
 * Exercises the launch-on-startup switch through the desktop entry file it reads and writes. The
 * fixture points XDG_CONFIG_HOME at a fresh temporary folder, so the tests neither see nor change
 * the user's own autostart entries. Tests either go through LaunchOnStartup or plant an entry by
 * hand, then check the reported state and the file on disk.
 */
#include "AutostartEntry.h"
#include "LaunchOnStartup.h"
#include "PlatformProcess.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tavrelo;
using tavrelo::test::ReadFile;
using tavrelo::test::TempFolder;
namespace fs = std::filesystem;

namespace {

class LaunchOnStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        m_entry = m_config.Path() + "/autostart/Zephrane.desktop";
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // The program goes into the Exec line as given, so a path with spaces must be quoted by the
    // caller. The trailing arguments check that they are not taken for part of the path.
    void WriteEntryFor(const std::string& program)
    {
        fs::create_directories(m_config.Path() + "/autostart");
        std::ofstream(m_entry) << "[Desktop Entry]\nType=Application\nName=Zephrane\nExec=" << program
                               << " --flag %u\n";
    }

    bool Enabled()
    {
        // Starts as true, so a false result has to come from the call itself.
        bool enabled = true;
        EXPECT_EQ(LaunchOnStartup::GetLaunchOnStartup(&enabled), RESULT_OK);
        return enabled;
    }

    // Built before SetUp and destroyed after TearDown, so the folder exists for as long as the
    // variable names it.
    TempFolder m_config;
    std::string m_entry;
};

// Switching off what was never on succeeds and leaves no trace, not even the autostart folder.
TEST_F(LaunchOnStartupTest, NoEntry)
{
    EXPECT_EQ(LaunchOnStartup::GetEntryPath(), m_entry);
    EXPECT_FALSE(Enabled());
    EXPECT_EQ(LaunchOnStartup::SetLaunchOnStartup(false), RESULT_OK);
    EXPECT_FALSE(fs::exists(m_config.Path() + "/autostart"));
}

TEST_F(LaunchOnStartupTest, EnableWritesAnEntryForThisProgram)
{
    EXPECT_EQ(LaunchOnStartup::SetLaunchOnStartup(true), RESULT_OK);  // folder made on demand
    EXPECT_TRUE(Enabled());
    EXPECT_EQ(LaunchOnStartup::SetLaunchOnStartup(true), RESULT_OK);  // rewritten
    const std::string text = ReadFile(m_entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Name=Zephrane\n"), std::string::npos);
    EXPECT_NE(text.find("Comment=Zephrane\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"" + platform::GetExecutablePath() + "\"\n"), std::string::npos) << text;
    // The validator is optional: command -v gives 0 only where it is installed, and elsewhere this
    // check is skipped.
    if (std::system("command -v desktop-file-validate > /dev/null") == 0) {
        EXPECT_EQ(std::system(("desktop-file-validate '" + m_entry + "'").c_str()), 0);
    }

    EXPECT_EQ(LaunchOnStartup::SetLaunchOnStartup(false), RESULT_OK);
    EXPECT_FALSE(fs::exists(m_entry));
    EXPECT_FALSE(Enabled());
}

// An entry under the right name is not enough; its Exec target must be this program. Enabling then
// replaces the foreign entry.
TEST_F(LaunchOnStartupTest, EntryForAnotherProgramIsOffUntilEnabled)
{
    WriteEntryFor("/bin/sleep");
    EXPECT_FALSE(Enabled());
    EXPECT_EQ(LaunchOnStartup::SetLaunchOnStartup(true), RESULT_OK);
    EXPECT_TRUE(Enabled());
}

TEST_F(LaunchOnStartupTest, AnotherPathToThisProgramCounts)
{
    // The link differs from the executable's path as text but leads to the same file, so comparing
    // the strings alone would fail. The spaces in its name also make the quoting necessary.
    const std::string link = m_config.Path() + "/link to me";
    fs::create_symlink(platform::GetExecutablePath(), link);
    WriteEntryFor(platform::QuoteExecProgram(link));
    EXPECT_TRUE(Enabled());
    WriteEntryFor(platform::GetExecutablePath());  // unquoted, with arguments after it
    EXPECT_TRUE(Enabled());
}

TEST_F(LaunchOnStartupTest, ProgramPathsSurviveQuoting)
{
    const std::string paths[] = {
        "/opt/plain/app",
        "/opt/with space/app",
        "/opt/odd \"quote\" `tick` $dollar \\back 100%/app",
    };
    // Made here because this test calls WriteAutostartEntry directly and not SetLaunchOnStartup,
    // which makes the folder on demand.
    fs::create_directories(m_config.Path() + "/autostart");
    for (const std::string& path : paths) {
        ASSERT_TRUE(platform::WriteAutostartEntry(m_entry, path, "Zephrane"));
        std::string target;
        ASSERT_TRUE(platform::ReadAutostartTarget(m_entry, target));
        // Whatever escaping is used for quotes, backticks, dollars, backslashes and percent signs,
        // reading must undo it exactly.
        EXPECT_EQ(target, path);
    }
}

}  // namespace
