// The publisher's side of the display's events, the display-side listings,
// its settings in the settings file, and its own call rules (observers,
// waiting calls, a publisher that is not initialised), against the
// simulator.

#include "CaptureTestHelper.h"
#include "CurationTestSupport.h"
#include "PublisherTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

using namespace pubtest;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;
using tavrelo::sim::SimFolder;

namespace {

// Callback numbers for Display().Push, one for each kind of event the tests send. The payload
// pushed with a number has to follow that event's layout.
constexpr uint16_t kApprovalRequest = 5;
constexpr uint16_t kApprovalCancelled = 6;
constexpr uint16_t kApprovalResult = 7;
constexpr uint16_t kPlaybackEvent = 8;
constexpr uint16_t kSupportedPostTypes = 15;

// Builds the payload of a supported-post-types event: the number of codes, one byte for each code,
// then the three filters in the order all, images, videos. The codes {3, 0, 1} become the count 3
// followed by the bytes 3, 0, 1. They are written in the caller's order, so a test can send them
// unsorted.
std::string PostTypes(const std::vector<uint8_t>& codes, const std::string& all, const std::string& images,
                      const std::string& videos)
{
    std::string bytes = U32(static_cast<uint32_t>(codes.size()));
    for (uint8_t code : codes) {
        bytes += U8(code);
    }
    return bytes + Str(all) + Str(images) + Str(videos);
}

// A playback event record: flags first, the error kind at byte 32.
std::string PlaybackRecord(uint32_t flags, uint32_t errorKind)
{
    // The record is 44 bytes long and stays zero except for bytes 0 to 3 and 32 to 35. The error
    // kind is thus the only other value in it, and reading it at a wrong offset would give 0 or a
    // mixed number.
    std::string record(44, '\0');
    std::memcpy(&record[0], &flags, 4);
    std::memcpy(&record[32], &errorKind, 4);
    return record;
}

}  // namespace

