/*
 * Checks path building, folder creation, deletion, file identity and directory listing against the
 * real file system. Files are made below a TempFolder, and cases that change the environment hold
 * EnvGuard objects so that later ones see the old values. Listings arrive through the IFileEntry
 * callbacks; Collector gathers them as full paths and sorts them, because the order in which a
 * folder is read is not fixed.
 */
#include "Directory.h"
#include "FileHelpers.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tavrelo;
using tavrelo::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Asks the password database for the effective user rather than reading USER, which may be unset
// or differ. A user without an entry gives an empty string.
std::string UserName()
{
    const struct passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

void Touch(const std::string& path)
{
    // The temporary stream closes at the end of the statement, so the data is in the file when
    // Touch returns.
    std::ofstream(path) << "data";
}

// Saves an environment variable and puts it back at the end of the scope.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : m_name(name)
    {
        // The value is copied because a later setenv may invalidate the pointer from getenv. m_had
        // tells an unset variable from one set to an empty text, so the destructor can restore
        // either.
        if (const char* value = std::getenv(name)) {
            m_had = true;
            m_value = value;
        }
    }
    ~EnvGuard()
    {
        if (m_had) {
            setenv(m_name, m_value.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* m_name;
    bool m_had = false;
    std::string m_value;
};

struct Collector : IFileEntry {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    // The reported folder ends in a separator, so joining it with the name gives the full path.
    void OnFile(const FileEntry& e) override { files.push_back(e.folder + e.name); }
    void OnDirectory(const DirectoryEntry& e) override { folders.push_back(e.folder + e.name); }
    void Sort()
    {
        std::sort(files.begin(), files.end());
        std::sort(folders.begin(), folders.end());
    }
};

}  // namespace

TEST(FileHelpersTest, DataFolderPaths)
{
    // Must come before the setenv below, since it records the value to put back.
    EnvGuard keep("VANTORRA_DATA_ROOT");
    TempFolder root;
    setenv("VANTORRA_DATA_ROOT", root.Path().c_str(), 1);

    // With all three parts empty the path falls back to Tavrelo below the root, and the fourth
    // argument asks for the folder to be made.
    EXPECT_EQ(BuildDataFolderPath("", "", "", true, false), root.Path() + "/Tavrelo");
    EXPECT_TRUE(fs::is_directory(root.Path() + "/Tavrelo"));

    // The last argument inserts the user name after the first part, so the order is Fenwrick,
    // user, Zephrane, sub-path.
    const std::string logs = BuildDataFolderPath("Fenwrick", "Zephrane", "Client/Logs", true, true);
    EXPECT_EQ(logs, root.Path() + "/Fenwrick/" + UserName() + "/Zephrane/Client/Logs");
    EXPECT_TRUE(fs::is_directory(logs));

    // Empty parts add nothing; '\' becomes '/'; without create nothing is made.
    EXPECT_EQ(BuildDataFolderPath("A\\B", "", "", false, false), root.Path() + "/A/B");
    EXPECT_EQ(BuildDataFolderPath("A", "", "Sub\\Dir", false, false), root.Path() + "/A/Sub/Dir");
    EXPECT_FALSE(fs::exists(root.Path() + "/A"));
}

TEST(FileHelpersTest, DataRootFallsBackToXdgThenHome)
{
    EnvGuard keepRoot("VANTORRA_DATA_ROOT");
    EnvGuard keepXdg("XDG_DATA_HOME");
    EnvGuard keepHome("HOME");
    unsetenv("VANTORRA_DATA_ROOT");
    // The folder need not exist, as these calls only build the path and create nothing.
    setenv("XDG_DATA_HOME", "/srv/xdg-data", 1);
    EXPECT_EQ(BuildDataFolderPath("", "", "", false, false), "/srv/xdg-data/Tavrelo");
    // The XDG rules accept absolute paths only, so this value is passed over and .local/share
    // below HOME is used.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(BuildDataFolderPath("", "", "", false, false), "/home/someone/.local/share/Tavrelo");
}

TEST(FileHelpersTest, CreateTestAndDelete)
{
    TempFolder dir;
    // The doubled slash must count as a single separator; the check below finds the same folder
    // under the plain spelling.
    const std::string nested = dir.Path() + "/a/b//c";
    EXPECT_TRUE(MakeDirectories(nested));
    EXPECT_TRUE(DirectoryExists(dir.Path() + "/a/b/c"));
    EXPECT_TRUE(MakeDirectories(nested));  // exists already

    const std::string file = dir.Path() + "/a/file.txt";
    Touch(file);
    EXPECT_FALSE(MakeDirectories(file + "/below"));  // a file is in the way
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(dir.Path() + "/a"));  // folders count
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(dir.Path() + "/missing"));

    EXPECT_FALSE(DeleteFileAtPath(dir.Path() + "/a/b"));  // never a folder
    EXPECT_TRUE(DeleteFileAtPath(file));
    EXPECT_FALSE(DeleteFileAtPath(file));  // gone
    // The file is made again to be deleted through an entry, whose folder ends in a slash just as
    // a listing reports it.
    Touch(file);
    FileEntry entry;
    entry.folder = dir.Path() + "/a/";
    entry.name = "file.txt";
    EXPECT_TRUE(DeleteFileEntry(entry));
    EXPECT_FALSE(FileExists(file));
}

