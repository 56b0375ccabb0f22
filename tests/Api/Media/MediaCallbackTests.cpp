#include "MediaTestSupport.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace mediatest;

namespace {

const UUID kElement("3d4e5f6a-7b8c-4d9e-0fa1-b2c3d4e5f6a7");
const UUID kOtherUser("4e5f6a7b-8c9d-4e0f-a1b2-c3d4e5f6a7b8");
const UUID kStack("5f6a7b8c-9d0e-4fa1-b2c3-d4e5f6a7b8c9");
const UUID kImageType("7C03EE16-7053-4654-8323-497DE046F2AF");

std::string Thumbnail()
{
    return tavrelo::test::ReadFile(std::string(TAVRELO_TEST_FIXTURES) + "/media/thumb-640x480.jpg");
}

// A grey arithmetic-coded JPEG of that many pixels a side in 128 bytes.
std::string ArithmeticJpeg(int side)
{
    return tavrelo::test::ReadFile(std::string(TAVRELO_TEST_FIXTURES) + "/jpeg/arithmetic-" + std::to_string(side) +
                                   ".jpg");
}

std::string Created(const UUID& element)
{
    return Wire().Id(element).Bool(false).Id(kOtherUser).U64(0).Id(kImageType).Bytes();
}

int64_t MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

struct Rgba {
    int r, g, b;
};

Rgba PixelAt(const RecordingMediaListener::Thumbnail& t, uint32_t x, uint32_t y)
{
    const auto* p =
        reinterpret_cast<const uint8_t*>(t.pixels->GetBuffer()) + (static_cast<size_t>(y) * t.width + x) * 4;
    return {p[0], p[1], p[2]};
}

bool IsRed(Rgba p)
{
    return p.r > 200 && p.g < 60 && p.b < 60;
}

bool IsBlue(Rgba p)
{
    return p.b > 200 && p.r < 60 && p.g < 60;
}

}  // namespace

TEST_F(MediaTest, CallbacksReachTheListenerDecodedAndInOrder)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    const std::string e = kElement.ToString();
    const std::string u = kOtherUser.ToString();
    const std::string s = kStack.ToString();
    const std::vector<std::pair<uint16_t, std::string>> pushes = {
        {1, Wire().Id(kElement).Bool(false).Id(kOtherUser).U64(0).Id(kImageType).Bytes()},
        // An older display: no flags before the media type.
        {1, Wire().Id(kElement).Bool(true).Id(kOtherUser).Id(kImageType).Bytes()},
        {5, Wire().Id(kElement).Str("Bob's chart").U32(1).U32(2).U32(3).Bytes()},
        {5, Wire().Id(kElement).Bytes()},
        {6, Wire().Id(kElement).Bytes()},
        {7, Wire().Id(kElement).Bool(false).Str("Not now").Bytes()},
        {9, Wire().Id(kStack).Id(kOtherUser).Bool(true).Bytes()},
        {11, Wire().Id(kStack).Id(kOtherUser).U32(2).Id(kElement).Id(kOtherUser).Id(UUID()).Bytes()},
        {13, Wire().Id(kStack).Id(kOtherUser).U32(1).Id(kOtherUser).Id(kElement).Bytes()},
        {12, Wire().Id(kStack).Id(kOtherUser).U32(1).Id(kElement).Bytes()},
        {14, Wire().Id(kStack).Id(kOtherUser).Id(kElement).Bytes()},
        {10, Wire().Id(kStack).Id(kOtherUser).Bool(false).Bytes()},
        {0, Wire().Id(kElement).Id(kOtherUser).Bytes()},
        // Ids the client does not use are accepted and change nothing.
        {3, Wire().Id(kElement).Bytes()},
        {4, std::string()},
        {16, std::string()},
        {17, Wire().U32(5).Bytes()},
        {19, std::string()},
        {250, Wire().Id(kElement).Bytes()},
    };
    for (const auto& push : pushes) {
        EXPECT_EQ(Display().Push(push.first, push.second), std::vector<RESULT>{RESULT_OK}) << push.first;
    }
    const std::string image = kImageType.ToString();
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{
                                     "created " + e + " " + u + " " + image + " 0",
                                     "created " + e + " " + u + " " + image + " 1",
                                     "approval " + e + " Bob's chart 1 2 3",
                                     "approval " + e + "  0 0 0",
                                     "cancelled " + e,
                                     "result " + e + " 0 Not now",
                                     "stack " + s + " " + u + " 1",
                                     "add " + s + " " + u + " " + Ids({kElement, kOtherUser}) + " " + UUID().ToString(),
                                     "reorder " + s + " " + u + " " + Ids({kOtherUser}) + " " + e,
                                     "remove " + s + " " + u + " " + Ids({kElement}),
                                     "focus " + s + " " + u + " " + e,
                                     "unstack " + s + " " + u + " 0",
                                     "destroyed " + e + " " + u,
                                 }));
}

