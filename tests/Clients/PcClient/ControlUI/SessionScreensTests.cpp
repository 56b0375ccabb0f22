// The navigation menu's session panels in the scene, connected to the display
// simulator: the alerts list the display's connection requests and pending
// posts and answer them, the Session tab changes the display's run-time
// access mode, and the remote-view link opens in the web browser only while
// viewing is enabled. Names from the network show as they were sent.
#include "DrawnContrast.h"
#include "HostedScene.h"
#include "SessionSceneTest.h"
#include "SettledSceneRect.h"
#include "TypeKeys.h"
#include "XServerInput.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QImage>
#include <QMap>
#include <QMetaObject>
#include <QQuickItem>
#include <QRect>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;
using tavrelo::sim::SimUser;

namespace {

// Takes the addresses the scene opens in the web browser.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

    QStringList urls;

public slots:
    void open(const QUrl& url) { urls.append(url.toString()); }
};

class SessionScreensTest : public SessionSceneTest {
protected:
    // As the program hosts it: keys held through the X server move between
    // the dialog and the scene as they do there.
    void BeforeLoad() override { HostInDialog(*scene); }

    // Connects to a display in the given access mode: open (0), where the
    // user comes in as its host, or moderated (3), as a moderator.
    void Connect(uint32_t authenticationMode)
    {
        tavrelo::sim::SimConfig config;
        config.authenticationMode = authenticationMode;
        StartSim(config);
        AuthArguments_t args;
        args.userName = "Alice";
        args.role = authenticationMode == 3 ? "MODERATOR" : "";
        const size_t sessions = events.Count("connected");
        ASSERT_EQ(layer->ConnectToDisplay(SimDisplay(), args), RESULT_OK);
        ASSERT_TRUE(events.WaitFor("connected", sessions + 1));
        ASSERT_TRUE(Until([&] { return Registry() != nullptr && Eval("pConnected").toBool(); }));
    }

    void OpenPanel(const QString& state)
    {
        scene->Eval(QStringLiteral("pNavMenuState = \"%1\"").arg(state));
        ASSERT_EQ(Eval("pNavMenuState").toString(), state);
    }

    void Click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(Until([&] { return item->isVisible() && item->isEnabled(); }));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(scene->view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // The window at the size the program opens with on a 1080-pixel screen,
    // with the keyboard, on the control screen.
    void ShowControlScreenWithTheKeyboard()
    {
        scene->Resize(722, 510);
        ASSERT_TRUE(GiveTheSceneTheKeyboard(*scene));
        scene->Eval("currentEffectiveState = \"ConnectedControl\"");
        QQuickItem* control = FindItem("controlPanel");
        ASSERT_TRUE(Until([&] { return control->property("opacity").toReal() == 1.0 && control->scale() == 1.0; }));
        tavrelo::test::ProcessEventsFor(400);
    }
    void Key(Qt::Key key) { QTest::keyClick(scene->view.get(), key); }
    // The named item that has the keys, or holds the item that has them.
    QQuickItem* KeysAt()
    {
        QQuickItem* item = scene->view->activeFocusItem();
        while (item != nullptr && item->objectName().isEmpty()) {
            item = item->parentItem();
        }
        return item;
    }
    std::string KeysAtName()
    {
        QQuickItem* item = KeysAt();
        return item == nullptr ? std::string("nothing") : item->objectName().toStdString();
    }
    // Tab until the item has the keys; false after a whole round.
    bool TabTo(QQuickItem* item)
    {
        for (int i = 0; i < 60 && !item->hasActiveFocus(); ++i) {
            Key(Qt::Key_Tab);
        }
        return item->hasActiveFocus();
    }
    // Whether the item with the keys is drawn otherwise than once Tab has
    // taken them on: its part of the window, with and without them.
    bool ShowsTheKeys(QQuickItem* item)
    {
        tavrelo::test::ProcessEventsFor(300);
        const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
        const QImage withTheKeys = scene->view->grabWindow().copy(area);
        Key(Qt::Key_Tab);
        tavrelo::test::ProcessEventsFor(300);
        return !item->hasActiveFocus() && scene->view->grabWindow().copy(area) != withTheKeys;
    }
    // The display's calls that change this user's name.
    size_t NameUpdates() { return sim->CallsTo(tavrelo::sim::SIM_IID_CONNECTION, 11).size(); }

    // The alert delegates in list order.
    std::vector<QQuickItem*> Alerts()
    {
        QQuickItem* list = FindItem("alertsList");
        std::vector<QQuickItem*> alerts;
        const int count = list != nullptr ? list->property("count").toInt() : 0;
        for (int i = 0; i < count; ++i) {
            QQuickItem* alert = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, alert), Q_ARG(int, i));
            if (alert != nullptr) {
                alerts.push_back(alert);
            }
        }
        return alerts;
    }
    std::vector<std::string> AlertIds()
    {
        std::vector<std::string> ids;
        for (QQuickItem* alert : Alerts()) {
            ids.push_back(alert->property("pAlertType").toString().toStdString() + " " +
                          alert->property("pUserName").toString().toStdString());
        }
        return ids;
    }
};

