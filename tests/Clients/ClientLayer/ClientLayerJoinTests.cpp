// Joining a display that holds many posts with their thumbnails, through the
// client layer as the program uses it: the session stays up and every post
// gets its picture, within what the model keeps of thumbnails, and leaving
// gives the memory back. Prints the time from the connect call to the last
// picture and the process's memory.

#include "ClientLayerSessionTest.h"
#include "CriticalSectionLock.h"
#include "HeapReleaser.h"
#include "NoOpMediaObserver.h"
#include "SimMediaManager.h"
#include "TestFiles.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

// Registers with the media controller as the user interface does, when the
// session comes up and before the display's posts arrive; counts the posts
// and the pictures as they come.
class JoinObserver : public ClientLayer::INotify, public tavrelo::test::NoOpMediaObserver {
public:
    explicit JoinObserver(ClientLayer* layer) : m_layer(layer) {}

    void OnConnectedToDisplay(std::string) override
    {
        // Under the connection lock, before the listener starts.
        m_layer->GetMediaController()->AddNotify(this);
    }
    void OnConnectionRequestDenied(const UUID&) override {}
    void OnDisconnectedByUser(std::string) override {}
    void OnDisconnectedFromDisplay() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_disconnected = true;
    }

    void OnMediaAdded(const UUID& element, const UUID&, const UUID&) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_added.insert(element);
    }
    void OnThumbnail(const UUID& element) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_pictures.insert(element).second) {
            m_lastPicture = std::chrono::steady_clock::now();
        }
    }

    // For the next session.
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_added.clear();
        m_pictures.clear();
    }
    size_t Added()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_added.size();
    }
    size_t Pictures()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_pictures.size();
    }
    bool Disconnected()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_disconnected;
    }
    std::chrono::steady_clock::time_point LastPicture()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lastPicture;
    }

private:
    ClientLayer* m_layer;
    std::mutex m_lock;
    std::set<UUID> m_added;
    std::set<UUID> m_pictures;
    std::chrono::steady_clock::time_point m_lastPicture;
    bool m_disconnected = false;
};

struct JoinCase {
    size_t posts;
    uint32_t width;
    uint32_t height;
    const char* fixture;
    // The thumbnail's bytes on the wire, padded after the picture's end as
    // a photo's preview takes them (0: the fixture's own).
    size_t wireBytes = 0;
    tavrelo::sim::SimThumbnailCalls calls = tavrelo::sim::SimThumbnailCalls::AwaitAnswer;
};

class ClientLayerJoinTest : public ClientLayerSessionTest {
protected:
    void TearDown() override
    {
        if (layer->IsConnected()) {
            CriticalSectionLock lock(layer->ConnectionLock);
            if (layer->GetMediaController() != nullptr) {
                layer->GetMediaController()->RemoveNotify(&observer);
            }
        }
        layer->RemoveNotify(&observer);
        ClientLayerSessionTest::TearDown();
    }

    // A simulator holding the case's posts, each with the fixture as its
    // thumbnail.
    void HoldPosts(const JoinCase& c)
    {
        std::string jpeg = tavrelo::test::ReadFile(std::string(TAVRELO_TEST_FIXTURES) + "/media/" + c.fixture);
        ASSERT_FALSE(jpeg.empty());
        jpeg.resize(std::max(c.wireBytes, jpeg.size()), '\0');
        const auto shared = std::make_shared<const std::string>(std::move(jpeg));
        // The display keeps one copy of the thumbnail, and what it sends is
        // counted, not kept.
        tavrelo::sim::SimConfig config;
        config.recordRequestBytes = false;
        config.thumbnailCalls = c.calls;
        StartSim(config);
        const UUID owner("bbbbbbbb-0000-4000-8000-000000000002");
        const UUID image = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
        for (size_t i = 0; i < c.posts; ++i) {
            posts.push_back(sim->MediaManager().AddElement(owner, image));
            sim->MediaManager().SetThumbnail(posts.back(), c.width, c.height, shared);
        }
    }
    // Connects and waits for every post's picture; false when they did not
    // all come.
    bool JoinAndWaitForPictures(const JoinCase& c)
    {
        observer.Forget();
        ConnectAndWaitForSession();
        // Generous: a busy machine under the sanitizers decodes slowly.
        return tavrelo::test::WaitUntil([&] { return observer.Pictures() >= c.posts; }, 50000);
    }
    void Join(const JoinCase& c, bool fullSize);
    void JoinOfLargeThumbnails(tavrelo::sim::SimThumbnailCalls calls);
    // The thumbnails the display has sent.
    size_t ThumbnailsSent()
    {
        EXPECT_TRUE(sim->WaitForQueuedPushes(20000));
        size_t sent = 0;
        for (const auto& call : sim->CallsTo(tavrelo::sim::SIM_IID_MEDIA_MANAGER, 2)) {
            sent += call.port == tavrelo::sim::SimPort::Callbacks ? 1 : 0;
        }
        return sent;
    }

