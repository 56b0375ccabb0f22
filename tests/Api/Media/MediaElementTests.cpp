/*
 * Posts images, a live share and a display-side video through the media manager and checks what
 * reaches a simulated display. A post is followed as a creation request (method 2), then as Begin,
 * Write and End events at the stream receiver, with a destroy request (method 3) when the content
 * cannot be delivered. All but the link test use the MediaTest fixture's display; the link test
 * builds its own behind a delayed line, because it must decide when anything from the display gets
 * back. The encoding tests set or forge the display's answer to method 23.
 */
#include "DelayLine.h"
#include "IPlaybackControl.h"
#include "MediaTestSupport.h"
#include "StreamTestSupport.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

using namespace mediatest;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;
using tavrelo::sim::SimMediaElement;

namespace {

// Stands for an encoding the client does not pick: negotiation has to end at VP8 whether this one
// is offered above it, beside it or alone.
const UUID kOtherType("47050B1A-0F95-4B3C-AD6F-C07A6A785CB2");

std::string Fixture(const std::string& name)
{
    return std::string(TAVRELO_TEST_FIXTURES) + "/media/" + name;
}

// Frames of the stream tests, BGRA.
class MovingFrames : public IFrameProvider {
public:
    // Every call advances the index, so successive frames are made from different numbers; the
    // counter is atomic, so overlapping calls would still get distinct ones. Rows are packed
    // without padding: the stride is 320 * 4 = 1280 bytes. The new buffer is handed out through
    // pixels and not released here.
    int32_t ProvideFrame(const UUID&, int32_t* width, int32_t* height, int32_t* stride,
                         RefCountedBuffer** pixels) override
    {
        const std::vector<uint8_t> frame = streamtest::MakeFrame(kWidth, kHeight, 3, m_index++);
        auto* buffer = new RefCountedBuffer(static_cast<int32_t>(frame.size()));
        std::memcpy(buffer->GetBuffer(), frame.data(), frame.size());
        *width = static_cast<int32_t>(kWidth);
        *height = static_cast<int32_t>(kHeight);
        *stride = static_cast<int32_t>(kWidth * 4);
        *pixels = buffer;
        return 0;
    }
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 240;

private:
    std::atomic<int> m_index{0};
};

}  // namespace

TEST_F(MediaTest, ImageFilesArriveByteIdentical)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    tavrelo::test::TempFolder folder("media-post-");
    for (const std::string name : {"thumb-640x480.jpg", "post-200x100.png"}) {
        std::ifstream file(Fixture(name), std::ios::binary);
        UUID element;
        const bool settings = true;
        ASSERT_EQ(manager->CreateMediaElementFromImageFile(&file, &element, &settings), RESULT_OK) << name;
        const std::vector<SimMediaElement> elements = Display().Elements();
        // Fatal, because back() on an empty list is undefined.
        ASSERT_FALSE(elements.empty());
        EXPECT_EQ(elements.back().id, element);
        EXPECT_EQ(elements.back().mediaType, GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE]);
        const std::string received = folder.Path(name);
        ASSERT_TRUE(streams->WriteImage(element, received));
        // cmp -s prints nothing and tells by its exit status alone whether the two files are the
        // same.
        EXPECT_TRUE(tavrelo::test::Shell("cmp -s " + Fixture(name) + " " + received)) << name;
    }
    // The element is asked for by type, own id and the caller's (nil) id.
    EXPECT_EQ(Hex(Requests(2).front()),
              Hex(Wire().Id(GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE]).Id(userId).Id(UUID()).Bytes()));
    // Method 3 destroys an element; a post that succeeds must leave its element standing.
    EXPECT_TRUE(Requests(3).empty());
}