TEST_F(SessionScreensTest, TwoRequestsAndAPendingPostGiveThreeAlertsAndTheLastApprovalClosesTheMenu)
{
    ASSERT_NO_FATAL_FAILURE(Connect(3));
    OpenPanel(QStringLiteral("Alerts"));
    for (const char* name : {"Ann", "Bob"}) {
        const SimUser user = SimUserNamed(name, 0, 0x11223344u);
        {
            std::lock_guard<std::recursive_mutex> lock(sim->Lock());
            sim->PendingLocked().push_back(user);
        }
        sim->PushApprovalRequest(user);
    }
    UUID post;
    post.Generate();
    sim->MediaManager().PushApprovalRequest(post, "Hanna", 0, 0, 0);
    ASSERT_TRUE(Until([&] { return Alerts().size() == 3; }));
    EXPECT_EQ(AlertIds(),
              (std::vector<std::string>{"t_pendingConnection Ann", "t_pendingConnection Bob", "t_pendingMedia Hanna"}));

    Click(FindItem("alertApproveButton", Alerts()[2]));
    ASSERT_TRUE(Until([&] { return !sim->MediaManager().ApprovalResponses().empty(); }));
    EXPECT_EQ(sim->MediaManager().ApprovalResponses()[0], std::make_pair(post, true));
    // The display takes the request back once it is answered.
    sim->MediaManager().PushApprovalCancelled(post);
    ASSERT_TRUE(Until([&] { return Alerts().size() == 2; }));
    Click(FindItem("alertApproveButton", Alerts()[1]));
    ASSERT_TRUE(Until([&] { return Alerts().size() == 1; }));
    EXPECT_EQ(Eval("pNavMenuState").toString(), QStringLiteral("Alerts"));
    Click(FindItem("alertApproveButton", Alerts()[0]));
    ASSERT_TRUE(Until([&] { return Eval("pNavMenuState").toString().isEmpty(); }));
    EXPECT_EQ(Logic()->pendingConnectionRequests(), 0);
}

TEST_F(SessionScreensTest, SessionTabChangesTheDisplaysRuntimeAccessMode)
{
    ASSERT_NO_FATAL_FAILURE(Connect(0));
    // Mode 4: the display lets its users change the mode while it runs.
    sim->Configure([](tavrelo::sim::SimConfig& config) {
        config.authenticationMode = 4;
        config.runtimeAuthenticationMode = 0;
    });
    OpenPanel(QStringLiteral("Settings"));
    QQuickItem* page = FindItem("settingsSessionPage");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Until([&] { return page->isVisible(); }));
    ASSERT_TRUE(Until([&] { return FindItem("accessMode Open", page)->property("checked").toBool(); }));
    Click(FindItem("accessMode Moderated", page));
    ASSERT_TRUE(Until([&] { return sim->Config().runtimeAuthenticationMode == 3; }));
    EXPECT_TRUE(FindItem("accessMode Moderated", page)->property("checked").toBool());
    EXPECT_FALSE(page->property("pAccessChanged").toBool());
}

TEST_F(SessionScreensTest, RemoteViewLinkOpensOnlyWhileViewingIsEnabled)
{
    UrlRecorder browser;
    ASSERT_NO_FATAL_FAILURE(Connect(0));
    sim->PushRemoteViewEnabled(true);
    ASSERT_TRUE(Until([&] { return Logic()->isRemoteViewEnabled(); }));
    OpenPanel(scene->textLogic->property("popupMenuRemoteViewShortText").toString());
    QQuickItem* address = FindItem("remoteViewAddress");
    ASSERT_NE(address, nullptr);
    ASSERT_TRUE(Until([&] { return address->isVisible(); }));
    const QString url = QStringLiteral("http://127.0.0.1/") + scene->textLogic->property("lookinURLText").toString();
    EXPECT_TRUE(address->property("text").toString().contains(QStringLiteral("href=\"") + url + "\""));
    ASSERT_TRUE(QMetaObject::invokeMethod(address, "linkActivated", Q_ARG(QString, url)));
    EXPECT_EQ(browser.urls, QStringList{url});

    sim->PushRemoteViewEnabled(false);
    ASSERT_TRUE(Until([&] { return !Logic()->isRemoteViewEnabled(); }));
    ASSERT_TRUE(QMetaObject::invokeMethod(address, "linkActivated", Q_ARG(QString, url)));
    ProcessEvents();
    EXPECT_EQ(browser.urls, QStringList{url});
}