// A refusal has to end the share as well as report it. The observer therefore gets the two stop
// notifications, then the result, then a second "desktop 0". The rest of the test sets this
// against events that leave the share running or end it with fewer calls.
TEST_F(PublisherTest, ARefusedDesktopShareEndsWithFourCalls)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    UUID asked;
    ASSERT_EQ(publisher->Publish(PublishDesktop_t(), asked), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("desktop 1"));
    UUID desktop;
    ASSERT_TRUE(publisher->GetPublishedDesktopId(desktop));
    // Drops the lines of the start, because the comparison below takes in the observer's whole
    // list.
    observer.Clear();
    Display().Push(kApprovalResult, IdBytes(desktop) + U8(0) + Str("Refused"));
    ASSERT_TRUE(observer.WaitFor("result "));
    // Waiting for the result line alone would be too early, as one more "desktop 0" is due after
    // it.
    Drain();
    EXPECT_EQ(observer.Lines(), (std::vector<std::string>{"desktop 0", "audio 0",
                                                          "result " + desktop.ToString() + " 0 Refused", "desktop 0"}));
    EXPECT_FALSE(publisher->GetPublishedDesktopId(desktop));

    // Approvals and results of other elements only pass the result on; a
    // cancelled request of the desktop ends it.
    struct Case {
        // The payload and the expected lines are functions of the desktop's id because every round
        // publishes a new share, whose id is known only once the round is running.
        const char* what;
        uint16_t callback;
        std::function<std::string(const UUID&)> payload;
        std::function<std::vector<std::string>(const UUID&)> lines;
    } cases[] = {
        {"approved desktop", kApprovalResult, [](const UUID& id) { return IdBytes(id) + U8(1) + Str("ok"); },
         [](const UUID& id) { return std::vector<std::string>{"result " + id.ToString() + " 1 ok"}; }},
        {"cancelled desktop", kApprovalCancelled, [](const UUID& id) { return IdBytes(id); },
         [](const UUID& id) {
             // A cancelled request gives three lines: unlike the refusal above, no second "desktop
             // 0" follows the message about the element.
             return std::vector<std::string>{"desktop 0", "audio 0", "cancelled " + id.ToString()};
         }},
        {"refused other", kApprovalResult,
         [](const UUID&) { return IdBytes(UUID("0a0a0a0a-0000-4000-8000-000000000001")) + U8(0) + Str("no"); },
         [](const UUID&) { return std::vector<std::string>{"result 0a0a0a0a-0000-4000-8000-000000000001 0 no"}; }},
        {"cancelled other", kApprovalCancelled,
         [](const UUID&) { return IdBytes(UUID("0a0a0a0a-0000-4000-8000-000000000002")); },
         [](const UUID&) { return std::vector<std::string>{"cancelled 0a0a0a0a-0000-4000-8000-000000000002"}; }},
        {"request", kApprovalRequest,
         [](const UUID&) {
             // After the id come the name and three numbers. The values 1, 2 and 3 differ so that
             // a swapped pair would show in the expected "Bob 1 2 3".
             return IdBytes(UUID("0a0a0a0a-0000-4000-8000-000000000003")) + Str("Bob") + U32(1) + U32(2) + U32(3);
         },
         [](const UUID&) {
             return std::vector<std::string>{"approval 0a0a0a0a-0000-4000-8000-000000000003 Bob 1 2 3"};
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(publisher->Publish(PublishDesktop_t(), asked), RESULT_OK) << c.what;
        ASSERT_TRUE(observer.WaitFor("desktop 1")) << c.what;
        ASSERT_TRUE(publisher->GetPublishedDesktopId(desktop));
        observer.Clear();
        Display().Push(c.callback, c.payload(desktop));
        // Waits for the number of lines, not for a text, so the same wait serves each case. The
        // Drain after it gives surplus lines the chance to arrive and fail the exact comparison.
        ASSERT_TRUE(WaitUntil([&] { return observer.Lines().size() >= c.lines(desktop).size(); })) << c.what;
        Drain();
        EXPECT_EQ(observer.Lines(), c.lines(desktop)) << c.what;
        UUID current;
        // Only the cancelled desktop has ended its share by now. In the other cases it still runs
        // and has to be ended here, so that the next round can publish a desktop again.
        if (publisher->GetPublishedDesktopId(current)) {
            ASSERT_EQ(publisher->Unpublish(current), RESULT_OK);
            // The end of the share must have been reported before the list is cleared, or its
            // lines would turn up in the next case's exact comparison.
            ASSERT_TRUE(observer.WaitFor("audio 0"));
        }
        observer.Clear();
    }
}

// The first two versions are direct neighbours: 0x00020004FFFFFFFF plus 1 is 0x0002000500000000.
// Below that border the publisher adds code 6 to what the display sent; from the border on it
// passes on just the codes it was given. Each empty filter is replaced by its own default,
// whatever the other two hold. The codes reach the observer sorted, so {3, 0, 1} on the older
// version becomes {0,1,3,6}.
TEST_F(PublisherTest, PostTypesFollowTheDisplaysVersionAndEmptyFiltersTakeTheDefaults)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    const std::string all = SDKListener::DEFAULT_ALL_FILES_FILTER;
    const std::string images = SDKListener::DEFAULT_IMAGE_FILTER;
    const std::string videos = SDKListener::DEFAULT_VIDEO_FILTER;
    struct Case {
        uint64_t version;
        std::vector<uint8_t> codes;
        std::string filters[3];
        std::string line;
    } cases[] = {
        {0x0002000500000000ull, {}, {"", "", ""}, "posttypes {} " + all + " | " + images + " | " + videos},
        {0x00020004FFFFFFFFull, {}, {"", "", ""}, "posttypes {6} " + all + " | " + images + " | " + videos},
        {0x00020004FFFFFFFFull,
         {3, 0, 1},
         {"A (*.a)", "", "V (*.v)"},
         "posttypes {0,1,3,6} A (*.a) | " + images + " | V (*.v)"},
        {0x0003000000000000ull, {0, 2, 6}, {"", "I (*.i)", ""}, "posttypes {0,2,6} " + all + " | I (*.i) | " + videos},
    };
    for (const Case& c : cases) {
        // The version belongs to the session, so each case needs a new one. Clearing the observer
        // afterwards removes whatever the start of that session reported.
        ASSERT_NO_FATAL_FAILURE(NewSession(c.version));
        observer.Clear();
        Display().Push(kSupportedPostTypes, PostTypes(c.codes, c.filters[0], c.filters[1], c.filters[2]));
        ASSERT_TRUE(observer.WaitFor("posttypes")) << std::hex << c.version;
        EXPECT_EQ(observer.Lines(), std::vector<std::string>{c.line}) << std::hex << c.version;
    }
}

