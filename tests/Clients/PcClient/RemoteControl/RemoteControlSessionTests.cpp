// The remote control on the real client layer, in an X server of its own:
// curl drives a session with the display simulator from connect to
// disconnect, and the simulator shows what reached the display.
#include "ClientLayerSession.h"
#include "ClientLayerSessionTest.h"
#include "DescriptorPressure.h"
#include "MuteListener.h"
#include "OpenFileHeadroom.h"
#include "PublisherTestSupport.h"
#include "RemoteControlFixture.h"
#include "SimMediaManager.h"
#include "StreamTestSupport.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestShell.h"
#include "ThrottledRelay.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using pubtest::WaitUntil;
using tavrelo::test::CurlGet;
using tavrelo::test::ReplyBody;

constexpr char kNil[] = "00000000-0000-0000-0000-000000000000";
constexpr uint16_t kCreateElement = 2;

class RemoteControlSessionTest : public ClientLayerSessionTest {
protected:
    void SetUp() override
    {
        ClientLayerSessionTest::SetUp();
        port = tavrelo::test::PickFreePort();
        ASSERT_EQ(RESULT_OK, ClientRemoteControlHandler::CreateServer(port, &session, &server));
    }
    void TearDown() override
    {
        if (server) {
            server->Stop();
        }
        ClientLayerSessionTest::TearDown();
    }

    std::string Json(const std::string& target, std::vector<std::string> headers = {})
    {
        headers.push_back("Accept: application/json");
        return ReplyBody(CurlGet(port, target, headers));
    }
    std::vector<std::string> DisplayHeaders(uint16_t displayPort)
    {
        return {"ip: 127.0.0.1", "port: " + std::to_string(displayPort), "userName: Alice"};
    }

    // The simulator, with the display's receiver of media streams.
    void StartSimWithStreams()
    {
        StartSim();
        streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
        ASSERT_EQ(sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
                  RESULT_OK);
    }

    ClientLayerSession session;
    RefHolder<HttpServer> server;
    uint16_t port = 0;
    RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
};

TEST_F(RemoteControlSessionTest, ConnectShareUnpublishAndDisconnect)
{
    ASSERT_NO_FATAL_FAILURE(StartSimWithStreams());

    // Without a session nothing is posted.
    EXPECT_EQ("{\"function\":\"ShareDesktop\",\"mediaId\":\"" + std::string(kNil) + "\",\"result\":\"failure\"}",
              Json("/rc/ShareDesktop"));
    // Nobody listens there.
    EXPECT_EQ("{\"function\":\"ConnectToDisplay\",\"result\":\"failure\"}",
              Json("/rc/ConnectToDisplay", DisplayHeaders(tavrelo::test::PickFreePort())));

    EXPECT_EQ("{\"function\":\"ConnectToDisplay\",\"result\":\"success\"}",
              Json("/rc/ConnectToDisplay", DisplayHeaders(sim->BasePort())));
    ASSERT_TRUE(events.WaitFor("connected"));
    EXPECT_EQ("{\"function\":\"GetIsConnected\",\"isConnected\":\"true\",\"result\":\"success\"}",
              Json("/rc/GetIsConnected"));

    const std::string shared = Json("/rc/ShareDesktop");
    const std::string prefix = "{\"function\":\"ShareDesktop\",\"mediaId\":\"";
    ASSERT_EQ(0u, shared.find(prefix)) << shared;
    const std::string mediaId = shared.substr(prefix.size(), 36);
    EXPECT_NE(kNil, mediaId);
    EXPECT_EQ(prefix + mediaId + "\",\"result\":\"success\"}", shared);
    // The answer is the element's id on the display, which is there by now.
    ASSERT_EQ(sim->MediaManager().Elements().size(), 1u);
    const std::string element = sim->MediaManager().Elements().front().id.ToString();
    EXPECT_EQ(element, mediaId);
    EXPECT_EQ("{\"function\":\"GetIsDesktopPublished\",\"mediaId\":\"" + element +
                  "\",\"isDesktopPublished\":\"true\",\"result\":\"success\"}",
              Json("/rc/GetIsDesktopPublished"));

    // An id that is none of ours is refused; the share's own id removes it.
    EXPECT_EQ("{\"function\":\"Unpublish\",\"result\":\"failure\"}",
              Json("/rc/Unpublish", {"mediaId: 0badc0de-0000-4000-8000-000000000001"}));
    EXPECT_EQ("{\"function\":\"Unpublish\",\"result\":\"success\"}", Json("/rc/Unpublish", {"mediaId: " + mediaId}));
    EXPECT_TRUE(WaitUntil([&] { return sim->MediaManager().Elements().empty(); }));
    // Once gone it is no longer ours.
    EXPECT_TRUE(WaitUntil([&] {
        return Json("/rc/Unpublish", {"mediaId: " + mediaId}) == "{\"function\":\"Unpublish\",\"result\":\"failure\"}";
    }));

    ASSERT_NE(Json("/rc/ShareDesktop").find("\"result\":\"success\""), std::string::npos);
    EXPECT_EQ("{\"function\":\"UnpublishAll\",\"result\":\"success\"}", Json("/rc/UnpublishAll"));
    EXPECT_TRUE(WaitUntil([&] { return sim->MediaManager().Elements().empty(); }));

    EXPECT_EQ("{\"function\":\"DisconnectFromDisplay\",\"result\":\"success\"}", Json("/rc/DisconnectFromDisplay"));
    EXPECT_EQ("{\"function\":\"GetIsConnected\",\"isConnected\":\"false\",\"result\":\"success\"}",
              Json("/rc/GetIsConnected"));
    EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));
    EXPECT_EQ("{\"function\":\"UnpublishAll\",\"result\":\"failure\"}", Json("/rc/UnpublishAll"));
}

