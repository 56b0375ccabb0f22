// Files through the publisher: one at a time through the file-posting queue
// (into stacks, stopping at the first failure) and alone, checked at the
// simulator byte for byte; and their removal.

#include "DescriptorPressure.h"
#include "PublisherMediaClosure.h"
#include "PublisherTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

using namespace pubtest;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;

namespace {

constexpr uint16_t kAddToStack = 19;

std::string Fixture(const std::string& name)
{
    return std::string(TAVRELO_TEST_FIXTURES) + "/media/" + name;
}

// The descriptor this process has the file open with, or -1.
int DescriptorOf(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    const std::string target = real != nullptr ? real : path;
    free(real);
    DIR* folder = opendir("/proc/self/fd");
    int found = -1;
    while (const dirent* entry = folder != nullptr ? readdir(folder) : nullptr) {
        char link[4096];
        const std::string name = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(name.c_str(), link, sizeof link);
        if (length > 0 && std::string(link, static_cast<size_t>(length)) == target) {
            found = std::atoi(entry->d_name);
        }
    }
    if (folder != nullptr) {
        closedir(folder);
    }
    return found;
}

// A FIFO that nobody writes to. On the way out it lets go of a reader that
// is stuck opening it, so a failing test does not hang.
class Fifo {
public:
    explicit Fifo(std::string path) : m_path(std::move(path)) { EXPECT_EQ(mkfifo(m_path.c_str(), 0600), 0); }
    ~Fifo()
    {
        const int writer = open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            close(writer);
        }
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

TEST(PublisherFileKinds, AVideoIsToldByItsSuffixAlone)
{
    const struct {
        const char* path;
        bool video;
    } cases[] = {
        {"/v/clip.MP4", true},   {"/v/clip.WebM", true}, {"/v/clip.3GPP", true},
        {"/v/clip.3gp2", true},  {"/v/clip.3gp", true},  {"/v/stream.ts", true},
        {"/v/a.mkv", true},      {"/v/a.mpg", true},     {"/v/clip.mpeg", false},
        {"/v/notes.txt", false}, {"/v/noext", false},    {"/v/a.wma", false},
        {"/v/a.jpg", false},     {"/v/mp4", false},      {"", false},
        {"/v.mp4/x.png", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Publisher::MediaClosure::IsVideo(c.path), c.video) << c.path;
    }
}

TEST_F(PublisherTest, ImageFilesArriveOneAtATimeIntoTheirStack)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    UUID stack;
    ASSERT_EQ(publisher->CreateMediaStack(true, &stack), RESULT_OK);
    const std::vector<std::string> names = {"thumb-640x480.jpg", "post-200x100.png", "thumb-640x480.jpg"};
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back(Fixture(name));
    }
    ASSERT_EQ(publisher->PublishFiles(paths, stack), RESULT_OK);
    ASSERT_TRUE(WaitUntil([&] { return Display().Stack(stack).members.size() == 3; }));
    const std::vector<UUID> elements = Elements();
    ASSERT_EQ(elements.size(), 3u);
    // Each a new element, each whole, posted in the order given; each goes
    // to the front of the stack.
    EXPECT_EQ(Display().Stack(stack).members, std::vector<UUID>(elements.rbegin(), elements.rend()));
    for (size_t i = 0; i < elements.size(); ++i) {
        const std::string received = folder.Path("received-" + std::to_string(i));
        ASSERT_TRUE(streams->WriteImage(elements[i], received)) << i;
        EXPECT_TRUE(tavrelo::test::Shell("cmp -s " + paths[i] + " " + received)) << names[i];
    }
    Drain();
    EXPECT_TRUE(observer.Lines().empty());

    // The publisher knows them as its own: one goes, then all.
    ASSERT_EQ(publisher->Unpublish(elements[1]), RESULT_OK);
    ASSERT_TRUE(WaitForElements(2));
    ASSERT_EQ(publisher->UnpublishAll(), RESULT_OK);
    ASSERT_TRUE(WaitForElements(0));
}