// Only the lowest flag bit makes the event an error. 0x1 and 0x3 both have it and are reported;
// 0x6 is binary 110, lacks it and must stay silent even though the record carries the kind 5.
TEST_F(PublisherTest, APlaybackErrorCarriesTheKindAtItsOffset)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    UUID asked;
    ASSERT_EQ(publisher->Publish(PublishVideo_t("lobby/loop.mp4", true), asked), RESULT_OK);
    ASSERT_TRUE(WaitForElements(1));
    Drain();
    // The event is addressed with the id from the element list, not with the one Publish wrote
    // into asked.
    const UUID video = Elements().front();
    struct Case {
        uint32_t flags;
        uint32_t kind;
        std::vector<std::string> lines;
    } cases[] = {
        {0x1, 5, {"playbackerror " + video.ToString() + " 5"}},
        {0x3, 0x7FFFFFFF, {"playbackerror " + video.ToString() + " 2147483647"}},
        {0x6, 5, {}},  // no error bit: nothing to report
    };
    for (const Case& c : cases) {
        observer.Clear();
        Display().Push(kPlaybackEvent, IdBytes(video) + PlaybackRecord(c.flags, c.kind));
        if (!c.lines.empty()) {
            // Delivered without waiting for some later post to wake the
            // publisher's thread.
            ASSERT_TRUE(observer.WaitFor("playbackerror")) << c.flags;
        }
        // For the case without the error bit this is the only wait before the check, since there
        // is no line to wait for. A wrongly sent line has to get its chance to arrive here.
        Drain();
        EXPECT_EQ(observer.Lines(), c.lines) << c.flags;
    }
}

// Listings can overlap on the wire when one has timed out and its answer is still to come. The
// test checks that entries and end marks are matched to the listing they belong to, in both
// directions: late entries must not show up in the next list, and a late end must not cut the next
// list short.
TEST_F(PublisherTest, AListingGivenUpOnNeverLeaksIntoTheNextOne)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    SimFolder top;
    top.files = {{"a.mp4", "/pub/a.mp4", 1, 10}, {"b.mov", "/pub/b.mov", 2, 20}, {"c.mkv", "/pub/c.mkv", 3, 30}};
    top.directories = {{"Lobby", "/pub/Lobby"}, {"Hall", "/pub/Hall"}, {"Roof", "/pub/Roof"}};
    sim->FileEnumerator().SetFolder("", top);
    sim->FileEnumerator().SetDoneText("end");

    // Every batch, in order, after what the caller's list held.
    std::string text;
    // The list starts with one entry to show that the call appends and does not replace: 1 kept
    // entry plus 3 files makes 4, with the first listed file at index 1 and the third, of size 30,
    // at index 3.
    std::vector<IFileEnumerator::FileInfoStruct> files(1);
    files[0].name = "kept";
    ASSERT_EQ(publisher->GetDisplaySideFiles("", &text, &files), RESULT_OK);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].name, "kept");
    EXPECT_EQ(files[1].path, "/pub/a.mp4");
    EXPECT_EQ(files[3].size, 30u);
    EXPECT_EQ(text, "end");
    std::vector<IFileEnumerator::DirectoryInfoStruct> directories;
    ASSERT_EQ(publisher->GetDisplaySideDirectories("", &text, &directories), RESULT_OK);
    ASSERT_EQ(directories.size(), 3u);
    EXPECT_EQ(directories[2].name, "Roof");

    // The display answers late: the first listing is given up on, and its
    // late answer comes in front of the next listing's.
    sim->FileEnumerator().HoldAnswers(true);
    // Cleared because the call appends; the check for an empty list below would otherwise see the
    // four entries from before.
    files.clear();
    // While the answers are held the call runs into its time-out. It reports that and adds nothing
    // to the caller's list.
    EXPECT_EQ(publisher->GetDisplaySideFiles("", &text, &files), RESULT_WAIT_FAILED);
    EXPECT_TRUE(files.empty());
    SimFolder other;
    other.files = {{"z.ts", "/pub/z.ts", 9, 90}};
    sim->FileEnumerator().SetFolder("Lobby", other);
    // The second listing blocks until the display answers, and it is this thread that lets the
    // answers go, so the call needs a thread of its own.
    auto second = std::async(std::launch::async, [&] {
        std::string secondText;
        std::vector<IFileEnumerator::FileInfoStruct> secondFiles;
        const RESULT r = publisher->GetDisplaySideFiles("Lobby", &secondText, &secondFiles);
        return std::make_pair(r, secondFiles);
    });
    // The answers may be released only when the second listing is already waiting; released
    // earlier, the late answer would have no later listing to disturb. Three calls match the three
    // file listings asked for so far: the first, the one given up on and this one.
    ASSERT_TRUE(WaitUntil([&] {
        const auto calls = sim->CallsTo(tavrelo::sim::SIM_IID_FILE_ENUMERATOR, 0);
        return std::count_if(calls.begin(), calls.end(),
                             [](const tavrelo::sim::SimCall& c) { return c.port == SimPort::Main; }) == 3;
    }));
    sim->FileEnumerator().HoldAnswers(false);
    const auto answered = second.get();
    ASSERT_EQ(answered.first, RESULT_OK);
    // One entry, from the folder Lobby. Had the late answer been taken for this listing's, the
    // three files of the top folder would be in the list as well.
    ASSERT_EQ(answered.second.size(), 1u);
    EXPECT_EQ(answered.second[0].name, "z.ts");

    // And the end of a listing given up on does not end the next one.
    ASSERT_TRUE(sim->WaitForQueuedPushes(10000));
    files.clear();
    ASSERT_EQ(publisher->GetDisplaySideFiles("", &text, &files), RESULT_OK);
    // All three files of the top folder are there, so no leftover end closed this listing before
    // its entries came in.
    EXPECT_EQ(files.size(), 3u);
}