// A file that is neither JPEG nor PNG, or too large to send, given to
// ShareImage, and an empty video or one shorter than its size given to
// ShareVideo, are refused before the display is asked for an
// element, as is what is no readable regular file: the caller hears the
// failure and no post comes and goes on the display.
TEST_F(RemoteControlSessionTest, AShareOfAFileNoDisplayCouldShowIsRefusedBeforeTheDisplayHearsOfIt)
{
    ASSERT_NO_FATAL_FAILURE(StartSimWithStreams());
    ASSERT_EQ("{\"function\":\"ConnectToDisplay\",\"result\":\"success\"}",
              Json("/rc/ConnectToDisplay", DisplayHeaders(sim->BasePort())));
    ASSERT_TRUE(events.WaitFor("connected"));
    tavrelo::test::TempFolder folder("rc-no-image-");
    const std::string jpeg = tavrelo::test::ReadFile(TAVRELO_TEST_FIXTURES "/media/thumb-640x480.jpg");
    const std::string folderNamedAsVideo = folder.Path("clips.mp4");
    ASSERT_EQ(mkdir(folderNamedAsVideo.c_str(), 0700), 0);
    // Nobody writes to them: a reader that opened one would wait for ever.
    const std::string fifoImage = folder.Path("fifo.png");
    const std::string fifoVideo = folder.Path("fifo.mp4");
    ASSERT_EQ(mkfifo(fifoImage.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifoVideo.c_str(), 0600), 0);
    // Its size is more than it holds.
    const std::string shortVideo = folder.Path("online.mp4");
    ASSERT_EQ(symlink("/sys/devices/system/cpu/online", shortVideo.c_str()), 0);
    const struct {
        const char* function;
        std::string path;
        std::optional<std::string> content;  // written first
        off_t size = -1;                     // then made this long, sparse
    } cases[] = {
        {"ShareImage", folder.Path("notes.txt"), "plain text, not a picture\n"},
        {"ShareImage", folder.Path("notes.jpg"), "plain text under a picture's name\n"},
        {"ShareImage", folder.Path("cut.jpg"), jpeg.substr(0, 1)},  // cut inside its signature
        {"ShareImage", folder.Path("empty.png"), ""},
        {"ShareImage", folder.Path(), std::nullopt},
        {"ShareImage", fifoImage, std::nullopt},
        {"ShareImage", folder.Path("missing.png"), std::nullopt},
        // Past what the 32-bit length carries.
        {"ShareImage", folder.Path("huge.jpg"), jpeg, off_t{1} << 32},
        {"ShareVideo", shortVideo, std::nullopt},
        {"ShareVideo", folder.Path("empty.mp4"), ""},
        {"ShareVideo", folderNamedAsVideo, std::nullopt},
        {"ShareVideo", fifoVideo, std::nullopt},
        {"ShareVideo", folder.Path("missing.mp4"), std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.content) {
            tavrelo::test::WriteFile(c.path, *c.content);
        }
        if (c.size >= 0) {
            ASSERT_EQ(truncate(c.path.c_str(), c.size), 0);
        }
        EXPECT_EQ(
            "{\"function\":\"" + std::string(c.function) + "\",\"mediaId\":\"" + kNil + "\",\"result\":\"failure\"}",
            Json(std::string("/rc/") + c.function, {"filename: " + c.path}))
            << c.function << " " << c.path;
    }
    EXPECT_TRUE(sim->CallsTo(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kCreateElement).empty());
    EXPECT_TRUE(sim->MediaManager().Elements().empty());

    // A picture still goes, as the one element the display was asked for.
    const std::string shared = Json("/rc/ShareImage", {"filename: " TAVRELO_TEST_FIXTURES "/media/post-200x100.png"});
    ASSERT_EQ(sim->MediaManager().Elements().size(), 1u) << shared;
    EXPECT_TRUE(WaitUntil([&] {
        return !streams->Events().empty() && streams->Events().back().kind == tavrelo::sim::SimMediaEvent::End;
    }));
    EXPECT_EQ("{\"function\":\"ShareImage\",\"mediaId\":\"" + sim->MediaManager().Elements().front().id.ToString() +
                  "\",\"result\":\"success\"}",
              shared);
    EXPECT_EQ(sim->CallsTo(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kCreateElement).size(), 1u);
}