TEST_F(MediaTest, AManagerGoingAwayWaitsForTheCallbackUnderWay)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    // A listener that holds the first stack callback until the test lets go.
    class Holding : public RecordingMediaListener {
    public:
        void OnMediaStackCreated(const UUID& stack, const UUID& user, bool placed) override
        {
            std::unique_lock<std::mutex> lock(gate);
            entered = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
            RecordingMediaListener::OnMediaStackCreated(stack, user, placed);
        }
        std::mutex gate;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    } holding;
    ASSERT_EQ(manager->AddNotify(&holding), RESULT_OK);
    std::vector<RESULT> statuses;
    std::thread display([&] { statuses = Display().Push(9, Wire().Id(kStack).Id(kOtherUser).Bool(true).Bytes()); });
    {
        std::unique_lock<std::mutex> lock(holding.gate);
        ASSERT_TRUE(holding.changed.wait_for(lock, std::chrono::seconds(10), [&] { return holding.entered; }));
    }
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        manager.reset();
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(released.load());
    {
        std::lock_guard<std::mutex> lock(holding.gate);
        holding.open = true;
        holding.changed.notify_all();
    }
    releaser.join();
    display.join();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(statuses, std::vector<RESULT>{RESULT_OK});
    EXPECT_EQ(holding.Events().size(), 1u);
    // Gone: the display's calls find no receiver.
    EXPECT_EQ(Display().Push(9, Wire().Id(kStack).Id(kOtherUser).Bool(true).Bytes()),
              std::vector<RESULT>{RESULT_NO_STUB});
    EXPECT_EQ(holding.Events().size(), 1u);
}

TEST_F(MediaTest, AMalformedCallbackNotifiesNobody)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    ASSERT_EQ(manager->SubscribeThumbnails({kElement}, false), RESULT_OK);
    const std::vector<std::pair<uint16_t, std::string>> pushes = {
        {0, Wire().Id(kElement).Bytes()},
        {1, Wire().Id(kElement).Bool(true).Id(kOtherUser).U64(0).Bytes()},
        {2, Wire().Id(kElement).U32(640).U32(480).Bytes()},
        // A byte count beyond the payload allocates nothing.
        {2, Wire().Id(kElement).U32(640).U32(480).U32(0x7FFFFFF0u).Raw("\xFF\xD8").Bytes()},
        {2, Wire().Id(kElement).U32(640).U32(480).U32(5).Raw("junk!").Bytes()},
        {5, std::string("\x01\x02", 2)},
        {6, std::string()},
        {7, Wire().Id(kElement).Bytes()},
        {9, Wire().Id(kStack).Id(kOtherUser).Bytes()},
        // A count far beyond the ids that came: the after-id is missing.
        {11, Wire().Id(kStack).Id(kOtherUser).U32(1000000).Id(kElement).Id(kElement).Bytes()},
        {13, Wire().Id(kStack).Id(kOtherUser).Bytes()},
        {14, Wire().Id(kStack).Id(kOtherUser).Bytes()},
        {18, Wire().U64(5).Bytes()},
    };
    for (const auto& push : pushes) {
        const std::vector<RESULT> statuses = Display().Push(push.first, push.second);
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_TRUE(Failed(statuses[0])) << "callback " << push.first;
    }
    // A removal list cut short hands on the ids that arrived.
    EXPECT_EQ(Display().Push(12, Wire().Id(kStack).Id(kOtherUser).U32(7).Id(kElement).Bytes()),
              std::vector<RESULT>{RESULT_OK});
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"remove " + kStack.ToString() + " " + kOtherUser.ToString() +
                                                           " " + Ids({kElement})}));
}

TEST_F(MediaTest, PostTypesCollapseAndEmptyFiltersGetTheDefaults)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    const std::string allFiles =
        "All Supported (*.jpg *.jpeg *.png *.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov *.mp4 *.ts *.webm "
        "*.mkv *.mpg);; Images (*.jpg *.jpeg *.png);; Videos (*.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov "
        "*.mp4 *.ts *.webm *.mkv *.mpg)";
    const std::string images = "Images (*.jpg *.jpeg *.png)";
    const std::string videos =
        "Videos (*.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov *.mp4 *.ts *.webm *.mkv *.mpg)";
    Display().Push(15, Wire().U32(3).U8(1).U8(1).U8(2).Str("").Str("").Str("").Bytes());
    Display().Push(15, Wire().U32(1).U8(4).Str("All (*.*)").Str("Pictures (*.bmp)").Str("").Bytes());
    // A count beyond the payload stops at its end.
    Display().Push(15, Wire().U32(0xFFFFFFFFu).U8(9).Bytes());
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{
                                     "posttypes {1,2} " + allFiles + " | " + images + " | " + videos,
                                     "posttypes {4} All (*.*) | Pictures (*.bmp) | " + videos,
                                     "posttypes {9} " + allFiles + " | " + images + " | " + videos,
                                 }));
}

// The simulator, as a display, sends no more thumbnails to a client that
// left: a benchmark that joins the same display again and again would
// otherwise see its subscriptions pile up in the process it measures.
TEST_F(MediaTest, TheDisplayForgetsTheThumbnailsOfAClientThatLeft)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    ASSERT_EQ(manager->SubscribeThumbnails({kElement}, false), RESULT_OK);
    ASSERT_EQ(Display().ThumbnailSubscriptions(), std::set<UUID>{kElement});
    manager->RemoveNotify(&listener);
    manager.reset();
    connection.reset();
    ASSERT_TRUE(sim->WaitForOpenConnections(SimPort::Callbacks, 0, 5000));
    EXPECT_TRUE(WaitUntil([&] { return Display().ThumbnailSubscriptions().empty(); }, 5000));
}