TEST_F(PublisherTest, TheFirstFailedFileDropsTheFilesStillWaiting)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    constexpr uint16_t kCreateElement = 2;
    const std::string jpeg = tavrelo::test::ReadFile(Fixture("thumb-640x480.jpg"));
    const std::string truncated = folder.Path("truncated.jpg");
    const std::string text = folder.Path("notes.txt");
    // Cut inside its signature: neither JPEG nor PNG any more.
    tavrelo::test::WriteFile(truncated, jpeg.substr(0, 1));
    tavrelo::test::WriteFile(text, "not an image at all");
    const std::string emptyVideo = folder.Path("empty.mp4");
    tavrelo::test::WriteFile(emptyVideo, "");
    // Readable, yet served as nothing: its size reads as 0 from the end.
    const std::string sizeless = folder.Path("status.mp4");
    ASSERT_EQ(symlink("/proc/self/status", sizeless.c_str()), 0);
    // Readable, yet its size is more than it holds.
    const std::string short_ = folder.Path("online.mp4");
    ASSERT_EQ(symlink("/sys/devices/system/cpu/online", short_.c_str()), 0);
    // A picture the 32-bit length cannot carry: 4 GiB, sparse.
    const std::string huge = folder.Path("huge.jpg");
    tavrelo::test::WriteFile(huge, jpeg);
    ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 32), 0);
    const Fifo fifoImage(folder.Path("fifo.png"));
    const Fifo fifoVideo(folder.Path("fifo.mp4"));
    struct Case {
        std::string path;
        RESULT expected;
    } cases[] = {
        {text, RESULT_UNSUPPORTED_IMAGE},
        {truncated, RESULT_UNSUPPORTED_IMAGE},
        {folder.Path("missing.png"), RESULT_NOT_AVAILABLE},
        // Not announced to the display at all: it could never be served.
        {folder.Path("missing.mp4"), RESULT_NOT_AVAILABLE},
        {emptyVideo, RESULT_INVALID_ARG},
        {sizeless, RESULT_INVALID_ARG},
        {short_, RESULT_INVALID_ARG},
        {huge, RESULT_IMAGE_STREAM_WRITE_FAILED},
        // Only regular files: a FIFO would hold the publisher's thread.
        {fifoImage.Path(), RESULT_NOT_AVAILABLE},
        {fifoVideo.Path(), RESULT_NOT_AVAILABLE},
    };
    for (const Case& c : cases) {
        observer.Clear();
        sim->ClearCalls();
        ASSERT_EQ(publisher->PublishFiles({c.path, Fixture("post-200x100.png"), Fixture("thumb-640x480.jpg")}, UUID()),
                  RESULT_OK);
        ASSERT_TRUE(observer.WaitFor("failed ")) << c.path;
        // Nothing else is posted, nothing else reported.
        ASSERT_EQ(publisher->PublishFiles({}, UUID()), RESULT_OK);
        Drain();
        const std::vector<std::string> failed = observer.Lines();
        ASSERT_EQ(failed.size(), 1u) << c.path;
        EXPECT_NE(failed[0].find(" " + c.path + " " + Hex(static_cast<uint32_t>(c.expected))), std::string::npos)
            << failed[0];
        EXPECT_TRUE(Elements().empty()) << c.path;
        // Refused before the display was asked for an element.
        EXPECT_TRUE(sim->CallsTo(SIM_IID_MEDIA_MANAGER, kCreateElement).empty()) << c.path;
    }

    // A file refused by its stack stays posted and is reported failed.
    observer.Clear();
    sim->ForceStatus(SIM_IID_MEDIA_MANAGER, kAddToStack, tavrelo::sim::SIM_MAX_CONNECTIONS_EXCEEDED);
    const UUID stack("0a0a0a0a-0000-4000-8000-00000000000a");
    ASSERT_EQ(publisher->PublishFiles({Fixture("post-200x100.png"), Fixture("thumb-640x480.jpg")}, stack), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("failed "));
    ASSERT_EQ(Elements().size(), 1u);
    EXPECT_EQ(observer.Lines(),
              std::vector<std::string>{"failed " + Elements().front().ToString() + " " + Fixture("post-200x100.png") +
                                       " " + Hex(static_cast<uint32_t>(tavrelo::sim::SIM_MAX_CONNECTIONS_EXCEEDED))});
}