// A listing whose end never comes costs only that listing: the ones after
// it end as soon as their own end arrives.
TEST_F(PublisherTest, AListingWhoseEndNeverComesHoldsUpNoLaterListing)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    SimFolder top;
    top.files = {{"a.mp4", "/pub/a.mp4", 1, 10}};
    top.directories = {{"Lobby", "/pub/Lobby"}};
    SimFolder lobby;
    lobby.files = {{"z.ts", "/pub/Lobby/z.ts", 9, 90}, {"y.ts", "/pub/Lobby/y.ts", 8, 80}};
    sim->FileEnumerator().SetFolder("", top);
    sim->FileEnumerator().SetFolder("Lobby", lobby);
    sim->FileEnumerator().SetDoneText("end");

    // The first listing is meant to fail, so a short time-out keeps the test quick. It is raised
    // to 5000 ms afterwards, so that the good listings do not fail merely because the machine is
    // slow.
    publisher->SetListingTimeoutMs(300);
    sim->FileEnumerator().WithholdNextEnd();
    std::string text;
    std::vector<IFileEnumerator::FileInfoStruct> files;
    EXPECT_EQ(publisher->GetDisplaySideFiles("", &text, &files), RESULT_WAIT_FAILED);
    // Lets what the display had queued for the failed listing go out first, so that the next
    // listing starts after it.
    ASSERT_TRUE(sim->WaitForQueuedPushes(10000));

    // Each ends by its own end: a listing held up by the lost one would run
    // out its time-out and fail.
    publisher->SetListingTimeoutMs(5000);
    // Runs file and directory listings in turn, twice over, so that both kinds are checked right
    // after the loss and again once listings have succeeded in between.
    for (int round = 0; round < 2; ++round) {
        files.clear();
        ASSERT_EQ(publisher->GetDisplaySideFiles("Lobby", &text, &files), RESULT_OK) << round;
        // Exactly the two files of Lobby. With the a.mp4 of the failed listing carried over there
        // would be three.
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].name, "z.ts");
        EXPECT_EQ(text, "end");
        std::vector<IFileEnumerator::DirectoryInfoStruct> directories;
        ASSERT_EQ(publisher->GetDisplaySideDirectories("", &text, &directories), RESULT_OK) << round;
        ASSERT_EQ(directories.size(), 1u);
        EXPECT_EQ(directories[0].name, "Lobby");
    }
}

// The file dialog's start folder is the caller's to read and write: it
// does not wait for the publisher while the display holds it up.
TEST_F(PublisherTest, TheLastFileLocationDoesNotWaitForTheDisplay)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    constexpr uint16_t kCreateElement = 2;
    constexpr uint32_t kHoldMs = 4000;
    // Holds back the display's reply to the creation of an element, which keeps the publisher
    // occupied for up to four seconds.
    sim->DelayReplies(SIM_IID_MEDIA_MANAGER, kCreateElement, kHoldMs);
    UUID video;
    ASSERT_EQ(publisher->Publish(PublishVideo_t("/nowhere/held.mp4", true), video), RESULT_OK);
    // The two location calls must run while the reply is held, so the test first makes sure that
    // the hold has begun.
    ASSERT_TRUE(sim->WaitForHeldReply(SIM_IID_MEDIA_MANAGER, kCreateElement, kHoldMs));
    ASSERT_EQ(publisher->SetLastFileLocation("/home/ann/Held"), RESULT_OK);
    std::string location;
    ASSERT_EQ(publisher->GetLastFileLocation(&location), RESULT_OK);
    EXPECT_EQ(location, "/home/ann/Held");
    // Asked with no waiting time, this shows that the reply is still held. Setting and getting the
    // location therefore both returned during the hold, not after it.
    EXPECT_TRUE(sim->WaitForHeldReply(SIM_IID_MEDIA_MANAGER, kCreateElement, 0));
    // The delay has to go before the Drain, so that nothing later is held up. The settings file is
    // looked at only after that, when the publisher has caught up.
    sim->DelayReplies(SIM_IID_MEDIA_MANAGER, kCreateElement, 0);
    Drain();
    EXPECT_EQ(StoredValues("PROFILE"), "LASTFILELOCATION|String|/home/ann/Held");
}