// The test's listener: asking after a thumbnail that never came, as a
// failing test does, reads as none and leaves nothing for its end to let go.
TEST(RecordingMediaListenerTest, AThumbnailThatNeverCameReadsAsNone)
{
    RecordingMediaListener listener;
    const RecordingMediaListener::Thumbnail t = listener.ThumbnailOf(UUID("6a7b8c9d-0000-4000-8000-00000000000f"));
    EXPECT_EQ(t.pixels, nullptr);
    EXPECT_EQ(t.width, 0u);
    EXPECT_EQ(t.height, 0u);
}

TEST_F(MediaTest, ThumbnailsAreDecodedAndTurnedUpright)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    ASSERT_EQ(manager->SubscribeThumbnails({kElement}, false), RESULT_OK);
    EXPECT_EQ(Display().ThumbnailSubscriptions(), std::set<UUID>{kElement});

    // As sent; the payload's own size allocates nothing, even a wild one.
    const std::string jpeg = Thumbnail();
    EXPECT_EQ(Display().PushThumbnail(kElement, 100000, 100000, jpeg), std::vector<RESULT>{RESULT_OK});
    ASSERT_TRUE(listener.WaitFor("thumbnail"));
    auto t = listener.ThumbnailOf(kElement);
    ASSERT_EQ(t.width, 640u);
    ASSERT_EQ(t.height, 480u);
    ASSERT_GE(t.pixels->GetCapacity(), 640 * 480 * 4);
    EXPECT_TRUE(IsRed(PixelAt(t, 10, 240)));
    EXPECT_TRUE(IsBlue(PixelAt(t, 630, 240)));

    // Orientation 6: the picture was taken turned; upright it is 480 x 640,
    // its left (red) half now on top.
    const std::string turned = tavrelo::sim::SimMediaManager::WithExifOrientation(jpeg, 6);
    tavrelo::test::TempFolder folder("media-thumb-");
    tavrelo::test::WriteFile(folder.Path("turned.jpg"), turned);
    EXPECT_EQ(tavrelo::test::RunCommand("exiftool -s3 -n -Orientation " + folder.Path("turned.jpg")), "6\n");
    EXPECT_EQ(Display().PushThumbnail(kElement, 640, 480, turned), std::vector<RESULT>{RESULT_OK});
    ASSERT_TRUE(listener.WaitFor("thumbnail", 2));
    t = listener.ThumbnailOf(kElement);
    ASSERT_EQ(t.width, 480u);
    ASSERT_EQ(t.height, 640u);
    EXPECT_TRUE(IsRed(PixelAt(t, 240, 10)));
    EXPECT_TRUE(IsBlue(PixelAt(t, 240, 630)));

    // A header that claims 10000 x 10000 is beyond what a display may make
    // us decode: refused before any pixel is allocated.
    std::string huge = jpeg;
    const size_t sof = huge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    huge.replace(sof + 5, 4, std::string("\x27\x10\x27\x10", 4));
    const std::vector<RESULT> refused = Display().PushThumbnail(kElement, 640, 480, huge);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(Failed(refused[0]));

    // 2048 x 2048 may be declared, but a thumbnail is kept no larger than
    // the scene shows: decoded at 1/2.
    std::string large = jpeg;
    large.replace(sof + 5, 4, std::string("\x08\x00\x08\x00", 4));
    EXPECT_EQ(Display().PushThumbnail(kElement, 2048, 2048, large), std::vector<RESULT>{RESULT_OK});
    ASSERT_TRUE(listener.WaitFor("thumbnail", 3));
    t = listener.ThumbnailOf(kElement);
    EXPECT_EQ(t.width, 1024u);
    EXPECT_EQ(t.height, 1024u);

    ASSERT_EQ(manager->UnsubscribeThumbnails({kElement}, false), RESULT_OK);
    EXPECT_EQ(listener.Events({"thumbnail"}).size(), 3u);
    EXPECT_TRUE(Display().ThumbnailSubscriptions().empty());
}

namespace {

// Makes a picture of its own of each thumbnail: one pixel, the decoded
// picture's at (630, 240), and notes what the decoded pixels held.
class MakingListener : public RecordingMediaListener {
public:
    RefCountedBuffer* MakeThumbnail(const UUID& element, uint32_t width, uint32_t height, const uint8_t* pixels,
                                    uint32_t* madeWidth, uint32_t* madeHeight) override
    {
        (void)element;
        if (width != 640 || height != 480) {
            return nullptr;
        }
        RefHolder<RefCountedBuffer> made;
        made.Attach(new RefCountedBuffer(4));
        std::memcpy(made->GetBuffer(), pixels + (size_t{240} * 640 + 630) * 4, 4);
        *madeWidth = 1;
        *madeHeight = 1;
        made->AddRef();
        return made.Get();
    }
};

}  // namespace