// On a long link the end of a post goes out as soon as the whole file is in
// flight, not a round trip later once the display's TCP has acknowledged
// it: a display from which nothing comes back once the file begins to
// arrive still hears the end, behind every byte of the file.
TEST(MediaLinkTest, APostEndsWithoutWaitingForTheDisplaysAcknowledgement)
{
    using tavrelo::sim::SimMediaEvent;
    using tavrelo::test::DelayLine;
    const std::string path = Fixture("thumb-1600x1200-plain.jpg");
    const std::string bytes = tavrelo::test::ReadFile(path);
    // Within the initial congestion window of the line's 9000-byte packets:
    // the whole file can be sent with no acknowledgement coming back.
    ASSERT_LT(bytes.size(), 40000u);
    // Written on the near-side thread and read here only after the join, so it needs no lock.
    bool made = false;
    // The link's namespaces are made on a thread of its own, so that the
    // test's own thread stays where it was.
    std::thread nearSide([&] {
        DelayLine line;
        made = line.Create();
        if (!made) {
            return;
        }
        // Connecting and logging in cost several round trips, so they run over a short delay; the
        // long one is set just before the post.
        line.SetLink(1000000000, std::chrono::milliseconds(1));
        // This test has no MediaTest fixture behind it, so it sees to the registration itself.
        // With no factory set, GetMediaManager returns RESULT_NOT_IMPLEMENTED.
        MediaManager::RegisterWithConnections();
        tavrelo::RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
        streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
        std::unique_ptr<tavrelo::sim::DisplaySimulator> display;
        // The simulator is created and started on the far side, so that it binds to the far
        // address and its traffic has to cross the line.
        line.RunFar([&] {
            tavrelo::sim::SimConfig config;
            config.bindAddress = DelayLine::kFarAddress;
            config.passwordHashRounds = 1000;
            display = std::make_unique<tavrelo::sim::DisplaySimulator>(config);
            if (Failed(display->Start()) ||
                Failed(display->RegisterStub(SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()))) {
                // An empty pointer reports either failure, so the single check after RunFar covers
                // both starting and registering the receiver.
                display.reset();
            }
        });
        // A fatal failure in here leaves only this lambda. By now made is true, so the test is
        // reported as failed and not as skipped.
        ASSERT_TRUE(display);
        // Guards the counters, the flags and the received bytes, which the sink writes while this
        // thread waits on changed.
        std::mutex lock;
        std::condition_variable changed;
        int writes = 0;
        std::string received;
        bool ended = false;
        bool endedWhileHeld = false;
        size_t receivedAtEnd = 0;
        streams->SetDefaultSink([&](const SimMediaEvent& event) {
            std::lock_guard<std::mutex> guard(lock);
            if (event.kind == SimMediaEvent::Write) {
                // From the file's first write on, the client hears nothing
                // from the display, its acknowledgements included.
                line.HoldFarSide(true);
                // The first write is counted but its payload is left out: the file's bytes are
                // expected from the second write on, and the comparison with the whole file below
                // holds only on that footing.
                if (writes++ > 0) {
                    received.append(event.Payload().data(), event.Payload().size());
                }
            } else if (event.kind == SimMediaEvent::End) {
                ended = true;
                // Read before the hold is lifted two lines further down; the other way round it
                // would be false in every run and prove nothing.
                endedWhileHeld = line.FarSideHeld();
                receivedAtEnd = received.size();
                line.HoldFarSide(false);
            }
            changed.notify_all();
        });
        Ref<IConnection> connection;
        Ref<IMediaManager> manager;
        RESULT r =
            Connection::CreateInstance(DelayLine::kFarAddress, display->BasePort(), connection.out(), false, "", false);
        // Each step runs only if the one before succeeded, so r ends up with the first failure and
        // one assertion covers the chain.
        r = Succeeded(r) ? connection->Initialize(5000) : r;
        r = Succeeded(r) ? connection->Authenticate("MODERATOR", "", "Alice") : r;
        r = Succeeded(r) ? connection->GetMediaManager(manager.out()) : r;
        ASSERT_EQ(r, RESULT_OK);
        // A round trip long enough that the display has the file's first
        // write well before its acknowledgement could reach the client.
        line.SetLink(1000000000, std::chrono::milliseconds(200));
        RESULT posted = RESULT_FAIL;
        // The post runs on its own thread because it may block while the far side is held. This
        // thread stays free to time the wait and to lift the hold.
        std::thread poster([&] {
            std::ifstream file(path, std::ios::binary);
            UUID element;
            posted = manager->CreateMediaElementFromImageFile(&file, &element, nullptr);
        });
        {
            std::unique_lock<std::mutex> guard(lock);
            // Bounded: a client that waits for the acknowledgement would
            // wait until its stall time-out.
            EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return ended; }));
        }
        // If the end never came, the sink has not lifted the hold; doing it here lets the poster
        // get its answers, so the join does not hang on a silenced display.
        line.HoldFarSide(false);
        poster.join();
        EXPECT_EQ(posted, RESULT_OK);
        EXPECT_TRUE(endedWhileHeld);
        EXPECT_EQ(receivedAtEnd, bytes.size());
        EXPECT_TRUE(received == bytes);
        // The manager goes before its connection, and both before the display. Stopping the
        // display here also means that the locals the sink refers to still exist at that point.
        manager.reset();
        connection.reset();
        display->Stop();
    });
    nearSide.join();
    // Only a line that could not be created skips the test; any later trouble has already been
    // recorded as a failure.
    if (!made) {
        GTEST_SKIP() << "no network namespaces or TUN devices here";
    }
}