// Quitting cancels the connect under way before it stops the server: the
// stop then waits for no display.
TEST_F(RemoteControlSessionTest, CancelThenStopEndsAConnectToADisplayThatNeverGreets)
{
    tavrelo::test::MuteListener mute;
    ASSERT_NE(mute.Port(), 0);
    std::string reply;
    std::thread request([&] { reply = Json("/rc/ConnectToDisplay", DisplayHeaders(mute.Port())); });
    ASSERT_TRUE(mute.WaitForConnection(10000));
    const auto start = std::chrono::steady_clock::now();
    ClientLayer::GetInstance()->CancelConnection();
    server->Stop();
    // A stop that waited would wait for the connect's own 5 s time-out
    // (counted from before `start`), which ends it with the same failure:
    // the elapsed time is the only sign.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    request.join();
    EXPECT_NE(reply, "{\"function\":\"ConnectToDisplay\",\"result\":\"success\"}");
    EXPECT_FALSE(layer->IsConnected());
}

// With too few descriptors left for a share, every share command is refused
// before the display is asked for anything and answers failure; the session
// goes on, and the same command goes through once descriptors are free.
TEST_F(RemoteControlSessionTest, SharesAnswerFailureWhileTooFewOpenFilesAreLeft)
{
    StartSim();
    ASSERT_EQ("{\"function\":\"ConnectToDisplay\",\"result\":\"success\"}",
              Json("/rc/ConnectToDisplay", DisplayHeaders(sim->BasePort())));
    ASSERT_TRUE(events.WaitFor("connected"));
    // The display's news of the user has reached the client layer's own
    // listeners before the pressure: the sanitizer's type check would
    // otherwise first meet them under it (see DescriptorPressure.h).
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<IConnection::UserInfoStruct> users;
        CriticalSectionLock lock(layer->ConnectionLock);
        PresenceManager* presence = layer->GetPresenceManager();
        return presence != nullptr && presence->GetConnectedUsers(&users, false, UUID()) == RESULT_OK &&
               std::any_of(users.begin(), users.end(),
                           [](const IConnection::UserInfoStruct& user) { return user.displayName == "Alice"; });
    }));
    tavrelo::test::TempFolder folder("rc-few-files-");
    const std::string video = folder.Path("clip.mp4");
    ASSERT_TRUE(tavrelo::test::Shell("head -c 4096 /dev/urandom > '" + video + "'"));
    const std::pair<std::string, std::vector<std::string>> shares[] = {
        {"ShareDesktop", {}},
        {"ShareImage", {"filename: " TAVRELO_TEST_FIXTURES "/media/thumb-640x480.jpg"}},
        {"ShareVideo", {"filename: " + video}},
    };
    {
        // Enough for the requests themselves (curl's output, the server's
        // side of each), not for a share.
        tavrelo::test::DescriptorPressure pressure(OpenFileHeadroom::kToShare - 1);
        ASSERT_TRUE(pressure.Applied());
        for (const auto& share : shares) {
            EXPECT_EQ("{\"function\":\"" + share.first + "\",\"mediaId\":\"" + kNil + "\",\"result\":\"failure\"}",
                      Json("/rc/" + share.first, share.second));
        }
    }
    EXPECT_TRUE(sim->MediaManager().Elements().empty());
    EXPECT_TRUE(layer->IsConnected());
    EXPECT_NE(Json("/rc/ShareDesktop").find("\"result\":\"success\""), std::string::npos);
}