// A listener that makes its own picture of a thumbnail gets it from the
// decoded pixels and then brings it; one that does not gets the decoded
// pixels in a block of its own, which the next thumbnail's decoding leaves
// as it is.
TEST_F(MediaTest, AListenerMakesItsOwnPictureFromTheDecodedPixels)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    MakingListener maker;
    ASSERT_EQ(manager->AddNotify(&maker), RESULT_OK);
    ASSERT_EQ(manager->SubscribeThumbnails({kElement}, false), RESULT_OK);
    const std::string jpeg = Thumbnail();
    EXPECT_EQ(Display().PushThumbnail(kElement, 640, 480, jpeg), std::vector<RESULT>{RESULT_OK});
    ASSERT_TRUE(maker.WaitFor("thumbnail"));
    ASSERT_TRUE(listener.WaitFor("thumbnail"));
    const auto made = maker.ThumbnailOf(kElement);
    ASSERT_EQ(made.width, 1u);
    ASSERT_EQ(made.height, 1u);
    EXPECT_TRUE(IsBlue(PixelAt(made, 0, 0)));
    RefHolder<RefCountedBuffer> first;
    first = listener.ThumbnailOf(kElement).pixels;
    ASSERT_TRUE(first);
    EXPECT_EQ(listener.ThumbnailOf(kElement).width, 640u);

    // Turned upright to 480 x 640: the maker takes none, and both get the
    // decoded pixels; the first picture's block keeps the first.
    const std::string turned = tavrelo::sim::SimMediaManager::WithExifOrientation(jpeg, 6);
    EXPECT_EQ(Display().PushThumbnail(kElement, 640, 480, turned), std::vector<RESULT>{RESULT_OK});
    ASSERT_TRUE(maker.WaitFor("thumbnail", 2));
    ASSERT_TRUE(listener.WaitFor("thumbnail", 2));
    for (RecordingMediaListener* each : {static_cast<RecordingMediaListener*>(&maker), &listener}) {
        const auto t = each->ThumbnailOf(kElement);
        ASSERT_EQ(t.width, 480u);
        EXPECT_TRUE(IsRed(PixelAt(t, 240, 10)));
        EXPECT_TRUE(IsBlue(PixelAt(t, 240, 630)));
    }
    const RecordingMediaListener::Thumbnail kept{640, 480, first.Get()};
    EXPECT_TRUE(IsRed(PixelAt(kept, 10, 240)));
    EXPECT_TRUE(IsBlue(PixelAt(kept, 630, 240)));
    EXPECT_EQ(manager->RemoveNotify(&maker), RESULT_OK);
}

TEST_F(MediaTest, AModeratorAnswersApprovalRequestsAndThePosterHearsTheResult)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    // A second client posts; this one moderates.
    Ref<IConnection> posterConnection;
    ASSERT_EQ(ConnectAndLogOn(posterConnection, "Bob", "", "GUEST"), RESULT_OK);
    Ref<IMediaManager> posterManager;
    ASSERT_EQ(posterConnection->GetMediaManager(posterManager.out()), RESULT_OK);
    RecordingMediaListener poster;
    ASSERT_EQ(posterManager->AddNotify(&poster), RESULT_OK);

    UUID posts[3];
    for (UUID& post : posts) {
        std::ifstream file(std::string(TAVRELO_TEST_FIXTURES) + "/media/post-200x100.png", std::ios::binary);
        ASSERT_EQ(posterManager->CreateMediaElementFromImageFile(&file, &post, nullptr), RESULT_OK);
        EXPECT_EQ(Display().PushApprovalRequest(post, "Bob", 7, 8, 9), std::vector<RESULT>{RESULT_OK});
    }
    EXPECT_EQ(manager->SetMediaElementApprovalResponse(posts[0], true), RESULT_OK);
    EXPECT_EQ(manager->SetMediaElementApprovalResponse(posts[1], false), RESULT_OK);
    EXPECT_EQ(Display().PushApprovalCancelled(posts[2]), std::vector<RESULT>{RESULT_OK});

    EXPECT_EQ(Display().ApprovalResponses(), (std::vector<std::pair<UUID, bool>>{{posts[0], true}, {posts[1], false}}));
    ASSERT_TRUE(poster.WaitFor("result", 2));
    EXPECT_EQ(poster.Events({"result", "approval", "cancelled"}),
              (std::vector<std::string>{"result " + posts[0].ToString() + " 1 ",
                                        "result " + posts[1].ToString() + " 0 Refused by the moderator"}));
    EXPECT_EQ(listener.Events({"approval", "cancelled"}),
              (std::vector<std::string>{
                  "approval " + posts[0].ToString() + " Bob 7 8 9", "approval " + posts[1].ToString() + " Bob 7 8 9",
                  "approval " + posts[2].ToString() + " Bob 7 8 9", "cancelled " + posts[2].ToString()}));
    posterManager->RemoveNotify(&poster);
}

