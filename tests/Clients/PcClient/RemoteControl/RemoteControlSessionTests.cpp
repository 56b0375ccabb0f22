// The remote control on the real client layer, in an X server of its own:
// curl drives a session with the display simulator from connect to
// disconnect, and the simulator shows what reached the display.
#include "ClientLayerSession.h"
#include "ClientLayerSessionTest.h"
#include "MuteListener.h"
#include "PublisherTestSupport.h"
#include "RemoteControlFixture.h"
#include "SimMediaManager.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using pubtest::WaitUntil;
using tavrelo::test::CurlGet;
using tavrelo::test::ReplyBody;

constexpr char kNil[] = "00000000-0000-0000-0000-000000000000";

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

    ClientLayerSession session;
    RefHolder<HttpServer> server;
    uint16_t port = 0;
};

TEST_F(RemoteControlSessionTest, ConnectShareUnpublishAndDisconnect)
{
    StartSim();
    RefHolder<tavrelo::sim::SimMediaStreamReceiver> streams;
    streams.Attach(new tavrelo::sim::SimMediaStreamReceiver());
    ASSERT_EQ(sim->RegisterStub(tavrelo::sim::SimPort::Stream, tavrelo::sim::SIM_IID_MEDIA_STREAM, streams.Get()),
              RESULT_OK);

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
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    request.join();
    EXPECT_NE(reply, "{\"function\":\"ConnectToDisplay\",\"result\":\"success\"}");
    EXPECT_FALSE(layer->IsConnected());
}

}  // namespace