TEST_F(PublisherTest, AnImageAloneIsCheckedBeforeItIsQueued)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    UUID id("0a0a0a0a-0000-4000-8000-00000000000b");
    EXPECT_EQ(publisher->Publish(PublishImage_t(folder.Path("missing.jpg")), id), RESULT_NOT_AVAILABLE);
    // A video record made without its flag is a local file.
    PublishVideo_t video;
    video.path = folder.Path("missing.mp4");
    EXPECT_EQ(publisher->Publish(video, id), RESULT_NOT_AVAILABLE);
    {
        // Nor anything that is not a regular file.
        const Fifo fifo(folder.Path("fifo.jpg"));
        EXPECT_EQ(publisher->Publish(PublishImage_t(fifo.Path()), id), RESULT_NOT_AVAILABLE);
        EXPECT_EQ(publisher->Publish(PublishImage_t(folder.Path()), id), RESULT_NOT_AVAILABLE);
        video.path = fifo.Path();
        EXPECT_EQ(publisher->Publish(video, id), RESULT_NOT_AVAILABLE);
    }
    EXPECT_EQ(id, UUID("0a0a0a0a-0000-4000-8000-00000000000b"));
    const std::string text = folder.Path("notes.txt");
    tavrelo::test::WriteFile(text, "plain text");
    UUID refused;
    ASSERT_EQ(publisher->Publish(PublishImage_t(text), refused), RESULT_OK);
    ASSERT_TRUE(observer.WaitFor("failed "));
    // Named by the id the publish handed out: the display was never asked
    // for an element.
    ASSERT_EQ(observer.Lines().size(), 1u);
    EXPECT_EQ(observer.Lines()[0],
              "failed " + refused.ToString() + " " + text + " " + Hex(static_cast<uint32_t>(RESULT_UNSUPPORTED_IMAGE)));
    EXPECT_TRUE(Elements().empty());
    const UUID posted = PublishImage_t(Fixture("post-200x100.png")).Publish(publisher.Get());
    EXPECT_FALSE(posted.IsNil());
    ASSERT_TRUE(WaitForElements(1));
    ASSERT_TRUE(WaitForTransfersEnded(1));
    ASSERT_TRUE(streams->WriteImage(Elements().front(), folder.Path("received.png")));
    EXPECT_TRUE(tavrelo::test::Shell("cmp -s " + Fixture("post-200x100.png") + " " + folder.Path("received.png")));
    ASSERT_EQ(publisher->Unpublish(Elements().front()), RESULT_OK);
    ASSERT_TRUE(WaitForElements(0));
}

