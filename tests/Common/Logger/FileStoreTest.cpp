/*
 * Exercises the rolling log file store on temporary folders: how lines are laid out, which file a
 * new store continues, when it moves to the next sequence number and which old files it deletes.
 * The tests plant files with chosen names and sizes, write lines through the store and compare the
 * folder listing or the file sizes afterwards. File names carry prefix, local date and sequence,
 * so the helpers build the same names as the store. The last tests check name parsing, name order
 * and number reading without a folder.
 */
#include "DateTime.h"
#include "DescriptorPressure.h"
#include "FileStore.h"
#include "RefHolder.h"
#include "StringToInt.h"
#include "StringUtils.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace tavrelo;
using tavrelo::test::ReadFile;
using tavrelo::test::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string Today()
{
    const DateTime now = GetLocalDateTime();
    return FormatString("%d_%02d_%02d", now.year, now.month, now.day);
}

std::string Name(const std::string& prefix, const std::string& date, int sequence)
{
    return FormatString("%s_%s_%02d.log", prefix.c_str(), date.c_str(), sequence);
}

void MakeFile(const std::string& path, size_t bytes)
{
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

RefHolder<ILogStore> MakeStore(const std::string& folder, uint64_t limit, const std::string& prefix = "zephraneClient")
{
    ILogStore* raw = nullptr;
    EXPECT_EQ(CreateFileStore(prefix, folder, limit, &raw), RESULT_OK);
    RefHolder<ILogStore> store;
    store.Attach(raw);
    return store;
}

void WriteLine(ILogStore* store, const std::string& message, uint32_t level = LOG_LEVEL_SEVERE)
{
    // The fixed 77 and 42 come back as the second and the last column of the line.
    store->Write(level, "Src/File.cpp", "tavrelo::Foo::Bar", 0, 77, 42, message);
}

}  // namespace

TEST(FileStoreTest, FirstLineOpensSequenceZeroWithTheLineFormat)
{
    TempFolder dir;
    auto store = MakeStore(dir.Path(), 10485760);
    EXPECT_TRUE(Listing(dir.Path()).empty());  // nothing opened before the first line
    WriteLine(store.Get(), "hello world");
    WriteLine(store.Get(), "odd level", 3);

    const std::string name = Name("zephraneClient", Today(), 0);
    ASSERT_EQ(Listing(dir.Path()), std::vector<std::string>{name});
    // The store is still open, so this also needs each line to be in the file once Write has
    // returned. Level 3 has no label, which leaves its column empty but keeps the tab.
    const std::string text = ReadFile(dir.Path() + "/" + name);
    const std::regex expected(
        R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}\t77\t\* Severe      \*\ttavrelo::Foo::Bar\thello world\tSrc/File\.cpp\t42\r\n)"
        R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}\t77\t\ttavrelo::Foo::Bar\todd level\tSrc/File\.cpp\t42\r\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(FileStoreTest, ContinuesTodaysSeries)
{
    TempFolder dir;
    MakeFile(dir.Path() + "/" + Name("zephraneClient", Today(), 0), 10);
    MakeFile(dir.Path() + "/" + Name("zephraneClient", Today(), 2), 10);
    {
        // Sequence 2 is the highest present and is continued; the gap at 1 is not filled. The
        // block ends the store before the file is read.
        auto store = MakeStore(dir.Path(), 100);
        WriteLine(store.Get(), "appended");
    }
    EXPECT_GT(ReadFile(dir.Path() + "/" + Name("zephraneClient", Today(), 2)).size(), 10u);

    // Over the limit already: the next sequence number is used.
    TempFolder full;
    MakeFile(full.Path() + "/" + Name("zephraneClient", Today(), 2), 101);
    {
        auto store = MakeStore(full.Path(), 100);
        WriteLine(store.Get(), "moved on");
    }
    EXPECT_EQ(ReadFile(full.Path() + "/" + Name("zephraneClient", Today(), 2)).size(), 101u);
    EXPECT_TRUE(fs::exists(full.Path() + "/" + Name("zephraneClient", Today(), 3)));
}