    JoinObserver observer{ClientLayer::GetInstance()};
    std::vector<UUID> posts;
};

void ClientLayerJoinTest::Join(const JoinCase& c, bool fullSize)
{
    ASSERT_NO_FATAL_FAILURE(HoldPosts(c));
    layer->AddNotify(&observer);
    const auto start = std::chrono::steady_clock::now();
    const bool allShown = JoinAndWaitForPictures(c);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(observer.LastPicture() - start).count();
    const long peakMb = tavrelo::test::PeakResidentKb() / 1024;
    std::cout << "join of " << c.posts << " posts with " << c.width << "x" << c.height
              << " thumbnails: " << observer.Pictures() << " pictures, the last after " << tookMs << " ms; peak memory "
              << peakMb << " MB" << std::endl;
    RecordProperty("last_picture_ms", std::to_string(tookMs));
    RecordProperty("peak_memory_mb", std::to_string(peakMb));
    EXPECT_TRUE(allShown);
    EXPECT_EQ(observer.Added(), c.posts);
    EXPECT_FALSE(observer.Disconnected());
    EXPECT_TRUE(layer->IsConnected());

    // The pictures are the display's, whole or smaller of the same aspect:
    // red on the left, blue on the right.
    CriticalSectionLock lock(layer->ConnectionLock);
    ASSERT_TRUE(layer->IsConnected());
    size_t withPicture = 0;
    size_t atFullSize = 0;
    uint64_t modelBytes = 0;
    for (const UUID& post : posts) {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bytes = 0;
        uint8_t* pixels = nullptr;
        ASSERT_EQ(layer->GetMediaController()->GetThumbnail(post, &width, &height, &bytes, &pixels), RESULT_OK);
        if (bytes != 0) {
            ++withPicture;
            modelBytes += static_cast<uint64_t>(bytes);
            atFullSize += width == static_cast<int32_t>(c.width) && height == static_cast<int32_t>(c.height) ? 1 : 0;
            EXPECT_EQ(int64_t{bytes}, int64_t{4} * width * height);
            // The aspect within a pixel of either side.
            EXPECT_LE(std::llabs(int64_t{width} * c.height - int64_t{height} * c.width),
                      static_cast<long long>(std::max(c.width, c.height)))
                << width << "x" << height;
            const uint8_t* left = pixels + (size_t(height / 2) * width + width / 8) * 4;
            const uint8_t* right = pixels + (size_t(height / 2) * width + width * 7 / 8) * 4;
            EXPECT_GT(left[0], 150);
            EXPECT_LT(left[2], 100);
            EXPECT_GT(right[2], 150);
            EXPECT_LT(right[0], 100);
        }
        std::free(pixels);
    }
    EXPECT_EQ(withPicture, c.posts);
    EXPECT_LE(modelBytes, MediaController::kMaxThumbnailBytes);
    if (fullSize) {
        EXPECT_EQ(atFullSize, c.posts);
    }
    // The model's thumbnails, the decoder's and the listener's bounds and
    // the sanitizer's quarantine; far below every picture held at once
    // twice over.
    EXPECT_LT(peakMb, 1536);
}

// Every post gets its picture, smaller where the model's thumbnail memory
// would not hold them all whole, and the session stays.
TEST_F(ClientLayerJoinTest, FourHundredPostsWith640x480Thumbnails)
{
    Join({400, 640, 480, "thumb-640x480.jpg"}, false);
}

TEST_F(ClientLayerJoinTest, AHundredPostsWith1920x1080Thumbnails)
{
    Join({100, 1920, 1080, "thumb-1920x1080.jpg"}, false);
}