// The same over a link of 1.5 Mbit/s on the stream connection, where a
// 10 MB image takes about a minute to cross.
class RemoteControlSlowLinkTest : public RemoteControlSessionTest {
protected:
    static constexpr uint32_t kLinkBytesPerSecond = 1500000 / 8;
    static constexpr size_t kChunk = 102400;  // the image writer's chunk
    static constexpr size_t kLength = 10 * 1000 * 1000;

    void SetUp() override
    {
        RemoteControlSessionTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(StartSimWithStreams());
        relay = std::make_unique<tavrelo::test::ThrottledRelay>(sim->BasePort(), kLinkBytesPerSecond);
        ASSERT_TRUE(relay->Start());
        // A real picture with random bytes after its end, which decoders
        // ignore.
        const std::string picture = TAVRELO_TEST_FIXTURES "/media/thumb-640x480.jpg";
        const size_t pictureLength = tavrelo::test::ReadFile(picture).size();
        ASSERT_TRUE(tavrelo::test::Shell("cp '" + picture + "' '" + photo + "' && head -c " +
                                         std::to_string(kLength - pictureLength) + " /dev/urandom >> '" + photo + "'"));
        ASSERT_EQ("{\"function\":\"ConnectToDisplay\",\"result\":\"success\"}",
                  Json("/rc/ConnectToDisplay", DisplayHeaders(relay->BasePort())));
        ASSERT_TRUE(events.WaitFor("connected"));
    }
    void TearDown() override
    {
        RemoteControlSessionTest::TearDown();
        relay.reset();
    }

