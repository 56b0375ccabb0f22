/*
 * Drives a file enumerator against a simulated display and checks which batches and end notices
 * reach a listener. Replies to requests and raw pushes both come back as callbacks, which the
 * listener flattens into text lines in arrival order. A test waits until enough lines starting
 * with "done" have come in and then compares the whole list. The lines are shared between the
 * callbacks and the test, so one mutex guards them. Raw pushes need the callback connection id
 * that the fixture stores at the end of its setup.
 */
#include "FileEnumeratorImpl.h"
#include "IFileEnumerator.h"
#include "MediaTestSupport.h"
#include "SimFileEnumerator.h"

#include <gtest/gtest.h>

using namespace mediatest;
using tavrelo::sim::SIM_IID_FILE_ENUMERATOR;
using tavrelo::sim::SimFolder;

namespace {

// Each batch and the end as one line.
class Listing : public IFileEnumerator::INotify {
public:
    void OnReceiveFileData(const std::string& directory,
                           const std::vector<IFileEnumerator::FileInfoStruct>& files) override
    {
        // An empty batch still leaves a line, ending at the colon, so the tests can tell it from a
        // callback that never came.
        std::string line = "files " + directory + ":";
        for (const auto& f : files) {
            line += " " + f.name + "=" + f.path + "," + std::to_string(f.modified) + "," + std::to_string(f.size);
        }
        Add(line);
    }
    void OnReceiveDirectoryData(const std::string& directory,
                                const std::vector<IFileEnumerator::DirectoryInfoStruct>& directories) override
    {
        std::string line = "dirs " + directory + ":";
        for (const auto& d : directories) {
            line += " " + d.name + "=" + d.path;
        }
        Add(line);
    }
    void OnDataDone(const std::string& text) override { Add("done " + text); }

    // The count is a running total over the listener's life, not the number of new ends, so
    // successive waits in one test pass 1, 2, 3. Returns false after ten seconds without enough of
    // them.
    bool WaitForDone(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::count_if(m_lines.begin(), m_lines.end(), [](const std::string& l) {
                       // Batch lines start with "files" or "dirs", so no directory or file name
                       // can be mistaken for an end.
                       return l.compare(0, 4, "done") == 0;
                   }) >= static_cast<std::ptrdiff_t>(count);
        });
    }
    // Returns a copy made under the lock, so a callback arriving later cannot change what the test
    // compares.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }

private:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

class FileEnumeratorTest : public MediaTest {
protected:
    // A failed ASSERT here only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    void SetUpEnumerator()
    {
        ASSERT_NO_FATAL_FAILURE(StartDisplay());
        ASSERT_EQ(FileEnumerator::CreateInstance(enumerator.out(), connection.get()), RESULT_OK);
        ASSERT_EQ(enumerator->Initialize(), RESULT_OK);
        ASSERT_EQ(enumerator->AddNotify(&listing), RESULT_OK);
        // With no callback connection, at() throws instead of handing the tests a bad id.
        callbacks = sim->ClientCallbackConnections().at(0);
    }
    void TearDown() override
    {
        // The enumerator is still null if setup failed before creating it. The result of
        // RemoveNotify is ignored because a test may have removed the listener already.
        if (enumerator.get() != nullptr) {
            enumerator->RemoveNotify(&listing);
        }
        enumerator.reset();
        MediaTest::TearDown();
    }

    Ref<IFileEnumerator> enumerator;
    // Declared after the enumerator and so destroyed before it, which is why TearDown unregisters
    // it and drops the enumerator first.
    Listing listing;
    UUID callbacks;
};