TEST_F(SessionScreensTest, ANewlySharedWindowRaisesTheQuestionAndNoOpensTheAlternativeCapture)
{
    ASSERT_NO_FATAL_FAILURE(Connect(0));
    QQuickItem* panel = FindItem("notificationPanel");
    QQuickItem* dialog = FindItem("alternativeScrapingDialog");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(dialog, nullptr);
    emit Logic()->myAppWindowPublished(QStringLiteral("w1"));
    ASSERT_TRUE(Until([&] { return panel->property("state").toString() == QStringLiteral("OPEN"); }));
    EXPECT_EQ(FindItem("notificationMessage", panel)->property("text").toString(),
              Eval("Common.notificationPanelMessageText").toString());
    QQuickItem* no = FindItem("notificationNoButton", panel);
    EXPECT_FALSE(no->isVisible());

    // Slid up to the bottom edge.
    ASSERT_TRUE(Until([&] { return panel->mapToScene(QPointF(0, panel->height())).y() <= scene->Root()->height(); }));
    // The answers show once the pointer is over the panel.
    QTest::mouseMove(scene->view.get(), panel->mapToScene(QPointF(panel->width() / 2, panel->height() - 3)).toPoint());
    ASSERT_TRUE(Until([&] { return no->isVisible(); }));
    Click(no);
    ASSERT_TRUE(Until([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->property("appWindowMediaId").toString(), QStringLiteral("w1"));
    EXPECT_EQ(panel->property("state").toString(), QStringLiteral("HIDDEN"));
    Click(FindItem("alternativeScrapingNoButton", dialog));
    ASSERT_TRUE(Until([&] { return !dialog->isVisible(); }));

    // Asked for from a media item's menu, the question comes at once.
    emit Logic()->requestAlternateScrapingWindow(QStringLiteral("w2"));
    ASSERT_TRUE(Until([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->property("appWindowMediaId").toString(), QStringLiteral("w2"));
}

TEST_F(SessionScreensTest, AGuestOfAModeratedDisplayCannotChangeTheAccessMode)
{
    tavrelo::sim::SimConfig config;
    config.authenticationMode = 3;
    StartSim(config);
    AuthArguments_t args;
    args.userName = "Alice";
    args.role = "GUEST";
    ASSERT_EQ(layer->ConnectToDisplay(SimDisplay(), args), RESULT_OK);
    ASSERT_TRUE(Until([&] { return sim->PendingUsers().size() == 1; }));
    // A moderator lets the guest in, as the display then tells everyone.
    {
        std::lock_guard<std::recursive_mutex> lock(sim->Lock());
        const SimUser guest = sim->PendingLocked()[0];
        sim->PendingLocked().clear();
        sim->UsersLocked().push_back(guest);
        sim->FindSessionOfUser(guest.userId)->pending = false;
        sim->QueuePushToAll(101, tavrelo::sim::DisplaySimulator::EncodeUser(guest));
    }
    ASSERT_TRUE(Until([&] { return Eval("pConnected").toBool() && Logic()->myUserType() == QStringLiteral("Guest"); }));
    // The display allows run-time changes, and is moderated now.
    sim->Configure([](tavrelo::sim::SimConfig& changed) {
        changed.authenticationMode = 4;
        changed.runtimeAuthenticationMode = 3;
    });
    // The session's values, the access mode among them, reach the scene on
    // their own way after the window shows the session.
    ASSERT_TRUE(Until([&] { return Logic()->getAuthenticationMode() == QStringLiteral("Moderated"); }))
        << Logic()->getAuthenticationMode().toStdString();

    OpenPanel(QStringLiteral("Settings"));
    QQuickItem* page = FindItem("settingsSessionPage");
    ASSERT_TRUE(Until([&] { return page->isVisible(); }));
    QQuickItem* open = FindItem("accessMode Open", page);
    EXPECT_TRUE(FindItem("accessMode Moderated", page)->property("checked").toBool());
    EXPECT_FALSE(open->isEnabled());
    const QPointF centre = open->mapToScene(QPointF(open->width() / 2, open->height() / 2));
    QTest::mouseClick(scene->view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ProcessEvents();
    EXPECT_EQ(sim->Config().runtimeAuthenticationMode, 3u);
    EXPECT_TRUE(FindItem("accessMode Moderated", page)->property("checked").toBool());
}

// The control screen of a moderated display at the program's first size:
// the crowd's count can be read, the share menu shows its last row whole,
// Escape closes the share and the placement menus, and the moderator
// panel's close button is not a second orange "x" beside Disconnect.
TEST_F(SessionScreensTest, ControlScreenMenusAndMarksAsAUserMeetsThem)
{
    ASSERT_NO_FATAL_FAILURE(Connect(3));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    QQuickItem* count = FindItem("crowdCount");
    ASSERT_NE(count, nullptr);
    ASSERT_TRUE(Until([&] { return count->isVisible(); }));
    EXPECT_GE(tavrelo::test::DrawnContrast(scene->view.get(), count), 4.5);

    ASSERT_TRUE(UntilShareOpensItsMenu());
    Click(FindItem("publishButton"));
    ASSERT_TRUE(Until([&] { return Eval("overlayMenu.visible").toBool(); }));
    QQuickItem* rows = FindItem("overlayMenuRows");
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(Until([&] { return rows->property("count").toInt() >= 2; }));
    tavrelo::test::ProcessEventsFor(300);
    const qreal shownBottom = rows->mapToScene(QPointF(0, rows->height())).y();
    for (QQuickItem* row : rows->property("contentItem").value<QQuickItem*>()->childItems()) {
        for (QQuickItem* button : row->childItems()) {
            if (button->objectName().startsWith(QLatin1String("overlayMenuRow_"))) {
                EXPECT_LE(button->mapToScene(QPointF(0, button->height())).y(), shownBottom)
                    << button->objectName().toStdString();
            }
        }
    }
    Key(Qt::Key_Escape);
    EXPECT_TRUE(Until([&] { return !Eval("overlayMenu.visible").toBool(); }));

    QQuickItem* placement = FindItem("settingsMenu");
    Click(FindItem("settingsButton"));
    ASSERT_TRUE(Until([&] { return placement->isVisible(); }));
    Key(Qt::Key_Escape);
    EXPECT_TRUE(Until([&] { return !placement->isVisible(); }));

    OpenPanel(QStringLiteral("Alerts"));
    QQuickItem* close = FindItem("navMenuCloseButton");
    ASSERT_TRUE(Until([&] { return close->isVisible(); }));
    EXPECT_NE(close->property("iconSource").toUrl(), FindItem("disconnectButton")->property("iconSource").toUrl());
}

// Escape closes the navigation menu's panels opened from the bar: Settings,
// also while its name field has the keys, and Moderator Control.
TEST_F(SessionScreensTest, EscapeClosesSettingsAndModeratorControl)
{
    ASSERT_NO_FATAL_FAILURE(Connect(3));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    const SimUser ann = SimUserNamed("Ann", 0, 0x11223344u);
    {
        std::lock_guard<std::recursive_mutex> lock(sim->Lock());
        sim->PendingLocked().push_back(ann);
    }
    sim->PushApprovalRequest(ann);
    // Open once it has slid in: a click on the moving panel can miss it.
    const auto open = [&](const char* button, const QString& panel) {
        Click(FindItem(button));
        const bool opened = Until([&] { return Eval("pNavMenuState").toString() == panel; });
        tavrelo::test::SettledSceneRect(FindItem("navMenuContentBox"));
        return opened;
    };
    // Closed well before a user would press it again.
    const auto closedByEscape = [&] {
        Key(Qt::Key_Escape);
        return pcclient_test::WaitFor([&] { return Eval("pNavMenuState").toString().isEmpty(); }, 3000);
    };

    ASSERT_TRUE(open("navSettingsButton", QStringLiteral("Settings")));
    EXPECT_TRUE(closedByEscape());

    ASSERT_TRUE(open("navSettingsButton", QStringLiteral("Settings")));
    Click(FindItem("settingsGeneralTab"));
    QQuickItem* field = FindItem("settingsNameField");
    Click(field);
    ASSERT_TRUE(pcclient_test::WaitFor([&] { return field->hasActiveFocus(); }, 3000));
    EXPECT_TRUE(closedByEscape());

    ASSERT_TRUE(Until([&] { return FindItem("navAlertsButton")->isVisible(); }));
    ASSERT_TRUE(open("navAlertsButton", QStringLiteral("Alerts")));
    EXPECT_TRUE(closedByEscape());
}

// Escape closes the crowd list a moderator opened from the crowd icon, each
// time it is opened, also while one of its buttons has the keys; a guest
// waiting in the crowd is left alone.
TEST_F(SessionScreensTest, EscapeClosesTheCrowdList)
{
    tavrelo::sim::SimConfig config;
    config.authenticationMode = 3;
    const SimUser gus = SimUserNamed("Gus", 0, 0x11223344u);
    config.initialUsers = {gus};
    StartSim(config);
    AuthArguments_t args;
    args.userName = "Alice";
    args.role = "MODERATOR";
    ASSERT_EQ(layer->ConnectToDisplay(SimDisplay(), args), RESULT_OK);
    ASSERT_TRUE(events.WaitFor("connected", 1));
    ASSERT_TRUE(Until([&] { return Registry() != nullptr && Eval("pConnected").toBool(); }));
    ASSERT_TRUE(Until([&] { return Logic()->MeepleCount() == 2; }));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    QQuickItem* crowdList = FindItem("crowdList");
    ASSERT_NE(crowdList, nullptr);
    ASSERT_TRUE(Until([&] { return FindItem("crowdBootButton", crowdList) != nullptr; }));
    // The keys go back where they were before the list opened, and do
    // there what they did: Space on the control screen's Share opens its
    // menu.
    QQuickItem* share = FindItem("publishButton");
    ASSERT_NE(share, nullptr);
    share->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(share->hasActiveFocus());
    const auto keysAt = [&] {
        QQuickItem* item = scene->view->activeFocusItem();
        return item == nullptr ? std::string("nothing") : item->objectName().toStdString();
    };
    const auto closedByEscape = [&] {
        Key(Qt::Key_Escape);
        return pcclient_test::WaitFor([&] { return !crowdList->isVisible(); }, 3000);
    };

    for (int round = 0; round < 2; ++round) {
        Click(FindItem("crowdButton"));
        ASSERT_TRUE(Until([&] { return crowdList->isVisible(); }));
        EXPECT_TRUE(crowdList->hasActiveFocus()) << keysAt();
        EXPECT_TRUE(closedByEscape()) << "round " << round;
        EXPECT_TRUE(share->hasActiveFocus()) << "round " << round << ": the keys are at " << keysAt();
    }
    Click(FindItem("crowdButton"));
    ASSERT_TRUE(Until([&] { return crowdList->isVisible(); }));
    QQuickItem* boot = FindItem("crowdBootButton", crowdList);
    boot->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(boot->hasActiveFocus());
    EXPECT_TRUE(closedByEscape());
    EXPECT_TRUE(share->hasActiveFocus()) << "the keys are at " << keysAt();
    ProcessEvents();
    EXPECT_EQ(Logic()->MeepleCount(), 2);
    ASSERT_TRUE(UntilShareOpensItsMenu());
    Key(Qt::Key_Space);
    EXPECT_TRUE(Until([&] { return Eval("overlayMenu.visible").toBool(); }));
}

// The navigation bar's buttons, reached with Tab, are pressed by Return and
// by Enter as by a click.
TEST_F(SessionScreensTest, NavigationBarButtonsTakeReturnAndEnter)
{
    ASSERT_NO_FATAL_FAILURE(Connect(3));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    // Tab until the button has the keys; false after a whole round.
    const auto tabTo = [&](QQuickItem* button) {
        for (int i = 0; i < 60 && !button->hasActiveFocus(); ++i) {
            Key(Qt::Key_Tab);
        }
        return button->hasActiveFocus();
    };
    const QString lookIn = Eval("textLogic.popupMenuRemoteViewShortText").toString();
    const struct {
        const char* button;
        Qt::Key key;
        const char* expression;
        QString value;
    } presses[] = {
        {"navSettingsButton", Qt::Key_Return, "pNavMenuState", QStringLiteral("Settings")},
        {"navRemoteViewButton", Qt::Key_Enter, "pNavMenuState", lookIn},
        {"navShareButton", Qt::Key_Return, "currentEffectiveState", QStringLiteral("ConnectedShare")},
        {"navControlButton", Qt::Key_Enter, "currentEffectiveState", QStringLiteral("ConnectedControl")},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.button);
        QQuickItem* button = FindItem(press.button);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(Until([&] { return button->isVisible(); }));
        if (Eval("pNavMenuState").toString() != QString()) {
            Key(Qt::Key_Escape);
            ASSERT_TRUE(Until([&] { return Eval("pNavMenuState").toString().isEmpty(); }));
        }
        ASSERT_TRUE(tabTo(button));
        Key(press.key);
        EXPECT_TRUE(pcclient_test::WaitFor([&] { return Eval(press.expression).toString() == press.value; }, 3000))
            << press.expression << " is " << Eval(press.expression).toString().toStdString();
    }
}

// The control screen of a moderated display, for its host, by Tab alone:
// the round reaches the header's Disconnect, the crowd icon, Share and the
// media placement, and every stop shows that it has the keys.
TEST_F(SessionScreensTest, EveryTabStopOfTheControlScreenShowsItHasTheKeys)
{
    ASSERT_NO_FATAL_FAILURE(Connect(3));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    ASSERT_TRUE(Until([&] { return FindItem("crowdCount") != nullptr && FindItem("crowdCount")->isVisible(); }));
    tavrelo::test::ProcessEventsFor(300);
    Key(Qt::Key_Tab);
    const std::string first = KeysAtName();
    std::vector<std::string> reached;
    std::vector<std::string> unmarked;
    for (int i = 0; i < 30; ++i) {
        QQuickItem* stop = KeysAt();
        ASSERT_NE(stop, nullptr) << "after " << ::testing::PrintToString(reached);
        const std::string name = stop->objectName().toStdString();
        reached.push_back(name);
        if (!ShowsTheKeys(stop)) {
            unmarked.push_back(name);
        }
        if (KeysAtName() == first) {
            break;
        }
    }
    EXPECT_EQ(KeysAtName(), first) << ::testing::PrintToString(reached);
    for (const char* expected : {"disconnectButton", "crowdButton", "publishButton", "settingsButton"}) {
        EXPECT_NE(std::find(reached.begin(), reached.end(), expected), reached.end())
            << expected << " is not among " << ::testing::PrintToString(reached);
    }
    EXPECT_TRUE(unmarked.empty()) << ::testing::PrintToString(unmarked) << " of " << ::testing::PrintToString(reached);
}

// Each control of the header, the navigation bar and the control screen
// that opens a dialog, a panel or a menu: opened with Return or Enter, or
// with a click while no control has the keys, then closed with Escape, it
// has the keys and shows it.
TEST_F(SessionScreensTest, EscapeGivesTheKeysToTheControlThatOpened)
{
    ASSERT_NO_FATAL_FAILURE(Connect(3));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    ASSERT_TRUE(UntilShareOpensItsMenu());
    ASSERT_TRUE(
        Until([&] { return FindItem("crowdList") != nullptr && Eval("confirmDisconnectDialog !== null").toBool(); }));
    const QString lookIn = Eval("textLogic.popupMenuRemoteViewShortText").toString();
    QQuickItem* crowdList = FindItem("crowdList");
    QQuickItem* placementMenu = FindItem("settingsMenu");
    const std::function<bool()> leaveDialogOpen = [&] { return Eval("confirmDisconnectDialog.visible").toBool(); };
    const std::function<bool()> lookInOpen = [&] { return Eval("pNavMenuState").toString() == lookIn; };
    const std::function<bool()> settingsOpen = [&] { return Eval("pNavMenuState").toString() == "Settings"; };
    const std::function<bool()> crowdListOpen = [&] { return crowdList->isVisible(); };
    const std::function<bool()> placementOpen = [&] { return placementMenu->isVisible(); };
    const std::function<bool()> shareMenuOpen = [&] { return Eval("overlayMenu.visible").toBool(); };
    // Qt::Key_unknown: opened with a click.
    const struct {
        const char* opener;
        Qt::Key key;
        const std::function<bool()>& open;
    } rows[] = {
        {"disconnectButton", Qt::Key_Return, leaveDialogOpen},  {"disconnectButton", Qt::Key_Enter, leaveDialogOpen},
        {"disconnectButton", Qt::Key_unknown, leaveDialogOpen}, {"navRemoteViewButton", Qt::Key_Return, lookInOpen},
        {"navRemoteViewButton", Qt::Key_unknown, lookInOpen},   {"navSettingsButton", Qt::Key_Enter, settingsOpen},
        {"crowdButton", Qt::Key_Return, crowdListOpen},         {"crowdButton", Qt::Key_unknown, crowdListOpen},
        {"settingsButton", Qt::Key_Return, placementOpen},      {"publishButton", Qt::Key_Enter, shareMenuOpen},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.opener) + (row.key == Qt::Key_unknown ? " clicked" : " with a key"));
        QQuickItem* opener = FindItem(row.opener);
        if (opener == nullptr) {
            ADD_FAILURE() << "no such control";
            continue;
        }
        if (row.key == Qt::Key_unknown) {
            // A click on the header beside its texts takes the keys from
            // every control.
            QQuickItem* header = FindItem("header");
            QTest::mouseClick(scene->view.get(), Qt::LeftButton, Qt::NoModifier,
                              header->mapToScene(QPointF(5, header->height() / 2)).toPoint());
            ASSERT_TRUE(Until([&] { return KeysAt() == nullptr || KeysAt() == scene->Root(); })) << KeysAtName();
            Click(opener);
        } else {
            ASSERT_TRUE(TabTo(opener));
            Key(row.key);
        }
        // Open once it has taken the keys (a panel as it starts to slide in).
        const bool opened = pcclient_test::WaitFor(
            [&] {
                QQuickItem* keys = scene->view->activeFocusItem();
                return row.open() && keys != nullptr && keys != opener && keys != scene->Root() &&
                       keys != scene->view->contentItem();
            },
            3000);
        if (!opened) {
            ADD_FAILURE() << "did not open, or took no keys; the keys are at " << KeysAtName();
            continue;
        }
        Key(Qt::Key_Escape);
        ASSERT_TRUE(pcclient_test::WaitFor([&] { return !row.open(); }, 3000));
        EXPECT_TRUE(pcclient_test::WaitFor([&] { return opener->hasActiveFocus(); }, 3000))
            << "the keys are at " << KeysAtName();
        EXPECT_TRUE(ShowsTheKeys(opener));
    }
}

// Return held on the header's Disconnect, about a second: its press opens
// the leave dialog with Yes lit, and its repeats do not answer it; the
// session stays until a fresh press answers Yes.
TEST_F(SessionScreensTest, AHeldReturnOnDisconnectAsksAndDoesNotAnswer)
{
    ASSERT_NO_FATAL_FAILURE(Connect(0));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    ASSERT_TRUE(Until([&] { return Eval("confirmDisconnectDialog !== null").toBool(); }));
    ASSERT_TRUE(TabTo(FindItem("disconnectButton")));
    const size_t ends = events.Count("disconnected");
    HoldKey(scene->view.get(), Qt::Key_Return, 9);
    EXPECT_TRUE(Eval("confirmDisconnectDialog.visible").toBool());
    EXPECT_EQ(KeysAtName(), "leaveDialogYesButton");
    EXPECT_TRUE(layer->IsConnected());
    EXPECT_TRUE(Eval("pConnected").toBool());

    Key(Qt::Key_Return);
    EXPECT_TRUE(events.WaitFor("disconnected", ends + 1));
}

// A large session left as a person leaves it, with the pointer through the
// X server in the program's own hosting: Disconnect, then the leave
// dialog's Yes. What the posts left for the script heap's collector is
// collected while they go, a share at a time: one collection after the
// last swept it all at once and held the window at the leave.
TEST_F(SessionScreensTest, LeavingALargeSessionByItsButtonsCollectsWhileThePostsGo)
{
    ASSERT_NO_FATAL_FAILURE(StartModerated());
    // More than one share of posts.
    constexpr int kPosts = 600;
    for (int i = 0; i < kPosts; ++i) {
        PostFor(host, MEDIA_TYPE_IMAGE_FILE);
    }
    ASSERT_TRUE(Until([&] { return Registry()->mediaItemCount() == kPosts; }));
    scene->Resize(722, 510);
    ASSERT_NO_FATAL_FAILURE(ShowTheControlScreen());
    ASSERT_TRUE(ActivateXWindow(View()));
    // A script object nothing holds, as the posts' are once they are gone.
    const QPointer<QObject> leftover(new QObject);
    View()->engine()->newQObject(leftover.data());
    bool collectedBeforeTheLastWent = false;
    int gone = 0;
    QObject context;
    QObject::connect(Registry(), &VantorraMediaHandler::leavingItemsGone, &context, [&] {
        collectedBeforeTheLastWent = leftover.isNull();
        ++gone;
    });

    QQuickItem* disconnect = Control("disconnectButton");
    ASSERT_NE(disconnect, nullptr);
    ASSERT_TRUE(Until([&] { return disconnect->isEnabled(); }));
    ASSERT_TRUE(ClickThroughX(disconnect, disconnect->width() / 2, disconnect->height() / 2));
    QQuickItem* yes = Control("leaveDialogYesButton", View()->contentItem());
    ASSERT_NE(yes, nullptr);
    ASSERT_TRUE(ClickThroughX(yes, yes->width() / 2, yes->height() / 2));
    ASSERT_TRUE(Until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone == 1;
    }));
    EXPECT_TRUE(collectedBeforeTheLastWent);
    EXPECT_EQ(Registry()->mediaItemCount(), 0);
}