    // A share command's reply, its time and the id it names.
    struct Posted {
        std::string reply;
        double seconds = 0;
        std::string MediaId() const
        {
            const std::string key = "\"mediaId\":\"";
            const size_t at = reply.find(key);
            return at == std::string::npos ? std::string() : reply.substr(at + key.size(), 36);
        }
    };
    Posted Share(const std::string& target, std::vector<std::string> headers = {})
    {
        const auto start = std::chrono::steady_clock::now();
        Posted posted;
        posted.reply = Json(target, std::move(headers));
        posted.seconds = SecondsSince(start);
        return posted;
    }
    std::future<Posted> ShareImageInBackground()
    {
        return std::async(std::launch::async, [this] { return Share("/rc/ShareImage", {"filename: " + photo}); });
    }
    std::string ElementIdOf(size_t index) { return sim->MediaManager().Elements().at(index).id.ToString(); }
    bool TransferEnded(const UUID& element)
    {
        const auto events = streams->Events();
        return std::any_of(events.begin(), events.end(), [&](const tavrelo::sim::SimMediaEvent& event) {
            return event.mediaId == element && event.kind == tavrelo::sim::SimMediaEvent::End;
        });
    }
    // The bytes that cross the link after `from` until it stays quiet for a
    // second; false when it is still busy after 15 s.
    bool LinkSettles(uint64_t from, uint64_t* crossed)
    {
        uint64_t last = relay->ThrottledBytes();
        auto lastChange = std::chrono::steady_clock::now();
        const bool settled = WaitUntil(
            [&] {
                if (relay->ThrottledBytes() != last) {
                    last = relay->ThrottledBytes();
                    lastChange = std::chrono::steady_clock::now();
                }
                return SecondsSince(lastChange) >= 1.0;
            },
            15000);
        *crossed = relay->ThrottledBytes() - from;
        return settled;
    }
    static double SecondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    tavrelo::test::TempFolder folder{"rc-slow-link-"};
    const std::string photo = folder.Path("photo.jpg");
    std::unique_ptr<tavrelo::test::ThrottledRelay> relay;
};

// ShareImage answers with the element the display made while the upload
// goes on; Unpublish with that id, or UnpublishAll, stops the upload within
// a few chunks and the display keeps nothing of it.
TEST_F(RemoteControlSlowLinkTest, ShareImageAnswersTheDisplaysIdAndAWithdrawalStopsTheUpload)
{
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "UnpublishAll" : "Unpublish");
        std::future<Posted> shared = ShareImageInBackground();
        // The upload is under way.
        const uint64_t before = relay->ThrottledBytes();
        ASSERT_TRUE(WaitUntil([&] { return relay->ThrottledBytes() >= before + 3 * kChunk; }, 30000));
        ASSERT_EQ(sim->MediaManager().Elements().size(), 1u);
        const UUID element = sim->MediaManager().Elements().front().id;
        if (!all) {
            ASSERT_EQ(shared.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            const Posted posted = shared.get();
            std::printf("ShareImage of %zu bytes answered after %.1f s\n", kLength, posted.seconds);
            EXPECT_EQ("{\"function\":\"ShareImage\",\"mediaId\":\"" + element.ToString() + "\",\"result\":\"success\"}",
                      posted.reply);
            EXPECT_FALSE(TransferEnded(element));
        }
        const uint64_t atRequest = relay->ThrottledBytes();
        if (all) {
            EXPECT_EQ("{\"function\":\"UnpublishAll\",\"result\":\"success\"}", Json("/rc/UnpublishAll"));
        } else {
            EXPECT_EQ("{\"function\":\"Unpublish\",\"result\":\"success\"}",
                      Json("/rc/Unpublish", {"mediaId: " + element.ToString()}));
        }
        EXPECT_TRUE(WaitUntil([&] { return sim->MediaManager().Elements().empty(); }, 5000));
        uint64_t crossed = 0;
        EXPECT_TRUE(LinkSettles(atRequest, &crossed)) << crossed << " bytes crossed the link after the request";
        std::printf("%s at %llu of %zu bytes: %llu bytes crossed the link after it\n",
                    all ? "UnpublishAll" : "Unpublish", static_cast<unsigned long long>(atRequest - before), kLength,
                    static_cast<unsigned long long>(crossed));
        // What waited in the socket and the relay, and the chunk the writer
        // held when the request came.
        EXPECT_LE(crossed, 6 * kChunk);
        EXPECT_FALSE(TransferEnded(element));
        EXPECT_TRUE(sim->MediaManager().Elements().empty());
        if (shared.valid()) {
            ASSERT_EQ(shared.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            shared.get();
        }
        streams->Clear();
    }
}