// An image whose turn comes in the queue after its request was taken is
// answered with what keeps it from the display: neither JPEG nor PNG, gone
// since the request, no descriptor free to open it, or too large to send.
// The display never hears of it, and the image ahead of it goes up.
TEST_F(PublisherTest, AQueuedImageThatCannotGoIsAnsweredWithItsCause)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    constexpr uint16_t kCreateElement = 2;
    const std::shared_ptr<PublishedShares> shares = publisher->GetPublishedShares();
    const std::string jpeg = tavrelo::test::ReadFile(Fixture("thumb-640x480.jpg"));
    const std::string queuedPath = folder.Path("queued.jpg");
    const std::string aheadPath = folder.Path("ahead.png");
    tavrelo::test::WriteFile(aheadPath, tavrelo::test::ReadFile(Fixture("post-200x100.png")));
    // The stream's wake-up is made at the first upload and kept: it takes no
    // descriptor while they are taken.
    UUID element;
    UUID first;
    ASSERT_EQ(publisher->Publish(PublishImage_t(Fixture("post-200x100.png")), first), RESULT_OK);
    ASSERT_EQ(shares->WaitForElement(first, 10000, &element), RESULT_OK);
    ASSERT_TRUE(WaitForTransfersEnded(1));
    ASSERT_EQ(publisher->UnpublishAll(), RESULT_OK);
    ASSERT_TRUE(WaitForElements(0));
    enum class Cause { NoImage, Removed, NoDescriptor, TooLarge };
    // The refusal runs first: the sanitizer's type check has met its classes
    // before the descriptors are taken (see DescriptorPressure.h).
    const struct {
        const char* name;
        Cause cause;
        std::string content;
        RESULT expected;
    } cases[] = {
        {"no image", Cause::NoImage, "not an image at all", RESULT_UNSUPPORTED_IMAGE},
        {"removed", Cause::Removed, jpeg, RESULT_NOT_AVAILABLE},
        {"no descriptor", Cause::NoDescriptor, jpeg, RESULT_TOO_FEW_OPEN_FILES},
        // 4 GiB, sparse: past what the 32-bit length carries.
        {"too large", Cause::TooLarge, jpeg, RESULT_IMAGE_STREAM_WRITE_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        observer.Clear();
        streams->Clear();
        sim->ClearCalls();
        tavrelo::test::WriteFile(queuedPath, c.content);
        if (c.cause == Cause::TooLarge) {
            ASSERT_EQ(truncate(queuedPath.c_str(), off_t{1} << 32), 0);
        }
        // The queue waits at the image ahead, whose element the display has
        // not made yet.
        Display().HoldReplies(kCreateElement, true);
        UUID ahead;
        ASSERT_EQ(publisher->Publish(PublishImage_t(aheadPath), ahead), RESULT_OK);
        ASSERT_TRUE(Display().WaitForHeldCall(kCreateElement, 10000));
        UUID queued;
        ASSERT_EQ(publisher->Publish(PublishImage_t(queuedPath), queued), RESULT_OK);
        std::unique_ptr<tavrelo::test::DescriptorPressure> pressure;
        if (c.cause == Cause::Removed) {
            ASSERT_EQ(unlink(queuedPath.c_str()), 0);
        } else if (c.cause == Cause::NoDescriptor) {
            // The image ahead frees its descriptor once sent: the limit goes
            // down to its number, so that none frees up for the one queued.
            const int aheadFd = DescriptorOf(aheadPath);
            ASSERT_GE(aheadFd, 0);
            pressure = std::make_unique<tavrelo::test::DescriptorPressure>(0);
            ASSERT_TRUE(pressure->Applied());
            rlimit below{};
            ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &below), 0);
            below.rlim_cur = static_cast<rlim_t>(aheadFd);
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &below), 0);
        }
        Display().HoldReplies(kCreateElement, false);
        const RESULT answer = shares->WaitForElement(queued, 20000, &element);
        pressure.reset();
        EXPECT_EQ(answer, c.expected) << Hex(static_cast<uint32_t>(answer));
        ASSERT_TRUE(observer.WaitFor("failed "));
        EXPECT_EQ(observer.Lines("failed "), std::vector<std::string>{"failed " + queued.ToString() + " " + queuedPath +
                                                                      " " + Hex(static_cast<uint32_t>(c.expected))});
        ASSERT_EQ(shares->WaitForElement(ahead, 10000, &element), RESULT_OK);
        ASSERT_TRUE(WaitForTransfersEnded(1));
        Drain();
        EXPECT_EQ(Elements(), std::vector<UUID>{element});
        EXPECT_EQ(sim->CallsTo(SIM_IID_MEDIA_MANAGER, kCreateElement).size(), 1u);
        ASSERT_EQ(publisher->UnpublishAll(), RESULT_OK);
        ASSERT_TRUE(WaitForElements(0));
    }
}