// Return or Space held on the header's Disconnect, sent to the X server
// with its own auto-repeat: the hold opens the leave dialog and answers
// nothing, and the display sees no leave; a fresh Return answers Yes.
TEST_F(SessionScreensTest, AKeyHeldOnDisconnectThroughTheXServerAsksAndDoesNotAnswer)
{
    ASSERT_NO_FATAL_FAILURE(Connect(0));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    ASSERT_TRUE(XKeysRepeat());
    ASSERT_TRUE(ActivateXWindow(scene->view.get()));
    ASSERT_TRUE(Until([&] { return Eval("confirmDisconnectDialog !== null").toBool(); }));
    QQuickItem* disconnect = FindItem("disconnectButton");
    const size_t sessions = sim->Users().size();
    const size_t ends = events.Count("disconnected");
    const struct {
        const char* xName;
        Qt::Key key;
    } rows[] = {{"Return", Qt::Key_Return}, {"space", Qt::Key_Space}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xName);
        ASSERT_TRUE(TabTo(disconnect));
        // About a second: 660 ms, then 25 a second.
        ASSERT_TRUE(HoldXKey(scene->view.get(), row.xName, row.key, 9));
        EXPECT_TRUE(Eval("confirmDisconnectDialog.visible").toBool());
        EXPECT_EQ(KeysAtName(), "leaveDialogYesButton");
        EXPECT_EQ(events.Count("disconnected"), ends);
        EXPECT_TRUE(sim->CallsTo(tavrelo::sim::SIM_IID_CONNECTION, 1).empty()) << "the display saw a leave";
        EXPECT_EQ(sim->Users().size(), sessions);
        Key(Qt::Key_Escape);
        ASSERT_TRUE(Until([&] { return !Eval("confirmDisconnectDialog.visible").toBool(); }));
    }

    ASSERT_TRUE(TabTo(disconnect));
    Key(Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return Eval("confirmDisconnectDialog.visible").toBool(); }));
    Key(Qt::Key_Return);
    EXPECT_TRUE(events.WaitFor("disconnected", ends + 1));
}