// Checks the start folder within one session, in the file and across two sessions, and then the
// robust-capture calls for an id that is no share.
TEST_F(PublisherTest, SettingsPersistInTheSettingsFile)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    // Starts with a text of its own, so that a getter that reports success without writing
    // anything is noticed.
    std::string location = "unchanged";
    ASSERT_EQ(publisher->GetLastFileLocation(&location), RESULT_OK);
    EXPECT_EQ(location, "");
    ASSERT_EQ(publisher->SetLastFileLocation("/home/ann/Pictures"), RESULT_OK);
    ASSERT_EQ(publisher->SetLastFileLocation("/home/ann/Videos"), RESULT_OK);
    ASSERT_EQ(publisher->GetLastFileLocation(&location), RESULT_OK);
    EXPECT_EQ(location, "/home/ann/Videos");
    // Setting the value twice leaves one entry with the second value. An entry reads as name, type
    // and value, parted by bars.
    EXPECT_EQ(StoredValues("PROFILE"), "LASTFILELOCATION|String|/home/ann/Videos");

    // A later session reads the same file.
    ASSERT_NO_FATAL_FAILURE(NewSession(kCurrentDisplay));
    ASSERT_EQ(publisher->GetLastFileLocation(&location), RESULT_OK);
    EXPECT_EQ(location, "/home/ann/Videos");

    // The robust-capture list works on window shares only.
    bool listed = true;
    // For an id that is no share the calls still report success: the query turns listed from true
    // to false, and the addition stores nothing. A caller cannot tell from the result that the
    // program was not listed.
    const UUID notAShare("0a0a0a0a-0000-4000-8000-000000000009");
    EXPECT_EQ(publisher->GetMediaOnRobustScrapeWhiteList(notAShare, &listed), RESULT_OK);
    EXPECT_FALSE(listed);
    EXPECT_EQ(publisher->AddMediaToRobustScrapeWhiteList(notAShare), RESULT_OK);
    EXPECT_EQ(StoredValues("WHITELIST"), "");
}

// The list is asked about with an element's id but stores the path of the program that owns the
// window. The test follows one entry through adding, adding again and removing, and compares the
// store at each stage.
TEST_F(PublisherTest, TheRobustCaptureListKeepsTheWindowsProgram)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    CaptureTestHelper helper;
    const WindowHandle window = helper.Create("listed", 10, 10, 64, 48, "336699");
    ASSERT_NE(window, NullWindowHandle);
    PublishWindow_t record;
    record.window = window;
    UUID asked;
    ASSERT_EQ(publisher->Publish(record, asked), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("window "));
    const UUID element = Elements().front();

    // Starts as true so that the false expected below has to come from the call.
    bool listed = true;
    ASSERT_EQ(publisher->GetMediaOnRobustScrapeWhiteList(element, &listed), RESULT_OK);
    EXPECT_FALSE(listed);
    ASSERT_EQ(publisher->AddMediaToRobustScrapeWhiteList(element), RESULT_OK);
    ASSERT_EQ(publisher->GetMediaOnRobustScrapeWhiteList(element, &listed), RESULT_OK);
    EXPECT_TRUE(listed);
    // The window's program, its separators as the store can keep them.
    char program[PATH_MAX] = {0};
    // realpath resolves links and gives an absolute path, the form in which the program is
    // expected in the store. The path is then rewritten as the store holds it: /usr/bin/editor
    // would become \USR\BIN\EDITOR, with backslashes and in capitals.
    ASSERT_NE(realpath(CAPTURE_TEST_WINDOW, program), nullptr);
    std::string name = program;
    std::replace(name.begin(), name.end(), '/', '\\');
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    EXPECT_EQ(StoredValues("WHITELIST"), name + "|Bool|T");
    // Listed twice is refused by the store and changes nothing.
    EXPECT_EQ(publisher->AddMediaToRobustScrapeWhiteList(element), RESULT_OK);
    EXPECT_EQ(StoredValues("WHITELIST"), name + "|Bool|T");
    ASSERT_EQ(publisher->RemoveMediaFromRobustScrapeWhiteList(element), RESULT_OK);
    ASSERT_EQ(publisher->GetMediaOnRobustScrapeWhiteList(element, &listed), RESULT_OK);
    EXPECT_FALSE(listed);
    EXPECT_EQ(StoredValues("WHITELIST"), "");
    // Ends the share while the helper and its window still exist; the helper is destroyed when
    // this function returns.
    ASSERT_EQ(publisher->UnpublishAll(), RESULT_OK);
    Drain();
}