// A caller that gave up waiting for its share was told it failed: once the
// display makes the element after all, it goes again, for an image on the
// file-posting queue as for the desktop on the publisher's thread; a share
// queued behind it whose caller gave up too is skipped when its turn comes,
// so the display never hears of it (an image behind the image, a display's
// video behind the desktop).
TEST_F(PublisherTest, AShareGivenUpOnBeforeTheDisplayMadeItIsTakenBack)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    constexpr uint16_t kCreateElement = 2;
    constexpr uint16_t kDestroyElement = 3;
    const std::shared_ptr<PublishedShares> shares = publisher->GetPublishedShares();
    for (const bool image : {true, false}) {
        SCOPED_TRACE(image ? "image" : "desktop");
        streams->Clear();
        sim->ClearCalls();
        Display().HoldReplies(kCreateElement, true);
        UUID asked;
        ASSERT_EQ(image ? publisher->Publish(PublishImage_t(Fixture("thumb-640x480.jpg")), asked)
                        : publisher->Publish(PublishDesktop_t(), asked),
                  RESULT_OK);
        ASSERT_TRUE(Display().WaitForHeldCall(kCreateElement, 10000));
        UUID queued;
        ASSERT_EQ(image ? publisher->Publish(PublishImage_t(Fixture("post-200x100.png")), queued)
                        : publisher->Publish(PublishVideo_t("clips/intro.mp4", true), queued),
                  RESULT_OK);
        UUID element;
        EXPECT_EQ(shares->WaitForElement(asked, 50, &element), RESULT_TIMEOUT);
        EXPECT_EQ(shares->WaitForElement(queued, 50, &element), RESULT_TIMEOUT);
        Display().HoldReplies(kCreateElement, false);
        // The display made it, and it went again.
        EXPECT_TRUE(WaitUntil(
            [&] { return !sim->CallsTo(SIM_IID_MEDIA_MANAGER, kDestroyElement).empty() && Elements().empty(); }));
        Drain();
        EXPECT_TRUE(Elements().empty());
        EXPECT_EQ(WaitForTransfersEnded(1, 0), false);
        if (image) {
            // The queue is through with both once an image after them is up.
            UUID after;
            ASSERT_EQ(publisher->Publish(PublishImage_t(Fixture("post-200x100.png")), after), RESULT_OK);
            ASSERT_EQ(shares->WaitForElement(after, 10000, &element), RESULT_OK);
            ASSERT_TRUE(WaitForTransfersEnded(1));
            ASSERT_EQ(publisher->Unpublish(element), RESULT_OK);
            ASSERT_TRUE(WaitForElements(0));
        }
        EXPECT_EQ(sim->CallsTo(SIM_IID_MEDIA_MANAGER, kCreateElement).size(), image ? 2u : 1u);
        EXPECT_TRUE(observer.Lines("failed").empty());
        UUID desktop;
        EXPECT_FALSE(publisher->GetPublishedDesktopId(desktop));
    }
}

TEST_F(PublisherTest, DisconnectingRightAfterUnpublishAllTakesEverythingOff)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    UUID asked;
    ASSERT_EQ(publisher->Publish(PublishImage_t(Fixture("post-200x100.png")), asked), RESULT_OK);
    ASSERT_EQ(publisher->Publish(PublishImage_t(Fixture("thumb-640x480.jpg")), asked), RESULT_OK);
    ASSERT_EQ(publisher->Publish(PublishDesktop_t(), asked), RESULT_OK);
    ASSERT_TRUE(WaitForTransfersEnded(2));
    Drain();
    ASSERT_EQ(Elements().size(), 3u);
    // The session ends at once, as a user who removes everything and
    // disconnects.
    ASSERT_EQ(publisher->UnpublishAll(), RESULT_OK);
    publisher.Reset();
    EXPECT_TRUE(Elements().empty());
    EXPECT_EQ(observer.Lines("desktop"), (std::vector<std::string>{"desktop 1", "desktop 0"}));
}

TEST_F(PublisherTest, UnpublishAllDuringABatchLeavesNoneOfItsFiles)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    constexpr uint16_t kCreateElement = 2;
    const std::vector<std::string> batch(5, Fixture("post-200x100.png"));
    // Once the user's posts are withdrawn, the session goes on or ends at
    // once (a disconnect releases the publisher right after).
    for (const bool sessionEnds : {false, true}) {
        SCOPED_TRACE(sessionEnds ? "session ends" : "session goes on");
        if (!publisher) {
            ASSERT_NO_FATAL_FAILURE(NewSession(kCurrentDisplay));
        }
        sim->ClearCalls();
        // The first file's element exists but its upload waits at the
        // display: the publisher does not know it yet.
        streams->HoldWrites(true);
        ASSERT_EQ(publisher->PublishFiles(batch, UUID()), RESULT_OK);
        ASSERT_TRUE(WaitForElements(1));
        ASSERT_EQ(publisher->UnpublishAll(), RESULT_OK);
        if (sessionEnds) {
            streams->HoldWrites(false);
            publisher.Reset();
        } else {
            Drain();
            streams->HoldWrites(false);
            EXPECT_TRUE(WaitForElements(0, 5000));
            publisher.Reset();
        }
        EXPECT_TRUE(Elements().empty());
        EXPECT_EQ(sim->CallsTo(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kCreateElement).size(), 1u);
    }
}