// In Moderator Control, Return through the X server presses Reject and
// Approve as it does the other buttons: a request to join is refused, a
// post let through.
TEST_F(SessionScreensTest, ReturnPressesRejectAndApprove)
{
    ASSERT_NO_FATAL_FAILURE(Connect(3));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    ASSERT_TRUE(ActivateXWindow(scene->view.get()));
    OpenPanel(QStringLiteral("Alerts"));
    const SimUser asking = SimUserNamed("Ann", 0, 0x11223344u);
    {
        std::lock_guard<std::recursive_mutex> lock(sim->Lock());
        sim->PendingLocked().push_back(asking);
    }
    sim->PushApprovalRequest(asking);
    UUID post;
    post.Generate();
    sim->MediaManager().PushApprovalRequest(post, "Hanna", 0, 0, 0);
    // The list is made anew at each change, its rows a moment later.
    const auto listed = [&](const std::vector<std::string>& alerts) {
        return Until([&] { return AlertIds() == alerts; });
    };
    ASSERT_TRUE(listed({"t_pendingConnection Ann", "t_pendingMedia Hanna"})) << ::testing::PrintToString(AlertIds());

    ASSERT_TRUE(TabTo(FindItem("alertRejectButton", Alerts()[0])));
    ASSERT_EQ(tavrelo::test::RunCommand("xdotool key Return; echo $?"), "0\n");
    ASSERT_TRUE(listed({"t_pendingMedia Hanna"})) << "Return did not press Reject";
    EXPECT_EQ(Logic()->pendingConnectionRequests(), 0);

    ASSERT_TRUE(TabTo(FindItem("alertApproveButton", Alerts()[0])));
    ASSERT_EQ(tavrelo::test::RunCommand("xdotool key Return; echo $?"), "0\n");
    ASSERT_TRUE(Until([&] { return !sim->MediaManager().ApprovalResponses().empty(); }))
        << "Return did not press Approve";
    EXPECT_EQ(sim->MediaManager().ApprovalResponses()[0], std::make_pair(post, true));
}