TEST_F(MediaTest, AnImageTheDisplayCannotTakeIsCreatedThenDestroyed)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    // The display member is run just before the post to put the simulator into the state the case
    // needs; content is posted from memory, so it need not be an image.
    struct Case {
        const char* what;
        std::string content;
        std::function<void()> display;
        RESULT expected;
    } cases[] = {
        {"not an image", "plain text, no JPEG or PNG", [] {}, RESULT_UNSUPPORTED_IMAGE},
        {"transfer refused", tavrelo::test::ReadFile(Fixture("thumb-640x480.jpg")),
         [&] { streams->SetStatus(tavrelo::sim::SIM_NOT_AUTHENTICATED); }, RESULT_IMAGE_STREAM_WRITE_FAILED},
    };
    for (const Case& c : cases) {
        sim->ClearCalls();
        c.display();
        std::istringstream file(c.content);
        UUID element;
        EXPECT_EQ(manager->CreateMediaElementFromImageFile(&file, &element, nullptr), c.expected) << c.what;
        // One creation even for plain text: the element is asked for before the content is turned
        // down, which is why a destroy request has to follow.
        ASSERT_EQ(Requests(2).size(), 1u) << c.what;
        EXPECT_EQ(Hex(Requests(3).at(0)), Hex(Wire().Id(element).Id(userId).Bytes())) << c.what;
        EXPECT_FALSE(Display().HasElement(element)) << c.what;
        // Takes back the refusal, so that it does not reach the next case or the checks after the
        // loop.
        streams->SetStatus(RESULT_OK);
    }
    // A refused creation leaves nothing to destroy.
    sim->ClearCalls();
    // Here creation itself is refused. The display's own status comes back unchanged, and no
    // destroy request may go out for an element that never existed.
    sim->ForceStatus(SIM_IID_MEDIA_MANAGER, 2, tavrelo::sim::SIM_MAX_CONNECTIONS_EXCEEDED);
    std::ifstream file(Fixture("thumb-640x480.jpg"), std::ios::binary);
    UUID element;
    EXPECT_EQ(manager->CreateMediaElementFromImageFile(&file, &element, nullptr),
              tavrelo::sim::SIM_MAX_CONNECTIONS_EXCEEDED);
    EXPECT_TRUE(Requests(3).empty());
}

TEST_F(MediaTest, ALiveShareStreamsVp8ThatVpxdecDecodes)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    MovingFrames frames;
    UUID element;
    ASSERT_EQ(manager->CreateMediaElementLiveFrame(&frames, 3, &element), RESULT_OK);
    // Counts only writes that carry this element's id, and goes on once there are ten of them.
    ASSERT_TRUE(streams->WaitFor(
        [&](const std::vector<tavrelo::sim::SimMediaEvent>& events) {
            return std::count_if(events.begin(), events.end(), [&](const tavrelo::sim::SimMediaEvent& e) {
                       return e.kind == tavrelo::sim::SimMediaEvent::Write && e.mediaId == element;
                   }) >= 10;
        },
        30000));
    // Ends the share before the recording is written and counted.
    ASSERT_EQ(manager->DestroyMediaElement(element), RESULT_OK);
    EXPECT_EQ(Display().Elements().size(), 0u);
    EXPECT_EQ(Hex(Requests(2).front()), Hex(Wire().Id(tavrelo::sim::SIM_MEDIA_TYPE_VP8).Id(userId).Id(UUID()).Bytes()));

    tavrelo::test::TempFolder folder("media-live-");
    const int written = streams->WriteIvf(element, folder.Path("live.ivf"));
    ASSERT_GE(written, 10);
    ASSERT_TRUE(streamtest::DecodeIvf(folder.Path("live.ivf"), folder.Path("live.yuv")));
    // Decoded frames hold one brightness byte per pixel and two colour planes of a quarter the
    // size: 320 * 240 * 3 / 2 = 115200 bytes. An output of exactly that times the frames written
    // shows that none was lost in decoding.
    const size_t frameBytes = MovingFrames::kWidth * MovingFrames::kHeight * 3 / 2;
    EXPECT_EQ(tavrelo::test::ReadFile(folder.Path("live.yuv")).size(), frameBytes * static_cast<size_t>(written));
}