// 300 thumbnails of 128 bytes that each declare 8192 x 8192, sent ahead by
// the display: an element-created callback behind them arrives at once,
// whether the thumbnails are of an element this client shows or of one it
// never asked about. Neither is decoded; the first is refused by its header.
TEST_F(MediaTest, AFloodOfHugeThumbnailsHoldsNoCallbackBehindIt)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    const UUID kUnknown("6a7b8c9d-0e1f-4a2b-8c3d-e4f5a6b7c8d9");
    ASSERT_EQ(manager->SubscribeThumbnails({kElement}, false), RESULT_OK);
    const std::string jpeg = ArithmeticJpeg(8192);
    ASSERT_FALSE(jpeg.empty());
    for (const UUID& element : {kElement, kUnknown}) {
        SCOPED_TRACE(element == kElement ? "subscribed" : "never asked about");
        listener.Clear();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Display().SendThumbnails(element, 8192, 8192, jpeg, 300), 300u);
        EXPECT_EQ(Display().Push(1, Created(element)), std::vector<RESULT>{RESULT_OK});
        ASSERT_TRUE(listener.WaitFor("created", 1, 60000));
        EXPECT_LT(MsSince(start), 1000);
        EXPECT_TRUE(listener.Events({"thumbnail"}).empty());
    }
}

// Thumbnails a display may send (2048 x 2048, a hundredth of a second each
// to decode) sent ahead 300 at a time: the callback behind them does not
// wait for their decoding, and of one element only the latest that waits is
// decoded, so the last one sent is the one the listener ends with.
TEST_F(MediaTest, OnlyAnElementsLatestThumbnailWaitsToBeDecoded)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    ASSERT_EQ(manager->SubscribeThumbnails({kElement}, false), RESULT_OK);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Display().SendThumbnails(kElement, 2048, 2048, ArithmeticJpeg(2048), 300), 300u);
    ASSERT_EQ(Display().SendThumbnails(kElement, 640, 480, Thumbnail(), 1), 1u);
    EXPECT_EQ(Display().Push(1, Created(kElement)), std::vector<RESULT>{RESULT_OK});
    ASSERT_TRUE(listener.WaitFor("created", 1, 60000));
    EXPECT_LT(MsSince(start), 1000);

    ASSERT_TRUE(WaitUntil([&] { return listener.ThumbnailOf(kElement).width == 640; }, 60000));
    const auto t = listener.ThumbnailOf(kElement);
    EXPECT_EQ(t.height, 480u);
    EXPECT_TRUE(IsRed(PixelAt(t, 10, 240)));
    // Most of the 300 were replaced before their turn came.
    EXPECT_LT(listener.Events({"thumbnail"}).size(), 100u);
}