// A user with a long name asks to join; in Moderator Control, at the
// program's first size, the message's first line is drawn whole inside its
// row, and the message ends inside it too, cut short at its end.
TEST_F(SessionScreensTest, ALongJoinRequestNameStartsInsideItsRow)
{
    ASSERT_NO_FATAL_FAILURE(Connect(3));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    const SimUser asking = SimUserNamed(
        "Maximiliane Alexandra Charlotte von Hohenzollern-Sigmaringen, Head of Regional Marketing "
        "and Corporate Communications, third floor, east wing, room 312",
        0, 0x11223344u);
    {
        std::lock_guard<std::recursive_mutex> lock(sim->Lock());
        sim->PendingLocked().push_back(asking);
    }
    sim->PushApprovalRequest(asking);
    ASSERT_TRUE(Until([&] { return FindItem("navAlertsButton")->isVisible(); }));
    // The bar makes room for the button first.
    tavrelo::test::SettledSceneRect(FindItem("navAlertsButton"));
    Click(FindItem("navAlertsButton"));
    ASSERT_TRUE(Until([&] { return Eval("pNavMenuState").toString() == QStringLiteral("Alerts"); }));
    ASSERT_TRUE(Until([&] { return Alerts().size() == 1; }));
    tavrelo::test::SettledSceneRect(FindItem("navMenuContentBox"));
    tavrelo::test::ProcessEventsFor(300);

    QQuickItem* row = Alerts()[0];
    QQuickItem* message = FindItem("alertMessage", row);
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->property("text").toString().startsWith(QString::fromStdString(asking.displayName)));
    const QRectF rowRect = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    // Where the text is drawn: centred in its item, however tall.
    const qreal contentHeight = message->property("contentHeight").toReal();
    const qreal textTop = message->mapToScene(QPointF(0, (message->height() - contentHeight) / 2)).y();
    const qreal textBottom = textTop + contentHeight;
    const int lines = message->property("lineCount").toInt();
    EXPECT_GE(textTop, rowRect.top()) << "row " << rowRect.top() << ".." << rowRect.bottom();
    EXPECT_LE(textBottom, rowRect.bottom()) << "text " << textTop << ".." << textBottom;
    ASSERT_GT(lines, 1);

    // The pixels: the row's fill between its top edge and the first line,
    // whose ink starts where the line is laid out.
    const QImage shown = scene->view->grabWindow();
    const qreal scale = shown.width() / qreal(scene->view->width());
    const QRectF textRect = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
    const int left = qRound(textRect.left() * scale);
    const int right = qRound(textRect.right() * scale);
    const QColor fill = shown.pixelColor(qRound((rowRect.left() + 2) * scale), qRound((rowRect.top() + 4) * scale));
    const auto inkInRow = [&](int y) {
        for (int x = left; x < right; ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) >
                120) {
                return true;
            }
        }
        return false;
    };
    // The row's body starts 3 pixels below its top edge.
    const int bodyTop = qRound((rowRect.top() + 3) * scale);
    const int firstLineTop = qRound(textTop * scale);
    const int firstLineBottom = qRound((textTop + contentHeight / lines) * scale);
    int firstInk = -1;
    for (int y = qRound(rowRect.top() * scale); y < qRound(rowRect.bottom() * scale) && firstInk < 0; ++y) {
        if (inkInRow(y)) {
            firstInk = y;
        }
    }
    ASSERT_GE(firstInk, 0) << "nothing of the message drawn in its row";
    EXPECT_GT(firstInk, bodyTop) << "the text touches the row's top at " << firstInk;
    EXPECT_GE(firstInk, firstLineTop);
    EXPECT_LT(firstInk, firstLineBottom) << "the first line is not drawn at " << firstLineTop;
}

