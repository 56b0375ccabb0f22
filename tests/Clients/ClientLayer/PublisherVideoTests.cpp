// Videos this client serves: posted alone and through the file-posting
// queue, pulled by the simulator as a display pulls them and compared with
// cmp. The publisher tells the client layer of each such video, so these
// cases run with a client layer of their own.

#include "ClientLayer.h"
#include "PublisherTestSupport.h"
#include "SimVideoFilePuller.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace pubtest;
using tavrelo::sim::SimVideoFilePuller;

namespace {

constexpr uint32_t kMiB = 1024 * 1024;

class PublisherVideoTest : public PublisherTest {
protected:
    void SetUp() override { setenv("VANTORRA_DATA_ROOT", m_dataRoot.Path().c_str(), 1); }
    void TearDown() override
    {
        PublisherTest::TearDown();
        m_pullers.clear();
        ClientLayer::Finalize();
        Connection::FinalizeMostRecentlyUsedList();
        unsetenv("VANTORRA_DATA_ROOT");
    }

    // A file of random bytes.
    std::string MakeVideo(const std::string& name, const std::string& size)
    {
        const std::string path = folder.Path(name);
        EXPECT_TRUE(tavrelo::test::Shell("head -c " + size + " /dev/urandom > " + path));
        return path;
    }

    // The display's side of the element's file, once it was announced.
    SimVideoFilePuller* PullerOf(const UUID& element)
    {
        // The announcement (Begin, the path, End) comes first, then the
        // puller takes the stream.
        EXPECT_TRUE(streams->WaitFor(
            [&](const std::vector<tavrelo::sim::SimMediaEvent>& events) {
                return std::any_of(events.begin(), events.end(), [&](const tavrelo::sim::SimMediaEvent& e) {
                    return e.mediaId == element && e.kind == tavrelo::sim::SimMediaEvent::End;
                });
            },
            20000));
        // Kept to the end: the receiver may still be delivering to it.
        m_pullers.emplace_back(new SimVideoFilePuller(*sim, element));
        SimVideoFilePuller* puller = m_pullers.back().get();
        streams->SetSink(element, [puller](const tavrelo::sim::SimMediaEvent& e) { puller->OnStreamEvent(e); });
        return puller;
    }

    // The display pulls the element's file whole; true when it is the same.
    bool PullsTheSameFile(const UUID& element, const std::string& source)
    {
        SimVideoFilePuller* puller = PullerOf(element);
        const std::string pulled = source + ".pulled";
        uint64_t length = 0;
        const bool whole = puller->Pull(sim->ClientCallbackConnections().at(0), kMiB, pulled, &length);
        for (const std::string& error : puller->Errors()) {
            ADD_FAILURE() << error;
        }
        return whole && tavrelo::test::Shell("cmp -s " + source + " " + pulled);
    }

private:
    tavrelo::test::TempFolder m_dataRoot{"publisher-video-"};
    std::vector<std::unique_ptr<SimVideoFilePuller>> m_pullers;
};

TEST_F(PublisherVideoTest, VideosAreServedAsTheyAreAndTakenOffAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    const std::string queued = MakeVideo("queued.mp4", "3000K");
    const std::string alone = MakeVideo("alone.WebM", "700K");

    ASSERT_EQ(publisher->PublishFiles({queued}, UUID()), RESULT_OK);
    ASSERT_TRUE(WaitForElements(1));
    Drain();
    const UUID first = Elements().at(0);
    EXPECT_TRUE(PullsTheSameFile(first, queued));

    UUID asked;
    ASSERT_EQ(publisher->Publish(PublishVideo_t(alone, false), asked), RESULT_OK);
    ASSERT_TRUE(WaitForElements(2));
    Drain();
    const UUID second = Elements().at(1);
    EXPECT_TRUE(PullsTheSameFile(second, alone));
    EXPECT_TRUE(observer.Lines().empty());

    ASSERT_EQ(publisher->Unpublish(first), RESULT_OK);
    ASSERT_TRUE(WaitForElements(1));
    ASSERT_EQ(publisher->UnpublishAll(), RESULT_OK);
    ASSERT_TRUE(WaitForElements(0));
}

// A video cut while the display reads it, after the display was told its
// length, is a failed share: the element goes and the person is told, for a
// video posted through the queue as for one posted alone.
TEST_F(PublisherVideoTest, AVideoCutShortWhileTheDisplayReadsItIsAFailedShare)
{
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    const auto readArguments = [](uint32_t size, uint64_t position) {
        std::string arguments;
        for (int i = 0; i < 4; ++i) {
            arguments += static_cast<char>(size >> (8 * i));
        }
        for (int i = 0; i < 8; ++i) {
            arguments += static_cast<char>(position >> (8 * i));
        }
        return arguments;
    };
    for (const bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "queued" : "alone");
        observer.Clear();
        const std::string path = MakeVideo(queued ? "queued.mp4" : "alone.mp4", "3M");
        UUID asked;
        ASSERT_EQ(queued ? publisher->PublishFiles({path}, UUID()) : publisher->Publish(PublishVideo_t(path, false), asked),
                  RESULT_OK);
        ASSERT_TRUE(WaitForElements(1));
        Drain();
        const UUID element = Elements().at(0);
        SimVideoFilePuller* puller = PullerOf(element);
        const UUID callbacks = sim->ClientCallbackConnections().at(0);
        ASSERT_EQ(puller->Send(callbacks, tavrelo::sim::SIM_VIDEO_GET_LENGTH), RESULT_OK);
        ASSERT_TRUE(puller->WaitForReplies(1, 20000));
        // Cut inside the second read.
        ASSERT_EQ(truncate(path.c_str(), kMiB + 100), 0);
        for (const uint64_t at : {uint64_t{0}, uint64_t{kMiB}}) {
            ASSERT_EQ(puller->Send(callbacks, tavrelo::sim::SIM_VIDEO_READ, readArguments(kMiB, at)), RESULT_OK);
        }
        ASSERT_TRUE(observer.WaitFor("failed "));
        EXPECT_EQ(observer.Lines("failed "), std::vector<std::string>{"failed " + element.ToString() + " " + path + " " +
                                                                      Hex(static_cast<uint32_t>(RESULT_INVALID_ARG))});
        ASSERT_TRUE(WaitForElements(0));
    }
}

}  // namespace
