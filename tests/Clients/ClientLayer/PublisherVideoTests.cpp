// Videos this client serves: posted alone and through the file-posting
// queue, pulled by the simulator as a display pulls them and compared with
// cmp. The publisher tells the client layer of each such video, so these
// cases run with a client layer of their own.

#include "ClientLayer.h"
#include "PublisherTestSupport.h"
#include "SimVideoFilePuller.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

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

    // The display pulls the element's file whole; true when it is the same.
    bool PullsTheSameFile(const UUID& element, const std::string& source)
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

}  // namespace