// The display hears of a new name once, when the editing ends (Return, or
// the panel closing), not at every keystroke.
TEST_F(SessionScreensTest, TheNameGoesToTheDisplayWhenEditingEnds)
{
    ASSERT_NO_FATAL_FAILURE(Connect(0));
    ASSERT_NO_FATAL_FAILURE(ShowControlScreenWithTheKeyboard());
    OpenPanel(QStringLiteral("Settings"));
    Click(FindItem("settingsGeneralTab"));
    QQuickItem* field = FindItem("settingsNameField");
    ASSERT_TRUE(Until([&] { return field->isVisible(); }));
    const std::string name = field->property("text").toString().toStdString();
    Click(field);
    Key(Qt::Key_End);
    TypeKeys(scene->view.get(), " Jr.");
    ASSERT_EQ(field->property("text").toString().toStdString(), name + " Jr.");
    ProcessEvents();
    EXPECT_EQ(NameUpdates(), 0u);
    Key(Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return NameUpdates() == 1; }));

    TypeKeys(scene->view.get(), "!");
    Click(FindItem("navMenuCloseButton"));
    ASSERT_TRUE(Until([&] { return NameUpdates() == 2; }));
    ASSERT_TRUE(Until([&] {
        const std::vector<SimUser> users = sim->Users();
        return std::any_of(users.begin(), users.end(),
                           [&](const SimUser& user) { return user.displayName == name + " Jr.!"; });
    }));
    ProcessEvents();
    EXPECT_EQ(NameUpdates(), 2u);
}