// 21,846 thumbnails padded to 120 KB after their end marker, 2.5 GB in all:
// what waits for the decoding is the element's latest one, so the client's
// memory grows by far less than they add up to (tens of MB; the bound
// leaves room for the address sanitizer's quarantine of freed blocks).
// Blocks of 1 MB would cost the sanitizer's allocator a mapping each, a
// minute in all on two busy cores; blocks of 120 KB come from its pools.
TEST_F(MediaTest, PaddedThumbnailsInBulkTakeNoMoreMemoryThanTheLatest)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    ASSERT_EQ(manager->SubscribeThumbnails({kElement}, false), RESULT_OK);
    std::string padded = ArithmeticJpeg(2048);
    padded.resize(120 << 10, '\0');

    const long before = tavrelo::test::ResidentKb();
    std::atomic<long> peak{before};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done.load()) {
            peak.store(std::max(peak.load(), tavrelo::test::ResidentKb()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    constexpr size_t kThumbnails = 21846;
    // A client whose callbacks fall behind reads no further until they
    // catch up: the sends wait, and none is lost.
    EXPECT_EQ(Display().SendThumbnails(kElement, 2048, 2048, padded, kThumbnails), kThumbnails);
    EXPECT_EQ(Display().Push(1, Created(kElement)), std::vector<RESULT>{RESULT_OK});
    EXPECT_TRUE(listener.WaitFor("created", 1, 20000));
    done.store(true);
    sampler.join();
    const long growthMb = (peak.load() - before) / 1024;
    RecordProperty("resident_growth_mb", std::to_string(growthMb));
    std::cout << "resident memory growth: " << growthMb << " MB" << std::endl;
    EXPECT_LT(growthMb, 512);
}

namespace {

// Holds the decoder's thread in its first thumbnail until the gate opens:
// what the display sends meanwhile waits to be decoded.
class HoldingListener : public RecordingMediaListener {
public:
    void OnThumbnail(const UUID& element, uint32_t width, uint32_t height, RefCountedBuffer* pixels) override
    {
        if (hold.exchange(false)) {
            entered.Set();
            gate.Wait(-1);
        }
        RecordingMediaListener::OnThumbnail(element, width, height, pixels);
    }
    std::atomic<bool> hold{true};
    tavrelo::Event entered{true, false};
    tavrelo::Event gate{true, false};
};

// Ten of another user's images, each with a 640x480 thumbnail padded to
// 4 MB: while the first decodes (held), eight fill what may wait and the
// tenth finds no room.
std::vector<UUID> TenPaddedThumbnails(tavrelo::sim::SimMediaManager& display)
{
    std::string padded = Thumbnail();
    padded.resize(4 << 20, '\0');
    std::vector<UUID> elements;
    for (int i = 0; i < 10; ++i) {
        elements.push_back(display.AddElement(kOtherUser, kImageType));
        display.SetThumbnail(elements.back(), 640, 480, padded);
    }
    return elements;
}

}  // namespace

// Decodable thumbnails of an element this client never subscribed to are
// not decoded: the one subscribed to behind them is the only one delivered.
TEST_F(MediaTest, ThumbnailsOfAnElementNeverAskedForAreNotDecoded)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    const UUID kUnknown("6a7b8c9d-0e1f-4a2b-8c3d-e4f5a6b7c8d9");
    ASSERT_EQ(manager->SubscribeThumbnails({kElement}, false), RESULT_OK);
    ASSERT_EQ(Display().SendThumbnails(kUnknown, 640, 480, Thumbnail(), 3), 3u);
    EXPECT_EQ(Display().PushThumbnail(kElement, 640, 480, Thumbnail()), std::vector<RESULT>{RESULT_OK});
    ASSERT_TRUE(listener.WaitFor("thumbnail " + kElement.ToString()));
    EXPECT_EQ(listener.Events({"thumbnail"}),
              std::vector<std::string>{"thumbnail " + kElement.ToString() + " 640x480"});
}

// Thumbnails that find the decoder's queue full (nine of 4 MB while one is
// being decoded; the queue holds 32 MB) are not lost: once nothing waits,
// the client subscribes to them again and the display sends them anew. A
// display may refuse that subscription: what did not come is asked for once
// more when the batch has had its time.
TEST_F(MediaTest, AThumbnailDroppedForRoomIsAskedForAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the first re-ask refused" : "the re-ask taken");
        HoldingListener holder;
        ASSERT_EQ(manager->AddNotify(&holder), RESULT_OK);
        const std::vector<UUID> elements = TenPaddedThumbnails(Display());
        // The two subscriptions of the test's go through.
        if (refused) {
            sim->ForceStatus(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 9, RESULT_FAIL, 2);
        }
        const size_t subscriptions = sim->CallsTo(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 9).size();
        ASSERT_EQ(manager->SubscribeThumbnails({elements.front()}, false), RESULT_OK);
        ASSERT_TRUE(holder.entered.Wait(10000));
        ASSERT_EQ(manager->SubscribeThumbnails(std::vector<UUID>(elements.begin() + 1, elements.end()), false),
                  RESULT_OK);
        EXPECT_TRUE(sim->WaitForQueuedPushes(20000));
        EXPECT_TRUE(holder.Events({"thumbnail"}).empty());

        holder.gate.Set();
        if (refused) {
            EXPECT_TRUE(sim->WaitForCall(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 9, 10000, subscriptions + 3));
            sim->ClearForcedStatuses();
        }
        const bool all = WaitUntil(
            [&] {
                return std::all_of(elements.begin(), elements.end(),
                                   [&](const UUID& e) { return holder.ThumbnailOf(e).width == 640; });
            },
            30000);
        EXPECT_TRUE(all);
        EXPECT_EQ(manager->RemoveNotify(&holder), RESULT_OK);
    }
}