TEST(FileStoreTest, LimitIsTestedBeforeEachLine)
{
    TempFolder dir;
    // A file is left only once its size is already over the limit. The sizes before the three
    // lines are 0, 80 and 160, so the first two lines share file 0 and the third opens file 1.
    auto store = MakeStore(dir.Path(), 100);
    // Pad the message so that every line is exactly 80 bytes.
    const size_t overhead =
        FileStore::FormatLine(LOG_LEVEL_SEVERE, "Src/File.cpp", "tavrelo::Foo::Bar", 77, 42, "").size();
    // Guards the unsigned subtraction below, which would otherwise wrap to a huge length.
    ASSERT_LT(overhead, 80u);
    const std::string message(80 - overhead, 'm');
    for (int i = 0; i < 3; ++i) {
        WriteLine(store.Get(), message);
    }
    EXPECT_EQ(fs::file_size(dir.Path() + "/" + Name("zephraneClient", Today(), 0)), 160u);
    EXPECT_EQ(fs::file_size(dir.Path() + "/" + Name("zephraneClient", Today(), 1)), 80u);
}

TEST(FileStoreTest, KeepsTheSevenNewestFilesOfTheSeries)
{
    TempFolder dir;
    for (int i = 1; i <= 9; ++i) {
        MakeFile(dir.Path() + "/" + Name("zephraneClient", FormatString("2015_01_%02d", i), i), 5);
    }
    MakeFile(dir.Path() + "/" + Name("otherPrefix", "2014_01_01", 0), 5);
    MakeFile(dir.Path() + "/" + "notes.txt", 5);

    auto store = MakeStore(dir.Path(), 1000);
    WriteLine(store.Get(), "tenth file");

    std::vector<std::string> expected;
    // Today's file makes ten in the series, so 01 to 03 go and six old ones stay beside it. The
    // other prefix and notes.txt are neither counted nor deleted.
    for (int i = 4; i <= 9; ++i) {
        expected.push_back(Name("zephraneClient", FormatString("2015_01_%02d", i), i));
    }
    expected.push_back(Name("zephraneClient", Today(), 0));
    expected.push_back(Name("otherPrefix", "2014_01_01", 0));
    expected.push_back("notes.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(dir.Path()), expected);
}

// Rolling over with no descriptor free but the log's own: the seven newest
// are still all that stay, where each new file used to be kept.
TEST(FileStoreTest, KeepsSevenFilesWithNoOtherDescriptorFree)
{
    TempFolder dir;
    auto store = MakeStore(dir.Path(), 100);
    WriteLine(store.Get(), "the log's file is open");
    {
        tavrelo::test::DescriptorPressure pressure(0);
        ASSERT_TRUE(pressure.Applied());
        // The opening line is 79 bytes of fixed fields plus 22 of message, 101 in all and over the
        // limit, so the first pass already moves to sequence 1 and the twentieth to 20.
        for (int i = 0; i < 20; ++i) {
            WriteLine(store.Get(), std::string(150, 'x'));
        }
    }
    // The listing needs a descriptor itself, so the pressure has to end first.
    const std::vector<std::string> files = Listing(dir.Path());
    ASSERT_EQ(files.size(), FileStore::kFilesKept);
    EXPECT_EQ(files.back(), Name("zephraneClient", Today(), 20));
}

TEST(FileStoreTest, FutureDatedFilesGoOnlyWhenTheSeriesIsFull)
{
    TempFolder dir;
    const std::string future = Name("zephraneClient", "9999_01_01", 0);
    MakeFile(dir.Path() + "/" + future, 5);
    for (int i = 1; i <= 5; ++i) {
        MakeFile(dir.Path() + "/" + Name("zephraneClient", FormatString("2015_01_%02d", i), 0), 5);
    }
    auto store = MakeStore(dir.Path(), 10);
    WriteLine(store.Get(), "seven files now");
    EXPECT_TRUE(fs::exists(dir.Path() + "/" + future));
    WriteLine(store.Get(), "eighth file");  // first file is over 10 bytes: rotate
    EXPECT_FALSE(fs::exists(dir.Path() + "/" + future));
    // Five old files, the future one and today's two make eight; 2015_01_01 and the future file
    // go, which leaves six.
    EXPECT_EQ(Listing(dir.Path()).size(), 6u);  // one deleted as the oldest, one as future
}

TEST(FileStoreTest, FolderSeparator)
{
    FileStore plain("p", "/tmp/logs", 10);
    EXPECT_EQ(plain.GetFolder(), "/tmp/logs/");
    FileStore slash("p", "/tmp/logs/", 10);
    EXPECT_EQ(slash.GetFolder(), "/tmp/logs/");
    // Either kind of slash counts as an ending separator; otherwise "/" is added, even to an empty
    // folder name.
    FileStore back("p", "C:\\logs\\", 10);
    EXPECT_EQ(back.GetFolder(), "C:\\logs\\");
    FileStore empty("p", "", 10);
    EXPECT_EQ(empty.GetFolder(), "/");
}

TEST(FileStoreTest, MissingFolderDropsLinesAndAdvancesFiveNumbers)
{
    TempFolder dir;
    FileStore* store = new FileStore("p", dir.Path() + "/missing/folder", 100);
    WriteLine(store, "lost");
    // A line that finds no file to open uses up five sequence numbers before it is dropped, and
    // the next line goes on from there: 0, 5, 10.
    EXPECT_EQ(store->GetSequence(), 5);
    WriteLine(store, "lost again");
    EXPECT_EQ(store->GetSequence(), 10);
    EXPECT_FALSE(fs::exists(dir.Path() + "/missing"));
    store->Release();
}

TEST(FileStoreTest, ParseFileName)
{
    struct Case {
        const char* name;
        const char* prefix;
        const char* date;
        int32_t sequence;
    };
    // Date and sequence are taken from the right, so a prefix may hold underscores itself.
    const Case cases[] = {
        {"zephraneClient_2016_12_02_03.log", "zephraneClient", "2016_12_02", 3},
        {"my_app_2016_12_02_11.log", "my_app", "2016_12_02", 11},
        {"a_b_c.log", "", "", 0},
        {"_2016_12_02_07.log", "", "2016_12_02", 7},
        {"", "", "", 0},
    };
    for (const Case& c : cases) {
        // Start values that no case expects show that all three outputs are set even when the name
        // cannot be parsed.
        std::string prefix = "x";
        std::string date = "x";
        int32_t sequence = -1;
        FileStore::ParseFileName(c.name, prefix, date, sequence);
        EXPECT_EQ(prefix, c.prefix) << c.name;
        EXPECT_EQ(date, c.date) << c.name;
        EXPECT_EQ(sequence, c.sequence) << c.name;
    }
}

TEST(FileStoreTest, CompareNameOrdersBySeriesDateAndSequence)
{
    auto entry = [](const char* name) {
        FileEntry e;
        e.name = name;
        return e;
    };
    const char* sorted[] = {
        "junk.log",  // unparsable names sort first
        "a_2016_12_02_09.log",
        "a_2016_12_02_10.log",
        "a_2016_12_03_00.log",
        "b_2015_01_01_00.log",
    };
    // Each neighbouring pair is tried both ways, since sorting needs a strict order. The prefix
    // counts before the date: b of 2015 follows a of 2016.
    for (size_t i = 0; i + 1 < std::size(sorted); ++i) {
        EXPECT_TRUE(FileStore::FileCompareName(entry(sorted[i]), entry(sorted[i + 1]))) << sorted[i];
        EXPECT_FALSE(FileStore::FileCompareName(entry(sorted[i + 1]), entry(sorted[i])));
    }
}

TEST(FileStoreTest, StringToInt)
{
    // Reading stops at the first character that is not a digit, and no digits give 0. Values
    // beyond 32 bits wrap: 4294967296 is 2 to the power of 32 and gives 0, 4294967295 gives -1.
    const std::pair<const char*, int32_t> cases[] = {
        {"42abc", 42}, {" 7", 7},     {"-5", -5},         {"+9", 9},         {"abc", 0},
        {"", 0},       {"03.log", 3}, {"4294967295", -1}, {"4294967296", 0}, {"2147483647", 2147483647},
        {"- 5", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringToInt(c.first), c.second) << '"' << c.first << '"';
    }
}