// Names from the display and from other users, each with markup in it: a
// guest and a host in the crowd, a user asking to join, a post waiting for
// approval and the display's own name. Every text of the scene that shows
// one takes it as plain text, so the characters show as sent.
TEST_F(SessionScreensTest, NamesFromTheNetworkAreShownAsPlainText)
{
    const std::string displayName = "<b>Board</b> room";
    const SimUser crowdGuest = SimUserNamed("<i>Gus</i>", 0, 0x11223344u);
    const SimUser crowdHost = SimUserNamed("<font color=red>Hanna</font>", 1, kGreen);
    const SimUser asking = SimUserNamed("<img src=\"no-such-picture.png\">Ann", 0, 0x11223344u);
    const std::string poster = "<u>Pat</u> &amp; co";
    tavrelo::sim::SimConfig config;
    config.authenticationMode = 3;
    config.display.name = displayName;
    config.initialUsers = {crowdGuest, crowdHost};
    StartSim(config);
    ASSERT_NO_FATAL_FAILURE(ConnectAsModerator());
    for (const SimUser& user : {crowdGuest, crowdHost}) {
        sim->PushUserConnected(user);
    }
    ASSERT_TRUE(Until([&] { return Logic()->MeepleCount() == 3; }));
    {
        std::lock_guard<std::recursive_mutex> lock(sim->Lock());
        sim->PendingLocked().push_back(asking);
    }
    sim->PushApprovalRequest(asking);
    UUID post;
    post.Generate();
    sim->MediaManager().PushApprovalRequest(post, poster, 0, 0, 0);
    OpenPanel(QStringLiteral("Alerts"));
    ASSERT_TRUE(Until([&] { return Alerts().size() == 2; }));

    // How many texts show each name, and those that take one as markup.
    QMap<QString, int> shownBy;
    for (const std::string& name :
         {displayName, crowdGuest.displayName, crowdHost.displayName, asking.displayName, poster}) {
        shownBy.insert(QString::fromStdString(name), 0);
    }
    QStringList asMarkup;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->inherits("QQuickText")) {
            const QString text = item->property("text").toString();
            for (auto it = shownBy.begin(); it != shownBy.end(); ++it) {
                if (text.contains(it.key())) {
                    ++it.value();
                    if (item->property("textFormat").toInt() != 0) {
                        asMarkup.append(item->objectName() + ": " + text);
                    }
                }
            }
        }
        for (QQuickItem* child : item->childItems()) {
            visit(child);
        }
    };
    // Every name is somewhere in the scene before the texts are judged.
    const bool allShown = Until([&] {
        for (int& count : shownBy) {
            count = 0;
        }
        asMarkup.clear();
        visit(scene->Root());
        return !shownBy.values().contains(0);
    });
    for (auto it = shownBy.begin(); it != shownBy.end(); ++it) {
        EXPECT_GT(it.value(), 0) << it.key().toStdString();
    }
    ASSERT_TRUE(allShown);
    EXPECT_TRUE(asMarkup.isEmpty()) << asMarkup.join('\n').toStdString();
}

}  // namespace

#include "SessionScreensTests.moc"