TEST_F(FileEnumeratorTest, TheListingArrivesInBatchesAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(SetUpEnumerator());
    SimFolder top;
    // Three files come back as a batch of two and a batch of one, followed by a single end.
    top.files = {{"a.mp4", "/pub/a.mp4", 1480000000000ull, 1024},
                 {"b.mov", "/pub/b.mov", 1480000000001ull, 2048},
                 {"c.mkv", "/pub/c.mkv", 1480000000002ull, 4096}};
    top.directories = {{"Lobby", "/pub/Lobby"}};
    sim->FileEnumerator().SetFolder("", top);
    sim->FileEnumerator().SetDoneText("end");
    ASSERT_EQ(enumerator->ListFiles(""), RESULT_OK);
    // Waiting for each end before the next request keeps the order of the recorded lines fixed.
    ASSERT_TRUE(listing.WaitForDone(1));
    ASSERT_EQ(enumerator->ListDirectories(""), RESULT_OK);
    ASSERT_TRUE(listing.WaitForDone(2));
    // Unknown folders end at once.
    ASSERT_EQ(enumerator->ListFiles("/nowhere"), RESULT_OK);
    ASSERT_TRUE(listing.WaitForDone(3));
    EXPECT_EQ(listing.Lines(), (std::vector<std::string>{
                                   "files : a.mp4=/pub/a.mp4,1480000000000,1024 b.mov=/pub/b.mov,1480000000001,2048",
                                   "files : c.mkv=/pub/c.mkv,1480000000002,4096",
                                   "done end",
                                   "dirs : Lobby=/pub/Lobby",
                                   "done end",
                                   "done end",
                               }));
    const auto files = Requests(0, SIM_IID_FILE_ENUMERATOR);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(Hex(files[0]), Hex(Wire().Id(userId).U32(0).Bytes()));
    EXPECT_EQ(Hex(files[1]), Hex(Wire().Id(userId).Str("/nowhere").Bytes()));
    EXPECT_EQ(Requests(1, SIM_IID_FILE_ENUMERATOR), std::vector<std::string>{Wire().Id(userId).Str("").Bytes()});
}

TEST_F(FileEnumeratorTest, OddBatchesDeliverWhatArrived)
{
    ASSERT_NO_FATAL_FAILURE(SetUpEnumerator());
    auto& display = sim->FileEnumerator();
    // One whole file entry: name, path, modified 1 and size 2, recorded as "x.mp4=/x.mp4,1,2".
    const std::string file = Wire().Str("x.mp4").Str("/x.mp4").U64(1).U64(2).Bytes();
    EXPECT_EQ(display.PushRaw(callbacks, 0, Wire().Str("/d").U32(0).Bytes()), RESULT_OK);
    // A count far beyond the entries that came, and an entry cut in half.
    EXPECT_EQ(display.PushRaw(callbacks, 0, Wire().Str("/d").U32(0xFFFFFFFFu).Raw(file).Bytes()), RESULT_OK);
    // Two entries are announced, but the second stops after nine bytes, so only the first is
    // delivered.
    EXPECT_EQ(display.PushRaw(callbacks, 0, Wire().Str("/d").U32(2).Raw(file).Raw(file.substr(0, 9)).Bytes()),
              RESULT_OK);
    // The only entry has a name but no path. It is dropped, yet the batch is still reported, as an
    // empty one.
    EXPECT_EQ(display.PushRaw(callbacks, 1, Wire().Str("/d").U32(3).Str("Sub").Bytes()), RESULT_OK);
    // Method 5 matches no callback: it is answered with RESULT_OK and leaves no line.
    EXPECT_EQ(display.PushRaw(callbacks, 5, Wire().Str("ignored").Bytes()), RESULT_OK);
    EXPECT_EQ(display.PushRaw(callbacks, 2, std::string()), RESULT_OK);
    ASSERT_TRUE(listing.WaitForDone(1));
    EXPECT_EQ(listing.Lines(), (std::vector<std::string>{
                                   "files /d:",
                                   "files /d: x.mp4=/x.mp4,1,2",
                                   "files /d: x.mp4=/x.mp4,1,2",
                                   "dirs /d:",
                                   "done ",
                               }));
}

