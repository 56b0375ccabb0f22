// The canvas on the program's client layer, connected to the simulator: the
// drag protocol and the stack requests arrive at the display byte for byte,
// with the areas, normalised points and preceding ids the screens' gestures
// give; outside the session nothing is sent.

#include "ClientLayerCanvasSession.h"
#include "ClientLayerSessionTest.h"
#include "CriticalSectionLock.h"
#include "CurationTestSupport.h"
#include "MediaCanvas.h"
#include "MediaController.h"
#include "RecordingCanvas.h"
#include "SimMediaLayout.h"
#include "SimMediaManager.h"

#include <gtest/gtest.h>

namespace {

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using tavrelo::sim::SIM_IID_MEDIA_LAYOUT;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;
using tavrelo::vantorra::client::test::ClientLayerSessionTest;
using tavrelo::vantorra::client::test::RecordingScene;

const UUID U1("a1000000-0000-4000-8000-000000000001");
const UUID S1("51000000-0000-4000-8000-000000000001");
const UUID E1("e1000000-0000-4000-8000-000000000001");
const UUID E2("e2000000-0000-4000-8000-000000000002");
const UUID E3("e3000000-0000-4000-8000-000000000003");
const UUID E4("e4000000-0000-4000-8000-000000000004");

QString Text(const UUID& id)
{
    return QString::fromStdString(id.ToString());
}

class CanvasSessionTest : public ClientLayerSessionTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ClientLayerSessionTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(StartSim());
        ASSERT_NO_FATAL_FAILURE(ConnectAndWaitForSession());
        // The model as the display reported it: e1 on screen, stack s1 of
        // e2, e3, e4 beside it.
        CriticalSectionLock lock(layer->ConnectionLock);
        MediaController* controller = layer->GetMediaController();
        ASSERT_NE(controller, nullptr);
        const UUID imageType = GetWellKnownMediaTypes()[MEDIA_TYPE_IMAGE_FILE];
        for (const UUID& e : {E1, E2, E3, E4}) {
            controller->OnMediaElementCreated(e, U1, imageType, true);
        }
        controller->OnMediaStackCreated(S1, U1, true);
        controller->OnAddToMediaStack(S1, U1, {E2, E3, E4}, UUID());
        IMediaLayout::MediaElementLayoutStruct placed;
        placed.elementId = E1;
        placed.area = 0;
        placed.onScreen = {0.25f, 0.75f, 0.75f, 0.25f};
        controller->OnMediaLayoutChange(0, {placed});
        scene.stackId = Text(S1);
        canvas.onResize();
    }

    // The requests of one method in hex, after the own user id.
    std::vector<std::string> Sent(const UUID& interfaceId, uint16_t method)
    {
        std::vector<std::string> sent = RequestsAfterUser(interfaceId, method);
        for (std::string& request : sent) {
            request = sdktest::Hex(request);
        }
        return sent;
    }
    static std::string Hex(const std::string& bytes) { return sdktest::Hex(bytes); }

    ClientLayerCanvasSession session;
    RecordingScene scene;
    MediaCanvas canvas{&session, &scene};
};

using sdktest::Wire;
using Requests = std::vector<std::string>;

TEST_F(CanvasSessionTest, DragProtocolReachesTheDisplay)
{
    sim->ClearCalls();
    canvas.mediaDragBegin(Text(E1), 1, 0.25f, 0.8f);
    canvas.mediaDrag(Text(E1), 300, 162.5f);  // on screen: (0.25, 0.75)
    canvas.mediaDrag(Text(E1), 975, 450);     // the bucket: (0.25, 0.25)
    canvas.mediaDragEnd(Text(E1), 975, 450);
    EXPECT_EQ(Sent(SIM_IID_MEDIA_LAYOUT, 2), (Requests{Hex(Wire().Id(E1).U32(0).F32(0.25f).F32(0.8f).Bytes())}));
    EXPECT_EQ(Sent(SIM_IID_MEDIA_LAYOUT, 3), (Requests{Hex(Wire().Id(E1).U32(0).F32(0.25f).F32(0.75f).Bytes()),
                                                       Hex(Wire().Id(E1).U32(1).F32(0.25f).F32(0.25f).Bytes())}));
    // Completed in the area the display last reported.
    EXPECT_EQ(Sent(SIM_IID_MEDIA_LAYOUT, 4), (Requests{Hex(Wire().Id(E1).U32(0).Bytes())}));
}

TEST_F(CanvasSessionTest, StackRequestsCarryThePrecedingIds)
{
    sim->ClearCalls();
    // The editor's grid: e4 from cell 2 over cell 0, then over cell 1.
    canvas.reorderSingleStackItem(Text(S1), Text(E4), QString());
    canvas.reorderSingleStackItem(Text(S1), Text(E4), Text(E2));
    EXPECT_EQ(Sent(SIM_IID_MEDIA_MANAGER, 21), (Requests{Hex(Wire().Id(S1).U32(1).Id(E4).Id(UUID()).Bytes()),
                                                         Hex(Wire().Id(S1).U32(1).Id(E4).Id(E2).Bytes())}));

    // e1 dragged over the edited stack joins it behind the last member,
    // once for the drag.
    canvas.startStackEditing(Text(S1));
    canvas.mediaDragBegin(Text(E1), 1, 0.5f, 0.5f);
    canvas.mediaDrag(Text(E1), 350, 150);
    canvas.mediaDrag(Text(E1), 360, 160);
    canvas.mediaDragEnd(Text(E1), 360, 160);
    EXPECT_EQ(Sent(SIM_IID_MEDIA_MANAGER, 19), (Requests{Hex(Wire().Id(S1).U32(1).Id(E1).Id(E4).Bytes())}));
    // Drag begin and end talk to nobody while a stack is edited.
    EXPECT_TRUE(Sent(SIM_IID_MEDIA_LAYOUT, 2).empty());
    EXPECT_TRUE(Sent(SIM_IID_MEDIA_LAYOUT, 4).empty());

    // Unstacking takes every member out in one request.
    canvas.removeAllMediaFromStack(Text(S1));
    EXPECT_EQ(Sent(SIM_IID_MEDIA_MANAGER, 20), (Requests{Hex(Wire().Id(S1).U32(3).Id(E2).Id(E3).Id(E4).Bytes())}));
}

TEST_F(CanvasSessionTest, AfterTheSessionNothingIsSent)
{
    layer->Disconnect();
    sim->ClearCalls();
    EXPECT_FALSE(session.IsConnected());
    canvas.mediaDragBegin(Text(E1), 1, 0.5f, 0.5f);
    canvas.mediaDrag(Text(E1), 300, 162.5f);
    canvas.mediaDragEnd(Text(E1), 300, 162.5f);
    canvas.removeAllMediaFromStack(Text(S1));
    canvas.createStack(Text(E1));
    EXPECT_TRUE(sim->CallsTo(SIM_IID_MEDIA_LAYOUT, 2).empty());
    EXPECT_TRUE(sim->CallsTo(SIM_IID_MEDIA_MANAGER, 20).empty());
    EXPECT_FALSE(canvas.isStackEditing());
}

}  // namespace
