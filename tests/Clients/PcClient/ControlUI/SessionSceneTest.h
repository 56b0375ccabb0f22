#pragma once

// The scene on the program's client layer, connected to the display
// simulator in this process: the session logic and the media share are
// told of the session as the host page tells them, and the simulator plays
// the display and the other users.

#include "../../ClientLayer/ClientLayerSessionTest.h"
#include "CurationTestSupport.h"
#include "MediaShare.h"
#include "Publisher.h"
#include "QtTestApplication.h"
#include "SceneHarness.h"
#include "SettledSceneRect.h"
#include "SimMediaLayout.h"
#include "SimMediaManager.h"
#include "VantorraMediaHandler.h"

#include <QQuickItem>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// The host page's part in a session: the session logic hears of it first,
// then the media share joins the session's publisher.
class HostPageBridge : public ClientLayer::INotify {
public:
    HostPageBridge(VantorraQmlLogic* logic, MediaShare* share) : m_logic(logic), m_share(share) {}

    void OnConnectedToDisplay(std::string) override
    {
        m_logic->displayConnected();
        m_share->JoinSession();
    }
    void OnConnectionRequestDenied(const UUID&) override {}
    void OnDisconnectedByUser(std::string) override {}
    void OnDisconnectedFromDisplay() override
    {
        m_logic->displayDisconnected();
        m_share->LeaveSession();
    }

private:
    VantorraQmlLogic* m_logic;
    MediaShare* m_share;
};

// Element and user records as the display's callbacks carry them.
inline std::string ElementCreated(const UUID& element, const UUID& owner, const UUID& mediaType)
{
    return sdktest::Wire().Id(element).Bool(true).Id(owner).Id(mediaType).Bytes();
}

inline tavrelo::sim::SimUser SimUserNamed(const std::string& name, int32_t type, uint32_t color)
{
    tavrelo::sim::SimUser user;
    user.displayName = name;
    user.secondName = name;
    user.userId.Generate();
    user.userType = type;
    user.color = color;
    return user;
}

class SessionSceneTest : public ClientLayerSessionTest {
protected:
    static constexpr uint16_t kElementCreated = 1;
    static constexpr uint16_t kElementDestroyed = 0;
    static constexpr uint16_t kPlaybackEvent = 8;
    static constexpr uint16_t kLayoutChange = 100;