// A display that refuses the re-ask for good is asked less and less often:
// over a minute, 5, 15 and 35 s after the first re-ask (each wait twice the
// one before), not every 5 s, and the log says so once. The test stops the
// re-asks' clock and drives it 5 s at a time. Once the display
// answers, a later re-ask still pictures the post.
TEST_F(MediaTest, ADisplayThatKeepsRefusingAReaskIsAskedLessAndLessOften)
{
    using tavrelo::sim::SIM_IID_MEDIA_MANAGER;
    constexpr uint16_t kSubscribe = 9;
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    LogCapture log;
    HoldingListener holder;
    ASSERT_EQ(manager->AddNotify(&holder), RESULT_OK);
    const std::vector<UUID> elements = TenPaddedThumbnails(Display());
    ASSERT_TRUE(Impl()->AdvanceThumbnailClockForTesting(0, 10000));
    // The two subscriptions of the test's go through; every re-ask is refused.
    sim->ForceStatus(SIM_IID_MEDIA_MANAGER, kSubscribe, RESULT_FAIL, 2);
    ASSERT_EQ(manager->SubscribeThumbnails({elements.front()}, false), RESULT_OK);
    ASSERT_TRUE(holder.entered.Wait(10000));
    ASSERT_EQ(manager->SubscribeThumbnails(std::vector<UUID>(elements.begin() + 1, elements.end()), false), RESULT_OK);
    EXPECT_TRUE(sim->WaitForQueuedPushes(20000));
    holder.gate.Set();
    ASSERT_TRUE(sim->WaitForCall(SIM_IID_MEDIA_MANAGER, kSubscribe, 10000, 3)) << "no first re-ask";

    const auto reasks = [&] { return sim->CallsTo(SIM_IID_MEDIA_MANAGER, kSubscribe).size() - 3; };
    std::vector<int> reaskedAt;
    for (int second = 5; second <= 60; second += 5) {
        ASSERT_TRUE(Impl()->AdvanceThumbnailClockForTesting(5000, 10000));
        while (reaskedAt.size() < reasks()) {
            reaskedAt.push_back(second);
        }
    }
    EXPECT_EQ(reaskedAt, (std::vector<int>{5, 15, 35}));
    size_t refusalLines = 0;
    for (const std::string& line : log->Lines()) {
        refusalLines += line.find("The display keeps refusing thumbnails asked for again") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(refusalLines, 1u);

    sim->ClearForcedStatuses();
    EXPECT_EQ(holder.ThumbnailOf(elements.back()).width, 0u);
    ASSERT_TRUE(Impl()->AdvanceThumbnailClockForTesting(20000, 10000));
    EXPECT_TRUE(WaitUntil([&] { return holder.ThumbnailOf(elements.back()).width == 640; }, 30000));
    EXPECT_EQ(reasks(), 4u);
    EXPECT_EQ(manager->RemoveNotify(&holder), RESULT_OK);
}

// While the decoding is held up, a display that sends thumbnails ahead of
// the answers, 1 MB each, finds the client reading no further than its
// callbacks keep up with, and waits in its sends. Calls on the main
// connection are answered at once meanwhile; once the decoding goes on,
// the sends finish and the callback behind them arrives.
TEST_F(MediaTest, CallsAreAnsweredWhileTheCallbacksWaitForTheirListeners)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    HoldingListener holder;
    ASSERT_EQ(manager->AddNotify(&holder), RESULT_OK);
    // Far more than the decoder keeps waiting, the transport reads ahead
    // and the sockets hold.
    constexpr size_t kThumbnails = 100;
    std::vector<UUID> elements(kThumbnails);
    for (UUID& element : elements) {
        element.Generate();
    }
    ASSERT_EQ(manager->SubscribeThumbnails(elements, false), RESULT_OK);
    std::string padded = Thumbnail();
    padded.resize(1 << 20, '\0');
    std::atomic<size_t> sent{0};
    std::thread display([&] {
        for (const UUID& element : elements) {
            sent += Display().SendThumbnails(element, 640, 480, padded, 1);
        }
    });
    ASSERT_TRUE(holder.entered.Wait(10000));
    size_t seen = 0;
    bool stalled = false;
    for (int i = 0; i < 40 && !stalled; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stalled = sent.load() == seen;
        seen = sent.load();
    }
    EXPECT_TRUE(stalled);
    EXPECT_LT(sent.load(), kThumbnails);
    const auto start = std::chrono::steady_clock::now();
    std::vector<IMediaManager::EncodingStruct> encodings;
    EXPECT_EQ(manager->GetSupportedEncodings(&encodings), RESULT_OK);
    EXPECT_LT(MsSince(start), 1000);

    holder.gate.Set();
    display.join();
    EXPECT_EQ(sent.load(), kThumbnails);
    EXPECT_EQ(Display().Push(1, Created(kElement)), std::vector<RESULT>{RESULT_OK});
    EXPECT_TRUE(listener.WaitFor("created", 1, 20000));
    EXPECT_TRUE(IConnectionInternal::From(connection.get())->IsConnected());
    EXPECT_EQ(manager->RemoveNotify(&holder), RESULT_OK);
}

namespace {

// Knows which elements got a thumbnail and keeps no pixels: a join of
// thousands of posts would otherwise keep gigabytes here. Each thumbnail
// takes it 3 ms, as decoding a photo's takes longer than its bytes take to
// arrive, without spending the test's CPU on it.
class PicturedElements : public RecordingMediaListener {
public:
    void OnThumbnail(const UUID& element, uint32_t width, uint32_t height, RefCountedBuffer* pixels) override
    {
        (void)width;
        (void)height;
        (void)pixels;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::lock_guard<std::mutex> lock(m_pictureLock);
        m_pictured.insert(element);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_pictureLock);
        return m_pictured.size();
    }

private:
    std::mutex m_pictureLock;
    std::set<UUID> m_pictured;
};

}  // namespace