// Once RemoveNotify has returned on another thread, the observer may be destroyed, so the call has
// to wait for a notification that is still running. The test holds one open and watches that the
// removal does not return before it is let go.
TEST_F(PublisherTest, RemovingAnObserverWaitsForItsNotifications)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    tavrelo::Event entered(true, false);
    tavrelo::Event gate(true, false);
    // Keeps the approval notification running until the gate opens. The limit of 20 seconds lets
    // the test end even if the gate is never set.
    observer.hook = [&](const std::string& line) {
        if (line.rfind("approval", 0) == 0) {
            entered.Set();
            gate.Wait(20000);
        }
    };
    const UUID element("0a0a0a0a-0000-4000-8000-000000000004");
    Display().Push(kApprovalRequest, IdBytes(element) + Str("Bob") + U32(0) + U32(0) + U32(0));
    ASSERT_TRUE(entered.Wait(20000));
    // A second notification waits in the queue behind the running one.
    Display().Push(kApprovalCancelled, IdBytes(element));
    std::atomic<bool> removed{false};
    // The removal is expected to block, so it runs on its own thread while this one keeps control
    // of the gate.
    std::thread remover([&] {
        EXPECT_EQ(publisher->RemoveNotify(&observer), RESULT_OK);
        removed.store(true);
    });
    // Gives the removal time to return too early. The flag is still false afterwards only if the
    // call is waiting, or has not yet begun on a slow machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(removed.load());
    gate.Set();
    remover.join();
    // The running one finished before the removal returned; the second was
    // delivered only if it had reached the queue by then (on a loaded machine
    // it may still be on its way). Nothing after the removal.
    const std::vector<std::string> delivered = observer.Lines();
    ASSERT_GE(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], "approval " + element.ToString() + " Bob 0 0 0");
    // Both outcomes are accepted, one line or two, but a second line can only be the cancellation,
    // and only after the approval.
    if (delivered.size() > 1) {
        EXPECT_EQ(delivered, (std::vector<std::string>{"approval " + element.ToString() + " Bob 0 0 0",
                                                       "cancelled " + element.ToString()}));
    }
    // Sent after the removal, so the list must stay just as it was copied above.
    Display().Push(kApprovalCancelled, IdBytes(element));
    Drain();
    EXPECT_EQ(observer.Lines(), delivered);
}

// A notification runs on the publisher's own thread. A call that posts work to that thread and
// waits for it could never be answered from there, so such calls have to fail at once. Calls that
// only post, or that need no answer, go on working.
TEST_F(PublisherTest, WaitingCallsFromThePublishersOwnThreadFailInsteadOfHanging)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    std::vector<RESULT> results;
    bool enabled = false;
    std::string location;
    bool listed = false;
    UUID stack;
    observer.hook = [&](const std::string& line) {
        // Limits the hook to the one event pushed below, so that the results are filled once and
        // by that event.
        if (line.rfind("cancelled", 0) != 0) {
            return;
        }
        const UUID id;
        // The order matters: the expected list below refers to these calls by their position, from
        // 0 for the start folder to 9 for the denial.
        results = {publisher->GetLastFileLocation(&location),
                   publisher->GetDisplaySideVideoEnabled(&enabled),
                   publisher->GetMediaOnRobustScrapeWhiteList(id, &listed),
                   publisher->AddMediaToRobustScrapeWhiteList(id),
                   publisher->RemoveMediaFromRobustScrapeWhiteList(id),
                   publisher->SetSystemAudioSharing(false),
                   publisher->InstallSystemAudio(),
                   publisher->CreateMediaStack(true, &stack),
                   publisher->ApproveMediaElementRequest(id),
                   publisher->DenyMediaElementRequest(id)};
        // Removing itself from inside its own notification does not wait.
        publisher->RemoveNotify(&observer);
    };
    Display().Push(kApprovalCancelled, IdBytes(UUID("0a0a0a0a-0000-4000-8000-000000000005")));
    ASSERT_TRUE(observer.WaitFor("cancelled"));
    // The results are written on the publisher's thread, so they are read only after it has been
    // drained.
    Drain();
    // Ten calls, all first taken to fail; positions 0, 5, 6, 8 and 9 are then set to success. What
    // remains failing is 1 to 4 and 7: the video query, the three list calls and the creation of a
    // stack.
    std::vector<RESULT> expected(10, RESULT_WAIT_FAILED);
    // The start folder is the caller's; the audio switches and the answers
    // to post requests are posted, not waited for.
    expected[0] = expected[5] = expected[6] = expected[8] = expected[9] = RESULT_OK;
    EXPECT_EQ(results, expected);
}