TEST(FileHelpersTest, IsSameFile)
{
    TempFolder dir;
    const std::string a = dir.Path() + "/a.bin";
    const std::string b = dir.Path() + "/b.bin";
    Touch(a);
    Touch(b);
    // A hard link shares the inode of a.bin and a symbolic link resolves to it, so comparing path
    // texts would miss both.
    fs::create_hard_link(a, dir.Path() + "/hard.bin");
    fs::create_symlink(a, dir.Path() + "/soft.bin");
    // This folder must exist, or the path through sub/.. would not resolve.
    fs::create_directory(dir.Path() + "/sub");
    EXPECT_TRUE(IsSameFile(a, a));
    EXPECT_TRUE(IsSameFile(a, dir.Path() + "/sub/../a.bin"));
    EXPECT_TRUE(IsSameFile(a, dir.Path() + "/hard.bin"));
    EXPECT_TRUE(IsSameFile(dir.Path() + "/soft.bin", a));
    EXPECT_FALSE(IsSameFile(a, b));
    EXPECT_FALSE(IsSameFile(a, dir.Path() + "/missing"));
    EXPECT_FALSE(IsSameFile("", a));
}

TEST(FileHelpersTest, DirectoryListing)
{
    TempFolder dir;
    Touch(dir.Path() + "/one.log");
    Touch(dir.Path() + "/TWO.LOG");
    Touch(dir.Path() + "/three.txt");
    // Has the letters of the suffix but no dot, so the .log filter must leave it out.
    Touch(dir.Path() + "/log");
    fs::create_directory(dir.Path() + "/Sub");
    Touch(dir.Path() + "/Sub/inner.log");

    Collector logs;
    Directory(&logs, "", ".log").Enumerate(dir.Path(), "/", false);
    logs.Sort();
    // The case of the file name is ignored, so TWO.LOG matches .log. It comes first because
    // capitals sort before small letters in byte order.
    EXPECT_EQ(logs.files, (std::vector<std::string>{dir.Path() + "/TWO.LOG", dir.Path() + "/one.log"}));
    EXPECT_EQ(logs.folders, std::vector<std::string>{dir.Path() + "/Sub"});  // even without recursing

    Collector upper;
    Directory(&upper, "", ".LOG").Enumerate(dir.Path(), "/", false);
    EXPECT_TRUE(upper.files.empty());  // only a lower-case suffix can match

    // Links back to the folder being listed, so a walk that followed it would enter the same
    // folders again and again.
    fs::create_directory_symlink(dir.Path(), dir.Path() + "/Sub/loop");
    Collector all;
    Directory(&all, "", "").Enumerate(dir.Path(), "/", true);  // the loop is not followed
    all.Sort();
    EXPECT_EQ(std::count(all.files.begin(), all.files.end(), dir.Path() + "/Sub/inner.log"), 1);
    // No reported path may contain a name that starts with a dot, which covers the . and ..
    // entries of each folder.
    for (const std::string& f : all.files) {
        EXPECT_EQ(f.find("/."), std::string::npos) << f;
    }

    // The name filter selects by the listed sub-path, not the file name.
    Collector filtered;
    // SUB matches the folder Sub whatever the case, so one.log and TWO.LOG in the top folder drop
    // out although their suffix fits.
    Directory(&filtered, "SUB", ".log").Enumerate(dir.Path(), "/", true);
    EXPECT_EQ(filtered.files, std::vector<std::string>{dir.Path() + "/Sub/inner.log"});

    Collector none;
    Directory(&none, "", "").Enumerate(dir.Path() + "/missing", "/", false);
    EXPECT_TRUE(none.files.empty());
    Directory(nullptr, "", "").Enumerate(dir.Path(), "/", true);  // no receiver: no crash
}

TEST(FileHelpersTest, ListingReportsSizeAndTime)
{
    TempFolder dir;
    std::ofstream(dir.Path() + "/f.log") << std::string(1234, 'x');
    // Keeps just the latest entry, which is enough because the folder holds a single file.
    struct One : IFileEntry {
        FileEntry entry;
        void OnFile(const FileEntry& e) override { entry = e; }
        void OnDirectory(const DirectoryEntry&) override {}
    } one;
    Directory(&one, "", ".log").Enumerate(dir.Path(), "/", false);
    EXPECT_EQ(one.entry.name, "f.log");
    EXPECT_EQ(one.entry.size, 1234u);
    // Entry times are milliseconds since the epoch. Now is cut to whole seconds and so can be 999
    // ms too low, which the margin of 60000 ms easily covers.
    const int64_t now = static_cast<int64_t>(time(nullptr)) * 1000;
    EXPECT_LE(std::llabs(one.entry.lastWriteTime - now), 60000);
}
