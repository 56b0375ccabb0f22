// The canvas on the client layer's media controller against the simulator:
// the drag protocol and the stack requests arrive at the display byte for
// byte, with the areas, normalised points and preceding ids the screens'
// gestures give.

#include "ClientLayerCanvasSession.h"
#include "MediaCanvas.h"
#include "MediaController.h"
#include "RecordingCanvas.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace sessiontest;
using tavrelo::sim::SIM_IID_MEDIA_LAYOUT;
using tavrelo::sim::SIM_IID_MEDIA_MANAGER;
using tavrelo::vantorra::client::ClientLayerCanvasSession;
using tavrelo::vantorra::client::MediaCanvas;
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

class CanvasSessionTest : public SessionTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SessionTest::SetUp());
        ASSERT_EQ(MediaController::CreateInstance(listener.Get(), layout.get(), manager.get(), &controller), RESULT_OK);
        ASSERT_EQ(controller->Initialize(), RESULT_OK);
        // The model as the display reported it: e1 on screen, stack s1 of
        // e2, e3, e4 beside it.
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
        session.Attach(controller.Get(), nullptr, nullptr);
        scene.stackId = Text(S1);
        canvas.onResize();
        sim->ClearCalls();
    }
    void TearDown() override
    {
        session.Detach();
        controller.Reset();
        SessionTest::TearDown();
    }

    // The request bytes after the own user id, of each call of one method.
    std::vector<std::string> Sent(const UUID& interfaceId, uint16_t method)
    {
        std::vector<std::string> sent;
        for (const std::string& request : RequestsTo(interfaceId, method)) {
            sent.push_back(Hex(request.substr(IdBytes(userId).size())));
        }
        return sent;
    }

    RefHolder<MediaController> controller;
    tavrelo::CriticalSection connectionLock;
    ClientLayerCanvasSession session{connectionLock};
    RecordingScene scene;
    MediaCanvas canvas{&session, &scene};
};

TEST_F(CanvasSessionTest, DragProtocolReachesTheDisplay)
{
    canvas.mediaDragBegin(Text(E1), 1, 0.25f, 0.8f);
    canvas.mediaDrag(Text(E1), 300, 162.5f);  // on screen: (0.25, 0.75)
    canvas.mediaDrag(Text(E1), 975, 450);     // the bucket: (0.25, 0.25)
    canvas.mediaDragEnd(Text(E1), 975, 450);
    EXPECT_EQ(Sent(SIM_IID_MEDIA_LAYOUT, 2),
              (std::vector<std::string>{Hex(Wire().Id(E1).U32(0).F32(0.25f).F32(0.8f).Bytes())}));
    EXPECT_EQ(Sent(SIM_IID_MEDIA_LAYOUT, 3),
              (std::vector<std::string>{Hex(Wire().Id(E1).U32(0).F32(0.25f).F32(0.75f).Bytes()),
                                        Hex(Wire().Id(E1).U32(1).F32(0.25f).F32(0.25f).Bytes())}));
    // Completed in the area the display last reported.
    EXPECT_EQ(Sent(SIM_IID_MEDIA_LAYOUT, 4), (std::vector<std::string>{Hex(Wire().Id(E1).U32(0).Bytes())}));
}

TEST_F(CanvasSessionTest, StackRequestsCarryThePrecedingIds)
{
    // The editor's grid: e4 from cell 2 over cell 0, then over cell 1.
    canvas.reorderSingleStackItem(Text(S1), Text(E4), QString());
    canvas.reorderSingleStackItem(Text(S1), Text(E4), Text(E2));
    EXPECT_EQ(Sent(SIM_IID_MEDIA_MANAGER, 21),
              (std::vector<std::string>{Hex(Wire().Id(S1).U32(1).Id(E4).Id(UUID()).Bytes()),
                                        Hex(Wire().Id(S1).U32(1).Id(E4).Id(E2).Bytes())}));

    // e1 dragged over the edited stack joins it behind the last member,
    // once for the drag.
    canvas.startStackEditing(Text(S1));
    canvas.mediaDragBegin(Text(E1), 1, 0.5f, 0.5f);
    canvas.mediaDrag(Text(E1), 350, 150);
    canvas.mediaDrag(Text(E1), 360, 160);
    canvas.mediaDragEnd(Text(E1), 360, 160);
    EXPECT_EQ(Sent(SIM_IID_MEDIA_MANAGER, 19),
              (std::vector<std::string>{Hex(Wire().Id(S1).U32(1).Id(E1).Id(E4).Bytes())}));
    // Drag begin and end talk to nobody while a stack is edited.
    EXPECT_TRUE(Sent(SIM_IID_MEDIA_LAYOUT, 2).empty());
    EXPECT_TRUE(Sent(SIM_IID_MEDIA_LAYOUT, 4).empty());

    // Unstacking takes every member out in one request.
    canvas.removeAllMediaFromStack(Text(S1));
    EXPECT_EQ(Sent(SIM_IID_MEDIA_MANAGER, 20),
              (std::vector<std::string>{Hex(Wire().Id(S1).U32(3).Id(E2).Id(E3).Id(E4).Bytes())}));
}

TEST_F(CanvasSessionTest, DetachedSessionSendsNothing)
{
    session.Detach();
    canvas.mediaDragBegin(Text(E1), 1, 0.5f, 0.5f);
    canvas.mediaDrag(Text(E1), 300, 162.5f);
    canvas.mediaDragEnd(Text(E1), 300, 162.5f);
    canvas.removeAllMediaFromStack(Text(S1));
    EXPECT_TRUE(sim->Calls().empty());
}

}  // namespace