// A listing hands on a bounded number of entries however many the display
// announces and sends, across its batches; the next listing starts afresh.
TEST_F(FileEnumeratorTest, AListingIsCutAtItsEntryLimit)
{
    ASSERT_NO_FATAL_FAILURE(SetUpEnumerator());
    auto& display = sim->FileEnumerator();
    const uint32_t limit = FileEnumeratorImpl::kMaxListingEntries;
    std::string entries;
    for (uint32_t i = 0; i < limit; ++i) {
        entries += Wire().Str("").Str("").Bytes();
    }
    const std::string file = Wire().Str("x.mp4").Str("/x.mp4").U64(1).U64(2).Bytes();
    // The payload holds one entry more than announced, and the announced count wins. That leaves
    // room for exactly one more entry in this listing.
    EXPECT_EQ(display.PushRaw(callbacks, 1, Wire().Str("/d").U32(limit - 1).Raw(entries).Bytes()), RESULT_OK);
    // Of these two files only the first fits under the limit.
    EXPECT_EQ(display.PushRaw(callbacks, 0, Wire().Str("/d").U32(2).Raw(file).Raw(file).Bytes()), RESULT_OK);
    // The limit is used up, so this batch arrives empty rather than being refused.
    EXPECT_EQ(display.PushRaw(callbacks, 1, Wire().Str("/d").U32(limit).Raw(entries).Bytes()), RESULT_OK);
    EXPECT_EQ(display.PushRaw(callbacks, 2, std::string()), RESULT_OK);
    // The end before this push closed the first listing, so a full limit of entries passes again.
    EXPECT_EQ(display.PushRaw(callbacks, 1, Wire().Str("/e").U32(limit + 1).Raw(entries).Bytes()), RESULT_OK);
    ASSERT_EQ(enumerator->ListFiles("/f"), RESULT_OK);
    ASSERT_TRUE(listing.WaitForDone(2));
    EXPECT_EQ(display.PushRaw(callbacks, 0, Wire().Str("/f").U32(1).Raw(file).Bytes()), RESULT_OK);

    std::vector<std::string> shown;
    // Folds long runs of empty entries into a count. "dirs /d:" has 8 characters and each empty
    // entry adds 2, so a line of 14 characters stands for (14 - 8) / 2 = 3 entries. Lines that end
    // in a real entry stay as they are.
    for (const std::string& line : listing.Lines()) {
        // Entries with empty names show as " =".
        const size_t empty = line.size() > 8 && line.compare(line.size() - 2, 2, " =") == 0 ? (line.size() - 8) / 2 : 0;
        shown.push_back(empty != 0 ? line.substr(0, 8) + " " + std::to_string(empty) + " empty" : line);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "dirs /d: " + std::to_string(limit - 1) + " empty",
                         "files /d: x.mp4=/x.mp4,1,2",
                         "dirs /d:",
                         "done ",
                         "dirs /e: " + std::to_string(limit) + " empty",
                         "done ",
                         "files /f: x.mp4=/x.mp4,1,2",
                     }));
}

TEST_F(FileEnumeratorTest, ListenersAndStatesAnswerAsTheyShould)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_EQ(FileEnumerator::CreateInstance(enumerator.out(), connection.get()), RESULT_OK);
    // Before Initialize the call fails locally, and the next check shows that no request reached
    // the display.
    EXPECT_EQ(enumerator->ListDirectories(""), RESULT_NOT_INITIALIZED);
    EXPECT_TRUE(Requests(1, SIM_IID_FILE_ENUMERATOR).empty());
    EXPECT_EQ(enumerator->RemoveNotify(&listing), RESULT_INVALID_ARG);
    EXPECT_EQ(enumerator->AddNotify(&listing), RESULT_OK);
    // Adding the same listener again succeeds but does not register it twice: one removal is
    // enough, and the second is refused.
    EXPECT_EQ(enumerator->AddNotify(&listing), RESULT_OK);
    EXPECT_EQ(enumerator->RemoveNotify(&listing), RESULT_OK);
    EXPECT_EQ(enumerator->RemoveNotify(&listing), RESULT_INVALID_ARG);
    ASSERT_EQ(enumerator->Initialize(), RESULT_OK);
    EXPECT_EQ(enumerator->Initialize(), RESULT_ALREADY_INITIALIZED);
    // One receiver per connection: a second enumerator cannot register.
    Ref<IFileEnumerator> second;
    ASSERT_EQ(FileEnumerator::CreateInstance(second.out(), connection.get()), RESULT_OK);
    EXPECT_EQ(second->Initialize(), RESULT_FAIL);
    // A status forced on the display's side comes back unchanged as the result of ListFiles.
    sim->ForceStatus(SIM_IID_FILE_ENUMERATOR, 0, RESULT_TIMEOUT);
    EXPECT_EQ(enumerator->ListFiles("/a"), RESULT_TIMEOUT);
}

}  // namespace