// Takes the calls that go through to the display one after another and separates two ways a
// refusal comes back: in the output value of a call that waits, or not in the result at all for a
// call that is only posted.
TEST_F(PublisherTest, StacksApprovalsAndDisplaySideVideosGoToTheDisplay)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    UUID stack;
    ASSERT_EQ(publisher->CreateMediaStack(true, &stack), RESULT_OK);
    EXPECT_FALSE(stack.IsNil());
    EXPECT_EQ(Display().Stack(stack).id, stack);
    // With the creation refused the call still returns RESULT_OK, but the id is overwritten with
    // nil. stack held a valid id from the first call, so the nil is this call's doing. A caller
    // must check the id, not just the result.
    sim->ForceStatus(SIM_IID_MEDIA_MANAGER, 17, tavrelo::sim::SIM_MAX_CONNECTIONS_EXCEEDED);
    ASSERT_EQ(publisher->CreateMediaStack(true, &stack), RESULT_OK);
    EXPECT_TRUE(stack.IsNil());
    sim->ClearForcedStatuses();

    const UUID other("0a0a0a0a-0000-4000-8000-000000000006");
    // Posted: the display's refusal is only logged.
    EXPECT_EQ(publisher->ApproveMediaElementRequest(other), RESULT_OK);
    EXPECT_EQ(publisher->DenyMediaElementRequest(other), RESULT_OK);
    Drain();
    EXPECT_EQ(Display().ApprovalResponses(), (std::vector<std::pair<UUID, bool>>{{other, true}, {other, false}}));
    sim->ForceStatus(SIM_IID_MEDIA_MANAGER, 11, tavrelo::sim::SIM_NOT_AUTHENTICATED);
    EXPECT_EQ(publisher->ApproveMediaElementRequest(other), RESULT_OK);
    Drain();
    // The caller saw success although the display refused; the refusal is found only in the
    // simulator's record of the call.
    EXPECT_EQ(sim->CallsTo(SIM_IID_MEDIA_MANAGER, 11).back().status, tavrelo::sim::SIM_NOT_AUTHENTICATED);
    sim->ClearForcedStatuses();

    bool enabled = false;
    ASSERT_EQ(publisher->GetDisplaySideVideoEnabled(&enabled), RESULT_OK);
    EXPECT_TRUE(enabled);
    Display().SetLocalVideoEnabled(false);
    ASSERT_EQ(publisher->GetDisplaySideVideoEnabled(&enabled), RESULT_OK);
    EXPECT_FALSE(enabled);
    // The posted question: each answer reaches the observers.
    Display().SetLocalVideoEnabled(true);
    ASSERT_EQ(publisher->RequestDisplaySideVideoEnabled(), RESULT_OK);
    Drain();
    // Three lines for three questions: the two waiting queries gave 1 and 0, and the posted
    // request gave the last 1. Waiting queries thus notify the observers too.
    EXPECT_EQ(observer.Lines("sidevideo"), (std::vector<std::string>{"sidevideo 1", "sidevideo 0", "sidevideo 1"}));

    // A display-side video is not looked for locally; the display's refusal
    // comes back with its name.
    UUID asked;
    ASSERT_EQ(publisher->Publish(PublishVideo_t("/nowhere/here.mp4", true), asked), RESULT_OK);
    Drain();
    sim->ForceStatus(SIM_IID_MEDIA_MANAGER, 2, tavrelo::sim::SIM_MAX_CONNECTIONS_EXCEEDED);
    UUID refused;
    ASSERT_EQ(publisher->Publish(PublishVideo_t("/nowhere/else.mp4", true), refused), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("failed"));
    // The failure names the id that Publish handed out, the path as it was given and the display's
    // status in hex, which lets a caller match it to its request.
    EXPECT_EQ(observer.Lines("failed"),
              std::vector<std::string>{"failed " + refused.ToString() + " /nowhere/else.mp4 " +
                                       Hex(static_cast<uint32_t>(tavrelo::sim::SIM_MAX_CONNECTIONS_EXCEEDED))});
    sim->ClearForcedStatuses();
    // Only the first video counts as an element; the refused one left no entry behind.
    ASSERT_EQ(Elements().size(), 1u);
    // Ended by the display: forgotten here too, so UnpublishAll asks nothing.
    Display().Push(0, IdBytes(Elements().front()) + IdBytes(userId));
    Drain();
    // Empties the record of calls, so that the check below sees only what UnpublishAll causes.
    sim->ClearCalls();
    ASSERT_EQ(publisher->UnpublishAll(), RESULT_OK);
    Drain();
    EXPECT_TRUE(sim->CallsTo(SIM_IID_MEDIA_MANAGER, 3).empty());
    // Holds for the whole test, as the observer was never cleared: display-side videos raise no
    // desktop notifications.
    EXPECT_TRUE(observer.Lines("desktop").empty());
}