// As many posts as the model holds.
TEST_F(ClientLayerJoinTest, TheModelsMostPostsWith640x480Thumbnails)
{
#if defined(__SANITIZE_ADDRESS__)
    // The instrumented decoding path takes about a tenth of a second a
    // picture there: some seven minutes for these on two busy cores. The
    // 400-post case takes the same paths.
    GTEST_SKIP() << "4,096 pictures take minutes under the sanitizers";
#endif
    Join({MediaController::kMaxMediaItems, 640, 480, "thumb-640x480.jpg"}, false);
}

// A display answering the join at full speed with thumbnails of 2048x2048
// that a photo's 312 KB preview takes, more than the decoder keeps
// waiting: every post gets its picture, and each thumbnail is sent about
// once. The display may wait for each answer before its next call, or send
// the calls as fast as the connection takes them: the client then reads no
// more than its callbacks keep up with, and the display waits in its sends.
void ClientLayerJoinTest::JoinOfLargeThumbnails(tavrelo::sim::SimThumbnailCalls calls)
{
    // Five times the thumbnails the decoder keeps waiting (32 MiB of 312 KB
    // each, about a hundred), their pictures far beyond the model's memory
    // whole. Each takes about 10 ms of a core to decode, tens under the
    // sanitizers: on two cores beside two busy loops and a loaded machine
    // 2,000 went at 30 pictures a second (71 s), and 1,000 at 19 (past the
    // wait below).
    constexpr size_t kPosts = 500;
    Join({kPosts, 2048, 2048, "thumb-2048x2048.jpg", 312 * 1024, calls}, false);
    const size_t sent = ThumbnailsSent();
    std::cout << sent << " thumbnails sent for " << kPosts << " posts" << std::endl;
    RecordProperty("thumbnails_sent", std::to_string(sent));
    EXPECT_LE(sent, kPosts * 3 / 2);
}

TEST_F(ClientLayerJoinTest, FiveHundredPostsWith2048x2048ThumbnailsEachSentAboutOnce)
{
    JoinOfLargeThumbnails(tavrelo::sim::SimThumbnailCalls::AwaitAnswer);
}

TEST_F(ClientLayerJoinTest, FiveHundredPostsWith2048x2048ThumbnailsSentAheadOfTheAnswers)
{
    JoinOfLargeThumbnails(tavrelo::sim::SimThumbnailCalls::Ahead);
}

// Within the model's thumbnail memory every picture stays whole.
TEST_F(ClientLayerJoinTest, FiftyPostsKeepTheirWholeThumbnails)
{
    Join({50, 640, 480, "thumb-640x480.jpg"}, true);
}

// Joining a display of 400 posts and leaving it, five times: the memory a
// session took goes back when it ends, and rejoins do not add to it.
TEST_F(ClientLayerJoinTest, LeavingADisplayOfManyPostsGivesItsMemoryBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed in its quarantine";
#endif
    const JoinCase c{400, 640, 480, "thumb-640x480.jpg"};
    ASSERT_NO_FATAL_FAILURE(HoldPosts(c));
    layer->AddNotify(&observer);
    const long beforeMb = tavrelo::test::ResidentKb() / 1024;
    std::vector<long> afterMb;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(JoinAndWaitForPictures(c)) << "round " << round << ": " << observer.Pictures() << " pictures";
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(observer.LastPicture() - start).count();
        const long joinedMb = tavrelo::test::ResidentKb() / 1024;
        const uint64_t releases = tavrelo::platform::HeapReleaser::ForProcess().Releases();
        ASSERT_EQ(layer->Disconnect(), RESULT_OK);
        // What is freed goes back once the heap has been trimmed, a moment
        // after the session's end on the releaser's thread.
        EXPECT_TRUE(tavrelo::test::WaitUntil(
            [&] { return tavrelo::platform::HeapReleaser::ForProcess().Releases() > releases; }, 5000))
            << "round " << round;
        afterMb.push_back(tavrelo::test::ResidentKb() / 1024);
        std::cout << "round " << round << ": " << beforeMb << " MB before the first join, " << joinedMb
                  << " MB joined (the last picture after " << tookMs << " ms), " << afterMb.back()
                  << " MB after leaving" << std::endl;
    }
    for (size_t round = 0; round < afterMb.size(); ++round) {
        EXPECT_LT(afterMb[round], beforeMb + 100) << "after leaving in round " << round;
    }
    EXPECT_LT(afterMb.back(), afterMb.front() + 25) << "growth over the rejoins";
}

}  // namespace