    void SetUp() override
    {
        ClientLayerSessionTest::SetUp();
        layer->SetIsFirstRun(false);
        scene = std::make_unique<SceneHarness>(SceneHarness::ClientLayerKind::Program);
        share.Attach(new MediaShare());
        scene->view->rootContext()->setContextProperty(QStringLiteral("vantorraMediaShare"), share.Get());
        bridge = std::make_unique<HostPageBridge>(scene->sessionLogic.Get(), share.Get());
        layer->AddNotify(bridge.get());
        BeforeLoad();
        scene->Load();
        ASSERT_NE(scene->Root(), nullptr);
        // Connected after the window's own handler, so it has run by the count.
        QObject::connect(scene->connectingLogic.Get(), &VantorraConnectingQmlLogic::connectedToDisplay,
                         scene->view.get(), [this] { ++windowConnections; });
        scene->Show(1280, 800);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(scene->view.get(), 20000));
    }
    void TearDown() override
    {
        layer->Disconnect();
        ProcessEvents();
        layer->RemoveNotify(bridge.get());
        bridge.reset();
        // The scene and its logic go before the client layer they use.
        share.Reset();
        scene.reset();
        ClientLayerSessionTest::TearDown();
    }

    // Runs on the scene made but not yet loaded.
    virtual void BeforeLoad() {}

    // A moderated display with a guest who has posted nothing, a host and
    // the display's own host; we connect as a moderator.
    // beforeConnect runs on the started simulator.
    void StartModerated(const std::function<void()>& beforeConnect = {})
    {
        tavrelo::sim::SimConfig config;
        config.authenticationMode = 3;
        guest = SimUserNamed("Gus", 0, 0x11223344u);
        host = SimUserNamed("Hanna", 1, kGreen);
        displayHost = SimUserNamed("Wall", 2, 0xFFFFFFFFu);
        config.initialUsers = {guest, host, displayHost};
        StartSim(config);
        if (beforeConnect) {
            beforeConnect();
        }
        // The display tells us of the others once we are there.
        ConnectAsModerator();
        ASSERT_TRUE(Until([&] { return Logic()->Registry() != nullptr && Logic()->MeepleCount() == 4; }));
    }
    void ConnectAsModerator()
    {
        AuthArguments_t args;
        args.userName = "Alice";
        args.role = "MODERATOR";
        const size_t sessions = events.Count("connected");
        ASSERT_EQ(layer->ConnectToDisplay(SimDisplay(), args), RESULT_OK);
        ASSERT_TRUE(events.WaitFor("connected", sessions + 1));
        ASSERT_TRUE(UntilTheWindowIsConnected());
    }
    // Connects and waits until the scene has taken the session over.
    void Connect()
    {
        ConnectAndWaitForSession();
        ASSERT_TRUE(Until([&] { return Logic()->Registry() != nullptr; }));
        ASSERT_TRUE(UntilTheWindowIsConnected());
    }
    // The window shows the share screen when the connecting logic's queued
    // notice of a connection reaches it, which can be after the session
    // logic has started: a screen chosen before then is replaced.
    bool UntilTheWindowIsConnected()
    {
        return Until([&] { return windowConnections == events.Count("connected"); });
    }

    // The control screen once it takes the mouse, enabled only when its move
    // in from the share screen's corner has ended, and once the areas the
    // items are placed in have their size: the scene may still be laying
    // itself out when the session starts (the navigation bar widens as the
    // window first shows), and the items follow.
    void ShowTheControlScreen()
    {
        scene->Root()->setProperty("currentEffectiveState", "ConnectedControl");
        ASSERT_NO_FATAL_FAILURE(UntilTheControlScreenIsIn());
    }

    // The same, after whatever chose the screen. The move in ends with a new
    // placement of every item, which closes a post's menu opened before it.
    void UntilTheControlScreenIsIn()
    {
        QQuickItem* screen = FindItem("ConnectingState");
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(Until([&] { return screen->isEnabled(); }));
        for (const char* area : {"osaObject", "odcDropZone"}) {
            QQuickItem* item = FindItem(area);
            ASSERT_NE(item, nullptr) << area;
            ASSERT_FALSE(tavrelo::test::SettledSceneRect(item).isEmpty()) << area;
        }
    }

    // The control screen's Share opens the share menu once the menu is
    // built (in the background; a press before does nothing) and the
    // display's share settings have come (until then only one kind of share
    // reads as allowed, and Share starts it instead).
    bool UntilShareOpensItsMenu()
    {
        return Until([&] {
            return Eval("overlayMenu !== null").toBool() && Eval("vantorraLogic.desktopPublishingEnabled").toBool() &&
                   Eval("vantorraLogic.imageFilePublishingEnabled").toBool();
        });
    }

    static void ProcessEvents() { tavrelo::test::ProcessEventsFor(50); }
    template <class Condition>
    static bool Until(Condition condition)
    {
        return pcclient_test::WaitFor(condition, 30000);
    }

    // An item of the scene by name, also one a view made (those have no
    // QObject parent).
    QQuickItem* FindItem(const char* objectName, QQuickItem* from = nullptr)
    {
        QQuickItem* item = from != nullptr ? from : scene->Root();
        if (item->objectName() == QLatin1String(objectName)) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = FindItem(objectName, child)) {
                return found;
            }
        }
        return nullptr;
    }

    QQuickView* View() { return scene->view.get(); }
    static QRectF SceneRect(QQuickItem* item) { return tavrelo::test::SettledSceneRect(item); }
    static QPoint At(QQuickItem* item, double fx, double fy)
    {
        const QRectF r = SceneRect(item);
        return QPointF(r.x() + fx * r.width(), r.y() + fy * r.height()).toPoint();
    }

    // A visible item of that name inside `from` (the whole scene by default),
    // once it has its place and is drawn whole.
    QQuickItem* Control(const char* name, QQuickItem* from = nullptr)
    {
        QQuickItem* found = nullptr;
        EXPECT_TRUE(Until([&] {
            found = FindItem(name, from);
            return found != nullptr && found->isVisible() && found->opacity() > 0.99 && found->width() > 0;
        })) << name;
        return found;
    }
    void Click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton, double fx = 0.5, double fy = 0.5)
    {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(View(), button, Qt::NoModifier, At(target, fx, fy));
    }

    VantorraQmlLogic* Logic() { return scene->sessionLogic.Get(); }
    VantorraMediaHandler* Registry() { return Logic()->Registry(); }
    QVariant Eval(const char* expression) { return scene->Eval(expression); }

    // Another user's post of that media type (a well-known type's index).
    UUID PostFor(const tavrelo::sim::SimUser& user, int wellKnownType)
    {
        UUID element;
        element.Generate();
        sim->MediaManager().Push(kElementCreated,
                                 ElementCreated(element, user.userId, GetWellKnownMediaTypes()[wellKnownType]));
        return element;
    }
    void Unpost(const UUID& element, const tavrelo::sim::SimUser& user)
    {
        sim->MediaManager().Push(kElementDestroyed, sdktest::Wire().Id(element).Id(user.userId).Bytes());
    }

    // One item of a layout report: its area, its on-screen rectangle (left,
    // top, right, bottom as fractions, y counted upwards) and its place in
    // the bucket's list (-1 on screen).
    struct Placement {
        UUID id;
        int32_t area;
        float onScreen[4];
        float listIndex;
    };
    void PushLayout(std::initializer_list<Placement> placements)
    {
        sdktest::Wire report;
        report.U32(static_cast<uint32_t>(placements.size()));
        for (const Placement& p : placements) {
            // The off-screen rectangle comes first; the bucket's column ignores it.
            report.Id(p.id).I32(p.area).F32(0).F32(0).F32(0).F32(0);
            for (float v : p.onScreen) {
                report.F32(v);
            }
            report.F32(p.listIndex);
        }
        report.I32(0);
        sim->MediaLayout().Push(kLayoutChange, report.Bytes());
    }

    static constexpr uint32_t kGreen = 0x00FF00FFu;

    tavrelo::sim::SimUser guest;
    tavrelo::sim::SimUser host;
    tavrelo::sim::SimUser displayHost;
    std::unique_ptr<SceneHarness> scene;
    RefHolder<MediaShare> share;
    std::unique_ptr<HostPageBridge> bridge;
    // The connecting logic's notices of a connection the window has had.
    size_t windowConnections = 0;
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