// A join of 2,000 posts whose thumbnails the display sends as fast as the
// client takes them, 96 KB each (small pixels, quick to decode: what counts
// is the bytes that wait for the decoder), 190 MB in all, six times what may
// wait. Every post gets its picture, and the display sends each about once,
// not again and again for those that found the decoder busy; the session
// stays. The display waits for each answer, or sends its calls ahead of the
// answers (here over TLS, whose records the reader may hold decrypted while
// it waits), or one-way.
void MediaTest::JoinOfThousandsOfThumbnails(tavrelo::sim::SimThumbnailCalls calls, bool tls)
{
    SimConfig config;
    config.recordRequestBytes = false;
    config.thumbnailCalls = calls;
    config.tls = tls;
    ASSERT_NO_FATAL_FAILURE(StartDisplay(config));
    PicturedElements pictured;
    ASSERT_EQ(manager->AddNotify(&pictured), RESULT_OK);
    ASSERT_TRUE(sim->WaitForCall(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 0, 5000));

    constexpr size_t kPosts = 2000;
    std::string padded = tavrelo::test::ReadFile(std::string(TAVRELO_TEST_FIXTURES) + "/media/thumb-32x32.jpg");
    padded.resize(96 * 1024, '\0');
    const auto jpeg = std::make_shared<const std::string>(std::move(padded));
    std::vector<UUID> posts;
    for (size_t i = 0; i < kPosts; ++i) {
        posts.push_back(Display().AddElement(kOtherUser, kImageType));
        Display().SetThumbnail(posts.back(), 2048, 2048, jpeg);
    }
    const auto start = std::chrono::steady_clock::now();
    // As the model asks: at most 1,024 ids a request.
    for (size_t first = 0; first < kPosts; first += 1024) {
        const auto end = posts.begin() + static_cast<std::ptrdiff_t>(std::min(kPosts, first + 1024));
        ASSERT_EQ(manager->SubscribeThumbnails(std::vector<UUID>(posts.begin() + first, end), false), RESULT_OK);
    }
    const bool all = WaitUntil([&] { return pictured.Count() == kPosts; }, 120000);
    const int64_t ms = MsSince(start);
    EXPECT_TRUE(sim->WaitForQueuedPushes(20000));
    size_t sent = 0;
    for (const auto& call : sim->CallsTo(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 2)) {
        sent += call.port == SimPort::Callbacks ? 1 : 0;
    }
    std::cout << pictured.Count() << " of " << kPosts << " pictured in " << ms << " ms; " << sent << " thumbnails sent"
              << std::endl;
    EXPECT_TRUE(all) << pictured.Count() << " of " << kPosts << " pictured";
    EXPECT_LE(sent, kPosts * 3 / 2);
    EXPECT_TRUE(IConnectionInternal::From(connection.get())->IsConnected());
    EXPECT_EQ(manager->RemoveNotify(&pictured), RESULT_OK);
}

TEST_F(MediaTest, AJoinOfThousandsOfThumbnailsCostsEachAboutOnce)
{
    ASSERT_NO_FATAL_FAILURE(JoinOfThousandsOfThumbnails(tavrelo::sim::SimThumbnailCalls::AwaitAnswer));
}

TEST_F(MediaTest, AJoinOfThousandsOfThumbnailsSentAheadOfTheAnswersOverTlsCostsEachAboutOnce)
{
    ASSERT_NO_FATAL_FAILURE(JoinOfThousandsOfThumbnails(tavrelo::sim::SimThumbnailCalls::Ahead, true));
}

TEST_F(MediaTest, AJoinOfThousandsOfOneWayThumbnailsCostsEachAboutOnce)
{
    ASSERT_NO_FATAL_FAILURE(JoinOfThousandsOfThumbnails(tavrelo::sim::SimThumbnailCalls::OneWay));
}

// An element given up (its approval request withdrawn) while the thumbnail
// dropped for it is being asked for again stays given up: whatever the
// order, the display keeps no subscription to it.
TEST_F(MediaTest, AnElementGivenUpWhileItsThumbnailIsAskedForAgainStaysGivenUp)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(Listen());
    HoldingListener holder;
    ASSERT_EQ(manager->AddNotify(&holder), RESULT_OK);
    const std::vector<UUID> elements = TenPaddedThumbnails(Display());
    const UUID given = elements.back();
    std::atomic<bool> hooked{false};
    std::thread unsubscriber;
    Impl()->SetReaskHookForTesting([&](const std::vector<UUID>& ids) {
        if (std::find(ids.begin(), ids.end(), given) == ids.end() || hooked.exchange(true)) {
            return;
        }
        // The withdrawal comes on another thread while the re-ask stands
        // between its check and its calls; the re-ask goes on once that
        // call is done or, where it has to wait for the re-ask, after 1 s.
        auto done = std::make_shared<tavrelo::Event>(true, false);
        unsubscriber = std::thread([this, given, done] {
            manager->UnsubscribeThumbnails({given}, false);
            done->Set();
        });
        done->Wait(1000);
    });
    ASSERT_EQ(manager->SubscribeThumbnails({elements.front()}, false), RESULT_OK);
    ASSERT_TRUE(holder.entered.Wait(10000));
    ASSERT_EQ(manager->SubscribeThumbnails(std::vector<UUID>(elements.begin() + 1, elements.end()), false), RESULT_OK);
    EXPECT_TRUE(sim->WaitForQueuedPushes(20000));
    holder.gate.Set();

    EXPECT_TRUE(WaitUntil([&] { return hooked.load(); }, 30000));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return std::all_of(elements.begin(), elements.end() - 1,
                               [&](const UUID& e) { return holder.ThumbnailOf(e).width == 640; });
        },
        30000));
    // Two subscriptions of the test's, then the re-ask's.
    EXPECT_TRUE(sim->WaitForCall(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 9, 10000, 3));
    if (unsubscriber.joinable()) {
        unsubscriber.join();
    }
    Impl()->SetReaskHookForTesting(nullptr);
    const std::set<UUID> subscribed = Display().ThumbnailSubscriptions();
    EXPECT_EQ(subscribed.count(given), 0u);
    EXPECT_EQ(subscribed.size(), elements.size() - 1);
    EXPECT_EQ(manager->RemoveNotify(&holder), RESULT_OK);
}