// An image queued behind a long upload whose caller gave up waiting is
// skipped when its turn comes: the display is never asked for its element,
// and the image queued after it goes as usual.
TEST_F(RemoteControlSlowLinkTest, AnImageGivenUpOnInTheQueueNeverReachesTheDisplay)
{
    // Short of the 20 s a caller waits by default, so that the upload ahead
    // holds the queue past it well within the link's minute.
    constexpr uint32_t kWaitMs = 3000;
    session.SetElementWaitMs(kWaitMs);
    const std::string picture = TAVRELO_TEST_FIXTURES "/media/post-200x100.png";
    const Posted first = Share("/rc/ShareImage", {"filename: " + photo});
    ASSERT_NE(first.reply.find("\"result\":\"success\""), std::string::npos) << first.reply;
    const Posted queued = Share("/rc/ShareImage", {"filename: " + picture});
    std::printf("ShareImage queued behind %zu bytes answered after %.1f s\n", kLength, queued.seconds);
    EXPECT_EQ("{\"function\":\"ShareImage\",\"mediaId\":\"" + std::string(kNil) + "\",\"result\":\"failure\"}",
              queued.reply);
    EXPECT_GE(queued.seconds, kWaitMs / 1000.0);
    // Its turn comes once the upload ahead stops.
    EXPECT_EQ("{\"function\":\"Unpublish\",\"result\":\"success\"}",
              Json("/rc/Unpublish", {"mediaId: " + first.MediaId()}));
    session.SetElementWaitMs(ClientLayerSession::kElementWaitMs);
    const Posted later = Share("/rc/ShareImage", {"filename: " + picture});
    ASSERT_NE(later.reply.find("\"result\":\"success\""), std::string::npos) << later.reply;
    // The first upload and the image after: nothing came and went between.
    EXPECT_EQ(sim->CallsTo(tavrelo::sim::SIM_IID_MEDIA_MANAGER, kCreateElement).size(), 2u);
    ASSERT_EQ(sim->MediaManager().Elements().size(), 1u);
    EXPECT_EQ(later.MediaId(), ElementIdOf(0));
    EXPECT_EQ("{\"function\":\"UnpublishAll\",\"result\":\"success\"}", Json("/rc/UnpublishAll"));
    EXPECT_TRUE(WaitUntil([&] { return sim->MediaManager().Elements().empty(); }, 5000));
}

// ShareDesktop asked for in the middle of an image's upload is answered
// with its own element at once, without waiting for the image.
TEST_F(RemoteControlSlowLinkTest, ShareDesktopDuringAnImageUploadIsPublishedAtOnce)
{
    std::future<Posted> image = ShareImageInBackground();
    ASSERT_TRUE(WaitUntil([&] { return relay->ThrottledBytes() >= 3 * kChunk; }, 30000));
    const Posted desktop = Share("/rc/ShareDesktop");
    std::printf("ShareDesktop during the upload answered after %.1f s\n", desktop.seconds);
    ASSERT_EQ(sim->MediaManager().Elements().size(), 2u);
    EXPECT_EQ("{\"function\":\"ShareDesktop\",\"mediaId\":\"" + ElementIdOf(1) + "\",\"result\":\"success\"}",
              desktop.reply);
    EXPECT_EQ("{\"function\":\"GetIsDesktopPublished\",\"mediaId\":\"" + ElementIdOf(1) +
                  "\",\"isDesktopPublished\":\"true\",\"result\":\"success\"}",
              Json("/rc/GetIsDesktopPublished"));
    EXPECT_FALSE(TransferEnded(UUID(ElementIdOf(0))));
    EXPECT_EQ("{\"function\":\"UnpublishAll\",\"result\":\"success\"}", Json("/rc/UnpublishAll"));
    EXPECT_TRUE(WaitUntil([&] { return sim->MediaManager().Elements().empty(); }, 5000));
    ASSERT_EQ(image.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