TEST_F(MediaTest, TheLiveEncodingIsNegotiatedWithTheDisplay)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    const UUID vp8 = GetWellKnownMediaTypes()[MEDIA_TYPE_LIVE_VP8];
    LogCapture log;
    // The chosen type is VP8 in all five cases, so the result cannot tell a negotiated VP8 from
    // the default. The warning can: it is expected just where VP8 was not offered or the offer
    // could not be fetched.
    struct Case {
        const char* what;
        std::vector<std::pair<UUID, uint32_t>> offered;
        bool refuse;
        bool warned;
    } cases[] = {
        {"VP8 below another type", {{kOtherType, 10}, {vp8, 5}}, false, false},
        {"VP8 in a group with another type", {{kOtherType, 7}, {vp8, 7}}, false, false},
        {"only another type", {{kOtherType, 10}}, false, true},
        {"nothing offered", {}, false, true},
        {"the display cannot be asked", {{vp8, 1}}, true, true},
    };
    const std::string warning = "No media type selected during negotiation.  VP8 default.";
    // The captured log keeps growing over the cases, so this holds the total so far and each case
    // is judged by the difference. The third case gives 1 - 0, the fourth 2 - 1.
    size_t warnings = 0;
    for (const Case& c : cases) {
        Display().SetEncodings(c.offered);
        if (c.refuse) {
            sim->ForceStatus(SIM_IID_MEDIA_MANAGER, 23, RESULT_TIMEOUT);
        }
        UUID chosen;
        EXPECT_EQ(*Impl()->NegotiateMediaType(&chosen), vp8) << c.what;
        size_t now = 0;
        for (const std::string& line : log->Lines()) {
            now += line.find(warning) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(now - warnings, c.warned ? 1u : 0u) << c.what;
        warnings = now;
        sim->ClearForcedStatuses();
    }
}

TEST_F(MediaTest, EncodingsComeSortedByUnsignedPriorityAndAShortReplyFails)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    const UUID vp8 = GetWellKnownMediaTypes()[MEDIA_TYPE_LIVE_VP8];
    // 0x80000000 is the largest of the three when unsigned but negative when signed. It must come
    // first, giving 0x80000000, 5, 1; a signed comparison would put it last.
    Display().SetEncodings({{kOtherType, 1}, {vp8, 0x80000000u}, {kOtherType, 5}});
    std::vector<IMediaManager::EncodingStruct> encodings;
    ASSERT_EQ(manager->GetSupportedEncodings(&encodings), RESULT_OK);
    ASSERT_EQ(encodings.size(), 3u);
    EXPECT_EQ(encodings[0].mediaType, vp8);
    EXPECT_EQ(encodings[1].priority, 5u);
    EXPECT_EQ(encodings[2].priority, 1u);

    // Two announced, one there: the first stays, unsorted, and the call fails.
    sim->ForceReply(SIM_IID_MEDIA_MANAGER, 23, RESULT_OK, Wire().U32(2).Id(kOtherType).U32(3).Id(vp8).Bytes());
    // Emptied by hand before the call, so that the size checked below counts only what this reply
    // delivered.
    encodings.clear();
    EXPECT_TRUE(Failed(manager->GetSupportedEncodings(&encodings)));
    ASSERT_EQ(encodings.size(), 1u);
    EXPECT_EQ(encodings[0].priority, 3u);
    // An empty reply lacks even the count, which is a failure here; GetUserMedia, by contrast,
    // takes the same reply as an empty list.
    sim->ForceReply(SIM_IID_MEDIA_MANAGER, 23, RESULT_OK, std::string());
    encodings.clear();
    EXPECT_TRUE(Failed(manager->GetSupportedEncodings(&encodings)));
    EXPECT_TRUE(encodings.empty());
    // A wild count ends with the bytes.
    sim->ForceReply(SIM_IID_MEDIA_MANAGER, 23, RESULT_OK, Wire().U32(0xFFFFFFFFu).Id(vp8).U32(9).Bytes());
    EXPECT_TRUE(Failed(manager->GetSupportedEncodings(&encodings)));
    // Over four thousand million entries are announced, but reading stops after the one complete
    // pair of id and priority, which is kept.
    EXPECT_EQ(encodings.size(), 1u);
}

TEST_F(MediaTest, AVideoFromTheDisplaysFoldersIsPostedByName)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    UUID element;
    ASSERT_EQ(manager->CreateMediaElementServerAudioVideoFile("Lobby/intro clip.mp4", &element), RESULT_OK);
    const std::vector<tavrelo::sim::SimMediaEvent> events = streams->Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, tavrelo::sim::SimMediaEvent::Begin);
    EXPECT_EQ(events[1].kind, tavrelo::sim::SimMediaEvent::Write);
    EXPECT_EQ(events[2].kind, tavrelo::sim::SimMediaEvent::End);
    EXPECT_EQ(events[1].mediaId, element);
    // A four-byte length and the 20 characters of the name make 24. The single write carries the
    // name only, not the video.
    EXPECT_EQ(events[1].size, 24u);
    EXPECT_EQ(Hex(events[1].payload), Hex(Wire().Str("Lobby/intro clip.mp4").Bytes()));
    EXPECT_EQ(Display().Elements().at(0).mediaType, GetWellKnownMediaTypes()[MEDIA_TYPE_DISPLAY_PLAYED_FILE]);
    // The display plays it; there is nothing for this client to control.
    IPlaybackControl* control = nullptr;
    EXPECT_EQ(manager->GetMediaPlaybackControl(element, &control), RESULT_FAIL);
}