// A publisher has to be initialised before the listener starts. One made later can be created, but
// its Initialize is refused and its calls then behave as on any publisher that was not
// initialised.
TEST_F(PublisherTest, APublisherMadeAfterTheListenerStartedStaysUninitialised)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    RefHolder<Publisher> late;
    ASSERT_EQ(Publisher::CreateInstance(sdkListener.Get(), manager.get(), enumerator.get(), store.Get(), &late),
              RESULT_OK);
    EXPECT_EQ(late->Initialize(kCurrentDisplay), RESULT_ALREADY_INITIALIZED);
    UUID id;
    EXPECT_EQ(late->Publish(PublishDesktop_t(), id), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(late->SetSystemAudioSharing(true), RESULT_NOT_INITIALIZED);
    // Lets go of the late publisher while the session is running; the share published next shows
    // that the first publisher still gets its events.
    late.Reset();
    // The session's own publisher is untouched.
    ASSERT_EQ(publisher->Publish(PublishDesktop_t(), id), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("desktop 1"));
}

// Needs no display or fixture: creation takes null for all its parts, and the refusals come before
// any of them is needed. Besides the results, the test checks which output values a refused call
// leaves alone.
TEST(PublisherCallRules, APublisherThatIsNotInitialisedRefusesEverything)
{
    RefHolder<Publisher> publisher;
    ASSERT_EQ(Publisher::CreateInstance(nullptr, nullptr, nullptr, nullptr, &publisher), RESULT_OK);
    Publisher* first = publisher.Get();
    // A holder that already has a publisher is refused and keeps the one it has, so the first is
    // neither replaced nor lost.
    EXPECT_EQ(Publisher::CreateInstance(nullptr, nullptr, nullptr, nullptr, &publisher), RESULT_ALREADY_INITIALIZED);
    EXPECT_EQ(publisher.Get(), first);
    UUID id("0a0a0a0a-0000-4000-8000-000000000007");
    // The id is not nil and is kept for comparison, because several of the calls below take it as
    // an output and must not write to it when they refuse.
    const UUID before = id;
    std::string text;
    std::vector<IFileEnumerator::FileInfoStruct> files;
    std::vector<IFileEnumerator::DirectoryInfoStruct> directories;
    bool flag = false;
    const std::vector<RESULT> results = {publisher->Publish(PublishDesktop_t(), id),
                                         publisher->Publish(PublishWindow_t(), id),
                                         publisher->Publish(PublishImage_t("/etc/hostname"), id),
                                         publisher->Publish(PublishVideo_t("x", true), id),
                                         publisher->PublishFiles({"a.jpg"}, UUID()),
                                         publisher->Unpublish(id),
                                         publisher->UnpublishAll(),
                                         publisher->CreateMediaStack(true, &id),
                                         publisher->ApproveMediaElementRequest(id),
                                         publisher->DenyMediaElementRequest(id),
                                         publisher->GetDisplaySideFiles("", &text, &files),
                                         publisher->GetDisplaySideDirectories("", &text, &directories),
                                         publisher->GetDisplaySideVideoEnabled(&flag),
                                         publisher->RequestDisplaySideVideoEnabled(),
                                         publisher->GetLastFileLocation(&text),
                                         publisher->SetLastFileLocation("x"),
                                         publisher->GetMediaOnRobustScrapeWhiteList(id, &flag),
                                         publisher->AddMediaToRobustScrapeWhiteList(id),
                                         publisher->RemoveMediaFromRobustScrapeWhiteList(id),
                                         publisher->SetSystemAudioSharing(true),
                                         publisher->InstallSystemAudio()};
    // The expected list takes its length from the results, so a call added above is covered
    // without changing a count here.
    EXPECT_EQ(results, std::vector<RESULT>(results.size(), RESULT_NOT_INITIALIZED));
    EXPECT_EQ(id, before);
    EXPECT_EQ(PublishImage_t("/etc/hostname").Publish(publisher.Get()), UUID());
    // Unlike the refused calls above, this one does write to its output: the id that had stayed
    // unchanged is nil afterwards.
    EXPECT_FALSE(publisher->GetPublishedDesktopId(id));
    EXPECT_TRUE(id.IsNil());
    // Observers may come and go before the publisher starts.
    Observer observer;
    EXPECT_EQ(publisher->AddNotify(&observer), RESULT_OK);
    EXPECT_EQ(publisher->RemoveNotify(&observer), RESULT_OK);
}
