// End to end in an X server of its own: the client layer connects to the
// simulator, the session's publisher shares the desktop, the simulator's
// frames decode with vpxdec to the screen's colour, and the session ends as
// the disconnect action ends it.

#include "ClientLayerSessionTest.h"
#include "CriticalSectionLock.h"
#include "PublishRecords.h"
#include "PublisherTestSupport.h"
#include "SharedMemoryMaps.h"
#include "SimMediaManager.h"
#include "StreamTestSupport.h"
#include "TempFolder.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using pubtest::WaitUntil;
using tavrelo::sim::SIM_IID_CONNECTION;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;
using tavrelo::sim::SimCall;

constexpr uint16_t UNREGISTER_CALLBACKS = 1;
constexpr uint16_t DESTROY_ELEMENT = 3;

// Where a call of that method first appears in the display's record.
size_t IndexOf(const std::vector<SimCall>& calls, const UUID& interfaceId, uint16_t method)
{
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].interfaceId == interfaceId && calls[i].method == method) {
            return i;
        }
    }
    return calls.size();
}

TEST_F(ClientLayerSessionTest, ADesktopShareFromConnectToDisconnect)
{
    ASSERT_TRUE(tavrelo::test::Shell("xsetroot -solid '#00ff00'"));
    StartSim();
    RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
    streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
    ASSERT_EQ(sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
              RESULT_OK);
    ConnectAndWaitForSession();
    // The screen is captured only for a share.
    EXPECT_EQ(SharedMemorySegments(), 0u);

    UUID asked;
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        ASSERT_TRUE(layer->IsConnected());
        ASSERT_EQ(layer->GetPublisher()->Publish(PublishDesktop_t(), asked), RESULT_OK);
    }
    ASSERT_TRUE(WaitUntil([&] { return sim->MediaManager().Elements().size() == 1; }));
    const UUID element = sim->MediaManager().Elements().front().id;
    ASSERT_TRUE(WaitUntil([&] { return streams->Writes(element).size() >= 5; }));
    EXPECT_GT(SharedMemorySegments(), 0u);

    // As the disconnect action does it: under the session lock, take every
    // share off the display, then disconnect at once.
    {
        CriticalSectionLock lock(layer->ConnectionLock);
        ASSERT_EQ(layer->GetPublisher()->UnpublishAll(), RESULT_OK);
        EXPECT_EQ(layer->Disconnect(), RESULT_OK);
    }
    EXPECT_FALSE(layer->IsConnected());
    EXPECT_EQ(layer->GetPublisher(), nullptr);
    EXPECT_EQ(SharedMemorySegments(), 0u);
    ASSERT_TRUE(sim->WaitForCall(SIM_IID_CONNECTION, UNREGISTER_CALLBACKS, 15000));
    EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));
    // The element went while the connection was still there.
    const std::vector<SimCall> calls = sim->Calls();
    const size_t destroyed = IndexOf(calls, SIM_IID_MEDIA_MANAGER, DESTROY_ELEMENT);
    ASSERT_LT(destroyed, calls.size());
    EXPECT_EQ(calls[destroyed].status, RESULT_OK);
    EXPECT_LT(destroyed, IndexOf(calls, SIM_IID_CONNECTION, UNREGISTER_CALLBACKS));
    EXPECT_TRUE(sim->MediaManager().Elements().empty());

    // What reached the display is the green desktop.
    tavrelo::sim::SimVideoFrame first;
    const auto writes = streams->Writes(element);
    ASSERT_TRUE(tavrelo::sim::SimMediaStreamReceiver::ParseVideoFrame(writes.front(), &first));
    tavrelo::test::TempFolder folder("share-");
    const int frames = streams->WriteIvf(element, folder.Path("share.ivf"));
    ASSERT_GT(frames, 0);
    ASSERT_TRUE(streamtest::DecodeIvf(folder.Path("share.ivf"), folder.Path("share.yuv")));
    const std::string yuv = streamtest::ReadFile(folder.Path("share.yuv"));
    ASSERT_EQ(yuv.size(), static_cast<size_t>(first.width) * first.height * 3 / 2 * static_cast<size_t>(frames));
    const streamtest::Rgb centre = streamtest::ToRgb(streamtest::PixelOf(
        yuv, first.width, first.height, static_cast<size_t>(frames) - 1, first.width / 2, first.height / 2));
    EXPECT_EQ(first.width, 1920u);
    EXPECT_EQ(first.height, 1080u);
    EXPECT_LT(centre.r, 50);
    EXPECT_GT(centre.g, 200);
    EXPECT_LT(centre.b, 50);
}

// Disconnecting while a large image is on its way to a display that has
// stopped reading, posted either way: the upload is abandoned and the
// session ends at once.
TEST_F(ClientLayerSessionTest, DisconnectDoesNotWaitForAnUploadInFlight)
{
    tavrelo::test::TempFolder folder("upload-");
    const std::string large = folder.Path("large.jpg");
    {
        std::ifstream jpeg(std::string(TAVRELO_TEST_FIXTURES) + "/media/thumb-640x480.jpg", std::ios::binary);
        std::ofstream out(large, std::ios::binary);
        out << jpeg.rdbuf();
        // The display takes the bytes as they come: 48 MiB behind a real
        // header keep the upload busy for as long as the display holds it.
        const std::string block(1 << 20, '\0');
        for (int i = 0; i < 48; ++i) {
            out << block;
        }
    }
    StartSim();
    RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
    streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
    ASSERT_EQ(sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
              RESULT_OK);
    for (const bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "a batch of files" : "an image shared on its own");
        ConnectAndWaitForSession();
        streams->Clear();
        streams->HoldWrites(true);
        {
            CriticalSectionLock lock(layer->ConnectionLock);
            ASSERT_TRUE(layer->IsConnected());
            UUID asked;
            ASSERT_EQ(queued ? layer->GetPublisher()->PublishFiles({large}, UUID())
                             : layer->GetPublisher()->Publish(PublishImage_t(large), asked),
                      RESULT_OK);
        }
        ASSERT_TRUE(streams->WaitFor(
            [](const std::vector<tavrelo::sim::SimMediaEvent>& events) {
                return std::any_of(events.begin(), events.end(), [](const tavrelo::sim::SimMediaEvent& e) {
                    return e.kind == tavrelo::sim::SimMediaEvent::Write;
                });
            },
            15000));
        const auto started = std::chrono::steady_clock::now();
        {
            CriticalSectionLock lock(layer->ConnectionLock);
            ASSERT_EQ(layer->GetPublisher()->UnpublishAll(), RESULT_OK);
            EXPECT_EQ(layer->Disconnect(), RESULT_OK);
        }
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::milliseconds(1500))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_FALSE(layer->IsConnected());
        EXPECT_EQ(layer->GetPublisher(), nullptr);
        EXPECT_TRUE(events.WaitFor("disconnected", queued ? 1 : 2, 0));
        // The partial element went with the upload.
        EXPECT_TRUE(sim->MediaManager().Elements().empty());
        streams->HoldWrites(false);
        EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));
        // The display hears of the upload's closed connection after the
        // writes it had already taken in: once it is gone, none of them is
        // left to be held by the next round's hold.
        EXPECT_TRUE(sim->WaitForOpenConnections(tavrelo::sim::SimPort::Stream, 0, 15000));
    }
}

}  // namespace
