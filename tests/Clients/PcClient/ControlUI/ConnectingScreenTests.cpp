// The connecting screen on the program's client layer against the display
// simulator: what the user types reaches the display through xdotool, as
// keys of the X server; the screen's messages are compared with the texts
// written out here.
#include "DataStore.h"
#include "DescriptorPressure.h"
#include "DisplaySimulator.h"
#include "HostedScene.h"
#include "IConnection.h"
#include "IRecentDisplays.h"
#include "IRefCountImpl.h"
#include "ITransport.h"
#include "OpenFileHeadroom.h"
#include "ProgramSceneTest.h"
#include "RefHolder.h"
#include "SettledSceneRect.h"
#include "SimDiscoverySender.h"
#include "SqliteFileLock.h"
#include "TestFiles.h"
#include "TestShell.h"
#include "TypeKeys.h"
#include "XServerInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QQuickItem>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using pcclient_test::WaitFor;
using tavrelo::sim::DisplaySimulator;
using tavrelo::sim::SimAnnouncement;
using tavrelo::sim::SimConfig;
using tavrelo::sim::SimDiscoverySender;
using tavrelo::sim::SimUser;
using tavrelo::test::ProcessEventsFor;
using tavrelo::test::RunCommand;

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QApplication>);

const char kIncorrectPassword[] = "Connection Error\n\nCould not connect to the Vantorra display. Incorrect password.";
const char kWaiting[] = "Waiting for connection to be approved...";
const char kCanceledByModerator[] = "Connection attempt canceled by moderator.";

SimConfig SecretsConfig(uint32_t mode)
{
    SimConfig config;
    config.authenticationMode = mode;
    config.password = "Pass-1";
    config.passwordRequired = true;
    config.screenKey = "K9AB";
    return config;
}

class ConnectingScreenTest : public tavrelo::vantorra::client::test::ProgramSceneTest {
protected:
    void SetUp() override
    {
        ProgramSceneTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // xdotool types into the window that has the keyboard.
        ASSERT_TRUE(tavrelo::vantorra::client::test::ActivateXWindow(m_scene->view.get()));
    }
    // As the program hosts it: the keys typed through the X server move
    // between the dialog and the scene as they do there.
    void BeforeLoad() override { tavrelo::vantorra::client::test::HostInDialog(*m_scene); }
    void TearDown() override
    {
        m_scene.reset();
        ClientLayer::GetInstance()->Disconnect();
        ProgramSceneTest::TearDown();
        if (m_sim) {
            m_sim->Stop();
        }
    }

    void StartSim(const SimConfig& config)
    {
        m_sim = std::make_unique<DisplaySimulator>(config);
        ASSERT_EQ(m_sim->Start(), RESULT_OK);
    }

    // Searched through the visual tree: a list's delegates have no object
    // parent.
    static QQuickItem* FindItem(QQuickItem* under, const QString& objectName)
    {
        for (QQuickItem* child : under->childItems()) {
            if (child->objectName() == objectName) {
                return child;
            }
            if (QQuickItem* found = FindItem(child, objectName)) {
                return found;
            }
        }
        return nullptr;
    }
    QQuickItem* Item(const char* objectName)
    {
        QQuickItem* item = FindItem(m_scene->Root(), QString::fromUtf8(objectName));
        EXPECT_NE(item, nullptr) << objectName;
        return item;
    }
    void Click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(item, "clicked"));
    }
    void Click(const char* objectName) { Click(Item(objectName)); }
    bool Visible(const char* objectName) { return Item(objectName)->isVisible(); }
    QString Text(const char* objectName) { return Item(objectName)->property("text").toString(); }

    // Types into the field with the keyboard focus, key by key as the X
    // server delivers them, and waits until the field shows `shown`.
    void Type(const char* field, const std::string& keys, const QString& shown)
    {
        QQuickItem* item = Item(field);
        ASSERT_NE(item, nullptr);
        item->forceActiveFocus();
        ProcessEventsFor(50);
        RunCommand("xdotool type --delay 40 '" + keys + "'");
        ASSERT_TRUE(WaitFor([&] { return item->property("text").toString() == shown; }))
            << item->property("text").toString().toStdString();
    }

    // Types the simulator's address into the address tab and presses Go.
    void ConnectByTypedAddress()
    {
        Click("addressTab");
        const std::string address = "127.0.0.1:" + std::to_string(m_sim->BasePort());
        if (Text("ipAddressField") != QString::fromStdString(address)) {
            Type("ipAddressField", address, QString::fromStdString(address));
        }
        Click("goButton");
    }
    bool WaitForPrompt()
    {
        return WaitFor([&] { return Visible("authenticationDialog"); });
    }
    bool WaitForMessage(const QString& message)
    {
        return WaitFor([&] { return Visible("connectingDialog") && Text("connectingDialogMessage") == message; });
    }
    bool WaitForState(const char* state)
    {
        return WaitFor([&] { return m_scene->Eval("currentEffectiveState").toString() == QString::fromUtf8(state); });
    }
    // The simulator's connected user of that name; false when none.
    bool SimUserNamed(const std::string& name, SimUser* found)
    {
        for (const SimUser& user : m_sim->Users()) {
            if (user.displayName == name) {
                *found = user;
                return true;
            }
        }
        return false;
    }

    // Announces the simulator, and others by name only, until the list
    // holds them all.
    void ListDisplays(const std::vector<std::string>& others = {})
    {
        std::vector<SimAnnouncement> announcements(1);
        announcements[0].id = m_sim->Config().display.id;
        announcements[0].name = m_sim->Config().display.name;
        announcements[0].port = m_sim->BasePort();
        for (const std::string& name : others) {
            SimAnnouncement other;
            other.id.Generate();
            other.name = name;
            other.port = 1;
            announcements.push_back(other);
        }
        SimDiscoverySender sender;
        ASSERT_TRUE(WaitFor([&] {
            for (const SimAnnouncement& announcement : announcements) {
                sender.Send(announcement);
            }
            ProcessEventsFor(100);
            return Listed().size() == announcements.size() &&
                   Item("displayListView")->property("count").toInt() == static_cast<int>(announcements.size());
        }));
    }

    // Keys as the window gets them, to its item with the keyboard.
    void Key(Qt::Key key) { QTest::keyClick(m_scene->view.get(), key); }
    void KeyText(const char* text) { tavrelo::vantorra::client::test::TypeKeys(m_scene->view.get(), text); }
    // The named item that has the keyboard, or holds the item that has it
    // (a text field's own input).
    std::string Focused()
    {
        for (QQuickItem* item = m_scene->view->activeFocusItem(); item != nullptr; item = item->parentItem()) {
            if (!item->objectName().isEmpty()) {
                return item->objectName().toStdString();
            }
        }
        return std::string();
    }
    bool FocusIs(const char* objectName)
    {
        return WaitFor([&] { return Focused() == objectName; }, 10000);
    }
    // The list row the arrows are on, by name, drawn lit; empty when none.
    std::string KeyboardRow()
    {
        QQuickItem* list = Item("displayListView");
        std::string lit;
        for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (row->property("pKeyboardCurrent").toBool()) {
                lit += row->property("delegateDisplayName").toString().toStdString();
            }
        }
        return lit;
    }

    std::unique_ptr<DisplaySimulator> m_sim;
};

// A wrong password, then the right one; after disconnecting the display is
// listed once under Recently Used, until Clear is confirmed.
TEST_F(ConnectingScreenTest, PasswordFlowThenRecentlyUsedAndClear)
{
    StartSim(SecretsConfig(2));
    ConnectByTypedAddress();
    ASSERT_TRUE(WaitForPrompt());
    EXPECT_TRUE(Visible("authAnonymousField"));
    Type("authAnonymousField", "wrong", QStringLiteral("wrong"));
    Click("authOkButton");
    ASSERT_TRUE(WaitForMessage(QString::fromUtf8(kIncorrectPassword)));
    EXPECT_EQ(Text("connectingDialogButton"), QStringLiteral("Ok"));
    Click("connectingDialogButton");
    EXPECT_FALSE(Visible("connectingDialog"));

    ConnectByTypedAddress();
    ASSERT_TRUE(WaitForPrompt());
    Type("authAnonymousField", "Pass-1", QStringLiteral("Pass-1"));
    Click("authOkButton");
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    EXPECT_FALSE(Visible("connectingDialog"));
    SimUser tester;
    ASSERT_TRUE(SimUserNamed("Tester", &tester));
    EXPECT_EQ(tester.userType, 1);

    // The screen's disconnect goes through the program's client layer.
    m_scene->connectingLogic->disconnectFromDisplay();
    ASSERT_TRUE(WaitForState("NotConnected"));
    EXPECT_FALSE(ClientLayer::GetInstance()->IsConnected());
    ASSERT_TRUE(m_sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));

    m_scene->connectingLogic->refreshDiscovery();
    const std::string recent = "Simulated Display/Recently Used";
    ASSERT_TRUE(WaitFor([&] { return !Listed().empty(); }));
    EXPECT_EQ(Listed(), std::vector<std::string>{recent});

    Click("clearRecentsButton");
    QQuickItem* confirm = Item("clearRecentsConfirmDialog");
    ASSERT_TRUE(WaitFor([&] { return confirm->isVisible(); }));
    Click(FindItem(confirm, QStringLiteral("confirmDialogOkButton")));
    ASSERT_TRUE(WaitFor([&] { return Listed().empty(); }));
    const QStringList warnings = m_warnings.Take();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The screen key is shown and sent in capitals, however it is typed; by
// address the client layer passes it on as the screen hands it over.
TEST_F(ConnectingScreenTest, ScreenKeyTypedInLowerCaseIsSentInCapitals)
{
    StartSim(SecretsConfig(1));
    ConnectByTypedAddress();
    ASSERT_TRUE(WaitForPrompt());
    Type("authAnonymousField", "k9ab", QStringLiteral("K9AB"));
    Click("authOkButton");
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    SimUser tester;
    EXPECT_TRUE(SimUserNamed("Tester", &tester));
}

// An address typed in: the connection that read the display's requirements
// is let go before the one that logs on is made. A display that leaves the
// goodbye of the first unanswered holds the second back one deadline of a
// session's end at most, not the call's whole time-out.
TEST_F(ConnectingScreenTest, AnUnansweredGoodbyeHoldsTheConnectBackOneDeadlineAtMost)
{
    using Clock = std::chrono::steady_clock;
    constexpr uint16_t kUnregister = 1;
    StartSim(SimConfig());
    std::mutex opensLock;
    std::vector<Clock::time_point> opens;
    NetworkTransport::SetOpenHookForTesting([&](uint32_t, uint16_t port) {
        if (port == m_sim->BasePort()) {
            std::lock_guard<std::mutex> lock(opensLock);
            opens.push_back(Clock::now());
        }
    });
    struct Unhook {
        ~Unhook() { NetworkTransport::SetOpenHookForTesting(nullptr); }
    } unhook;
    const auto openCount = [&] {
        std::lock_guard<std::mutex> lock(opensLock);
        return opens.size();
    };
    m_sim->DelayReplies(tavrelo::sim::SIM_IID_CONNECTION, kUnregister, 30000);

    ConnectByTypedAddress();
    ASSERT_TRUE(WaitFor([&] { return m_sim->WaitForHeldReply(tavrelo::sim::SIM_IID_CONNECTION, kUnregister, 0); }));
    const Clock::time_point held = Clock::now();
    const size_t before = openCount();
    const bool reopened = WaitFor([&] { return openCount() > before; }, 20000);
    m_sim->DelayReplies(tavrelo::sim::SIM_IID_CONNECTION, kUnregister, 0);
    ASSERT_TRUE(reopened);
    Clock::time_point reopenedAt;
    {
        std::lock_guard<std::mutex> lock(opensLock);
        reopenedAt = opens[before];
    }
    const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(reopenedAt - held).count();
    std::printf("the connect waited %lld ms for the unanswered goodbye\n", static_cast<long long>(waitedMs));
    // The deadline is 2 s; the call's own time-out 5 s.
    EXPECT_LT(waitedMs, 4000);
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    SimUser tester;
    EXPECT_TRUE(SimUserNamed("Tester", &tester));
}

// A guest on a moderated display waits for approval; the moderator's
// refusal is shown with an OK button.
TEST_F(ConnectingScreenTest, AGuestWaitsAndSeesTheModeratorsRefusal)
{
    StartSim(SecretsConfig(3));
    ConnectByTypedAddress();
    ASSERT_TRUE(WaitForPrompt());
    EXPECT_TRUE(Item("authGuestButton")->property("checked").toBool());
    Click("authOkButton");
    ASSERT_TRUE(WaitForMessage(QString::fromUtf8(kWaiting)));
    ASSERT_TRUE(WaitFor([&] { return m_sim->PendingUsers().size() == 1; }));
    const SimUser guest = m_sim->PendingUsers()[0];
    EXPECT_EQ(guest.displayName, "Tester");
    EXPECT_EQ(guest.userType, 0);

    m_sim->PushApprovalDenied(guest.userId, UUID("dddddddd-0000-4000-8000-000000000004"));
    ASSERT_TRUE(WaitForMessage(QString::fromUtf8(kCanceledByModerator)));
    EXPECT_EQ(Text("connectingDialogButton"), QStringLiteral("Ok"));
    EXPECT_EQ(m_scene->Eval("currentEffectiveState").toString(), QStringLiteral("NotConnected"));
}

// A keyboard user: the list has the keys when the screen shows, the arrows
// move a lit row and Return connects to it; back on the screen the list has
// them again, and Tab reaches the search field, the list and "Enter IP",
// whose address goes out with Go.
TEST_F(ConnectingScreenTest, ArrowsReturnAndTabConnectWithoutTheMouse)
{
    StartSim(SimConfig());
    ListDisplays({"Another Room"});
    EXPECT_TRUE(FocusIs("displayListView")) << Focused();
    EXPECT_EQ(KeyboardRow(), "Another Room");
    Key(Qt::Key_Down);
    EXPECT_EQ(KeyboardRow(), "Simulated Display");
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForState("ConnectedShare"));

    m_scene->connectingLogic->disconnectFromDisplay();
    ASSERT_TRUE(WaitForState("NotConnected"));
    ASSERT_TRUE(m_sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));
    EXPECT_TRUE(FocusIs("displayListView")) << Focused();

    // Round from the list back to it, then on to "Enter IP".
    std::vector<std::string> reached;
    do {
        Key(Qt::Key_Tab);
        reached.push_back(Focused());
    } while (reached.size() < 16 && reached.back() != "displayListView");
    for (const char* stop : {"displaySearchField", "addressTab", "displayListView"}) {
        EXPECT_NE(std::find(reached.begin(), reached.end(), stop), reached.end())
            << stop << " in " << ::testing::PrintToString(reached);
    }
    for (int i = 0; i < 16 && Focused() != "addressTab"; ++i) {
        Key(Qt::Key_Tab);
    }
    ASSERT_EQ(Focused(), "addressTab");
    Key(Qt::Key_Space);
    ASSERT_TRUE(FocusIs("ipAddressField")) << Focused();
    const std::string address = "127.0.0.1:" + std::to_string(m_sim->BasePort());
    KeyText(address.c_str());
    ASSERT_EQ(Text("ipAddressField").toStdString(), address);
    Key(Qt::Key_Tab);
    ASSERT_TRUE(FocusIs("goButton")) << Focused();
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForState("ConnectedShare"));
}

// Clear under Recently Used keeps the keys however long the user takes:
// Return then asks to clear, and never connects to the row below it.
TEST_F(ConnectingScreenTest, ClearUnderRecentlyUsedKeepsTheKeysUntilPressed)
{
    StartSim(SimConfig());
    ConnectByTypedAddress();
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    m_scene->connectingLogic->disconnectFromDisplay();
    ASSERT_TRUE(WaitForState("NotConnected"));
    ASSERT_TRUE(m_sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));
    ASSERT_TRUE(WaitFor([&] { return Listed() == std::vector<std::string>{"Simulated Display/Recently Used"}; }));

    for (int i = 0; i < 16 && Focused() != "clearRecentsButton"; ++i) {
        Key(Qt::Key_Tab);
        ProcessEventsFor(50);
    }
    ASSERT_EQ(Focused(), "clearRecentsButton");
    // Past a few of the list's refreshes.
    for (int tick = 0; tick < 4; ++tick) {
        ProcessEventsFor(VantorraConnectingQmlLogic::kRefreshPeriodMs);
        EXPECT_EQ(Focused(), "clearRecentsButton") << "after " << tick + 1 << " s";
    }
    Key(Qt::Key_Return);
    QQuickItem* confirm = Item("clearRecentsConfirmDialog");
    EXPECT_TRUE(WaitFor([&] { return confirm->isVisible(); }));
    ProcessEventsFor(300);
    EXPECT_EQ(m_scene->Eval("currentEffectiveState").toString(), QStringLiteral("NotConnected"));
}

// Addresses typed key by key, as a user does: the field keeps what was
// typed; Return refuses what is no address, or has a port out of range,
// with what is wrong with it, and reaches no display; after a failed
// connect the field still holds the address, with the keys; only the good
// address connects.
TEST_F(ConnectingScreenTest, ATypedAddressIsTakenAsTypedAndOnlyAGoodOneConnects)
{
    StartSim(SimConfig());
    const QString notAnAddress =
        "Connection Error\n\nCould not connect: %1 is not an IP address. An IP address is four numbers from 0 to 255 "
        "separated by full stops, such as 192.168.1.20.";
    const QString badPort =
        "Connection Error\n\nCould not connect: the port after the colon must be a number from 1 to 65535.";
    const std::string good = "127.0.0.1:" + std::to_string(m_sim->BasePort());
    // As long as the message repeats, and one word.
    const std::string pasted(64, 'W');
    // Loopback, whatever a slip would have made of them.
    const struct {
        std::string typed;
        QString message;  // empty: it connects
    } rows[] = {
        {"127.0.0.256", notAnAddress.arg("127.0.0.256")},
        {"1270.0.0.1", notAnAddress.arg("1270.0.0.1")},
        {"::1", notAnAddress.arg("::1")},
        {pasted, notAnAddress.arg(QString::fromStdString(pasted))},
        // One more: cut, with a mark where.
        {pasted + "X", notAnAddress.arg(QString::fromStdString(pasted) + QChar(0x2026))},
        {"127.0.0.1:99999", badPort},
        {"127.0.0.1:70000", badPort},
        {"127.0.0.1:0", badPort},
        // Nothing listens there.
        {"127.0.0.1:1", "Connection Error\n\nError establishing connection to display."},
        // Pasted with a space the field does not show.
        {" " + good, QString()},
        {good + " ", QString()},
        {good, QString()},
    };
    Click("addressTab");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        ASSERT_TRUE(FocusIs("ipAddressField")) << Focused();
        QTest::keyClick(m_scene->view.get(), Qt::Key_A, Qt::ControlModifier);
        Key(Qt::Key_Backspace);
        Type("ipAddressField", row.typed, QString::fromStdString(row.typed));
        Key(Qt::Key_Return);
        if (row.message.isEmpty()) {
            EXPECT_TRUE(WaitForState("ConnectedShare"));
            m_scene->connectingLogic->disconnectFromDisplay();
            ASSERT_TRUE(WaitForState("NotConnected"));
            ASSERT_TRUE(m_sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));
            m_sim->ClearCalls();
            Click("addressTab");
            continue;
        }
        EXPECT_TRUE(WaitForMessage(row.message)) << Text("connectingDialogMessage").toStdString();
        // Wrapped inside its box, however long its words.
        QQuickItem* message = Item("connectingDialogMessage");
        EXPECT_LE(message->property("contentWidth").toReal(), message->width());
        EXPECT_TRUE(m_sim->Calls().empty()) << tavrelo::sim::DescribeCalls(m_sim->Calls());
        Key(Qt::Key_Return);
        EXPECT_FALSE(Visible("connectingDialog"));
        EXPECT_EQ(Text("ipAddressField").toStdString(), row.typed);
    }
}

// Return held on a connect error: its press closes the box, and its repeats
// do not reach the lit row of the list behind it; a fresh press does.
TEST_F(ConnectingScreenTest, AHeldReturnClosesTheErrorBoxAndConnectsNothing)
{
    StartSim(SecretsConfig(2));
    ListDisplays();
    ASSERT_TRUE(FocusIs("displayListView")) << Focused();
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForPrompt());
    ASSERT_TRUE(FocusIs("authAnonymousField")) << Focused();
    KeyText("wrong");
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForMessage(QString::fromUtf8(kIncorrectPassword)));
    ASSERT_TRUE(FocusIs("connectingDialogButton")) << Focused();
    const size_t calls = m_sim->Calls().size();
    // About a second: 660 ms, then 25 a second.
    tavrelo::vantorra::client::test::HoldKey(m_scene->view.get(), Qt::Key_Return, 9);
    EXPECT_FALSE(Visible("connectingDialog"));
    EXPECT_FALSE(Visible("authenticationDialog"));
    EXPECT_TRUE(FocusIs("displayListView")) << Focused();
    EXPECT_EQ(KeyboardRow(), "Simulated Display");
    EXPECT_EQ(m_sim->Calls().size(), calls) << tavrelo::sim::DescribeCalls(m_sim->Calls());

    Key(Qt::Key_Return);
    EXPECT_TRUE(WaitForPrompt());
}

// Return held where its press is refused, sent to the X server with its
// own auto-repeat: the refusal is shown once and stays up, and nothing more
// reaches the display.
TEST_F(ConnectingScreenTest, AReturnHeldThroughTheXServerIsRefusedOnce)
{
    StartSim(SecretsConfig(1));
    ASSERT_TRUE(tavrelo::vantorra::client::test::XKeysRepeat());
    int refusals = 0;
    QObject::connect(m_scene->connectingLogic.Get(), &VantorraConnectingQmlLogic::errorOccured, m_scene->view.get(),
                     [&] { ++refusals; });
    const auto logOns = [&] { return m_sim->CallsTo(tavrelo::sim::SIM_IID_CONNECTION, 3).size(); };
    const struct {
        const char* where;
        std::function<void()> beforeThePress;
        QString refusal;
        size_t logOns;
    } rows[] = {
        {"a wrong screen key",
         [&] {
             ConnectByTypedAddress();
             ASSERT_TRUE(WaitForPrompt());
             Type("authAnonymousField", "zzzz", QStringLiteral("ZZZZ"));
         },
         QString(), 1},
        {"an address out of range",
         [&] {
             Item("ipAddressField")->setProperty("text", QString());
             Type("ipAddressField", "127.0.0.256", QStringLiteral("127.0.0.256"));
         },
         QStringLiteral("Connection Error\n\nCould not connect: 127.0.0.256 is not an IP address. An IP address is "
                        "four numbers from 0 to 255 separated by full stops, such as 192.168.1.20."),
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        refusals = 0;
        const size_t logOnsBefore = logOns();
        ASSERT_NO_FATAL_FAILURE(row.beforeThePress());
        // About a second: 660 ms, then 25 a second.
        ASSERT_TRUE(tavrelo::vantorra::client::test::HoldXKey(m_scene->view.get(), "Return", Qt::Key_Return, 9));
        ASSERT_TRUE(WaitFor([&] { return refusals > 0; }));
        EXPECT_TRUE(Visible("connectingDialog"));
        if (!row.refusal.isEmpty()) {
            EXPECT_EQ(Text("connectingDialogMessage"), row.refusal);
        }
        EXPECT_EQ(refusals, 1);
        EXPECT_EQ(logOns() - logOnsBefore, row.logOns);
        Key(Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([&] { return !Visible("connectingDialog"); }));
    }
}

// Go with fewer descriptors left than a session takes: the connect error
// names the limit and how to raise it, and nothing reaches the display;
// with the limit raised again, Go connects.
TEST_F(ConnectingScreenTest, GoWithTooFewOpenFilesLeftSaysSoAndTheNextGoConnects)
{
    StartSim(SimConfig());
    // Well short of what a session needs, whatever opens and closes
    // meanwhile.
    auto low = std::make_unique<tavrelo::test::LowOpenFileLimit>(OpenFileHeadroom::kToConnect / 2);
    ASSERT_TRUE(low->Applied());
    ConnectByTypedAddress();
    const std::string message =
        "Connection Error\n\nCould not connect to the Vantorra display: this app may open only " +
        std::to_string(low->Limit()) +
        " files at once, too few for a session. Raise the limit (ulimit -n) and start the app "
        "again.";
    EXPECT_TRUE(WaitForMessage(QString::fromStdString(message))) << Text("connectingDialogMessage").toStdString();
    EXPECT_TRUE(m_sim->Calls().empty()) << tavrelo::sim::DescribeCalls(m_sim->Calls());

    low.reset();
    Click("connectingDialogButton");
    ConnectByTypedAddress();
    EXPECT_TRUE(WaitForState("ConnectedShare"));
}

// A TLS display restarted with its id and a new certificate, clicked under
// Recently Used: the refusal says that its identity changed and what to do;
// once it is cleared from Recently Used the next connect trusts it.
TEST_F(ConnectingScreenTest, ADisplayWhoseCertificateChangedIsRefusedWithWhatToDo)
{
    SimConfig config;
    config.tls = true;
    config.tlsOwnCertificate = true;
    config.display.id = UUID("5eed0000-0000-4000-8000-0000000000c1");
    StartSim(config);
    ConnectByTypedAddress();
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    m_scene->connectingLogic->disconnectFromDisplay();
    ASSERT_TRUE(WaitForState("NotConnected"));
    ASSERT_TRUE(m_sim->WaitForOpenConnections(tavrelo::sim::SimPort::Main, 0, 15000));
    config.basePort = m_sim->BasePort();
    m_sim->Stop();
    StartSim(config);
    m_scene->connectingLogic->refreshDiscovery();
    ASSERT_TRUE(WaitFor([&] { return Listed() == std::vector<std::string>{"Simulated Display/Recently Used"}; }));

    QQuickItem* row = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (QQuickItem* child : Item("displayListView")->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (child->property("delegateDisplayName").toString() == QStringLiteral("Simulated Display")) {
                row = child;
            }
        }
        return row != nullptr;
    }));
    const QRectF rowRect = tavrelo::test::SettledSceneRect(row);
    QTest::mouseClick(m_scene->view.get(), Qt::LeftButton, Qt::NoModifier, rowRect.center().toPoint());
    const QString message = QStringLiteral(
        "Connection Error\n\nCould not connect to the Vantorra display: its identity has changed since your last "
        "connection. It may have been reset, or another device may be posing as it. Ask whoever runs the display; if "
        "the change is expected, clear the display from Recently Used to trust its new identity.");
    EXPECT_TRUE(WaitForMessage(message)) << Text("connectingDialogMessage").toStdString();
    EXPECT_TRUE(m_sim->CallsTo(tavrelo::sim::SIM_IID_CONNECTION, 3).empty()) << "the log-on reached the display";

    Click("connectingDialogButton");
    Click("clearRecentsButton");
    QQuickItem* confirm = Item("clearRecentsConfirmDialog");
    ASSERT_TRUE(WaitFor([&] { return confirm->isVisible(); }));
    Click(FindItem(confirm, QStringLiteral("confirmDialogOkButton")));
    ASSERT_TRUE(WaitFor([&] { return Listed().empty(); }));
    ConnectByTypedAddress();
    EXPECT_TRUE(WaitForState("ConnectedShare"));
}

// The recent displays of a program whose certificate check refuses every
// display with one result, and keeps and lists nothing.
class RefusingRecentDisplays : public IRecentDisplays, public IRefCountImpl {
public:
    explicit RefusingRecentDisplays(RESULT refusal) : m_refusal(refusal) {}

    RESULT CheckCertificatePin(const std::string&, const UUID&, const std::vector<uint8_t>&) override
    {
        return m_refusal;
    }
    RESULT CacheConnection(const DisplayInformation&, const std::string&, const std::vector<uint8_t>&) override
    {
        return RESULT_OK;
    }
    RESULT ClearMRUList() override { return RESULT_OK; }
    RESULT GetMRUList(std::vector<DisplayInformation>* list) override
    {
        list->clear();
        return RESULT_OK;
    }
    RESULT SetMruFilterTags(const std::vector<std::string>&) override { return RESULT_OK; }

private:
    const RESULT m_refusal;
};

// Every result that has a message of its own, as the certificate check
// gives it before the log-on: Go shows that message, not that the network
// failed, and nothing reaches the display's log-on.
TEST_F(ConnectingScreenTest, EveryRefusalWithAMessageOfItsOwnShowsThatMessage)
{
    StartSim(SimConfig());
    const std::string network = ClientLayer::GetConnectionErrorMsgFromResult(RESULT_FAIL);
    RefHolder<IRecentDisplays> program;
    program.Attach(RecentDisplays::Exchange(nullptr));
    struct Restore {
        IRecentDisplays* program;
        ~Restore()
        {
            RefHolder<IRecentDisplays> standIn;
            standIn.Attach(RecentDisplays::Exchange(program));
        }
    } restore{program.Get()};
    const std::vector<RESULT> refusals = tavrelo::vantorra::client::test::ResultsWithTheirOwnMessage();
    ASSERT_FALSE(refusals.empty());
    for (const RESULT refusal : refusals) {
        char label[16];
        std::snprintf(label, sizeof label, "0x%08x", static_cast<unsigned>(refusal));
        SCOPED_TRACE(label);
        RefHolder<RefusingRecentDisplays> standIn;
        standIn.Attach(new RefusingRecentDisplays(refusal));
        RefHolder<IRecentDisplays> previous;
        previous.Attach(RecentDisplays::Exchange(standIn.Get()));

        const std::string own = ClientLayer::GetConnectionErrorMsgFromResult(refusal);
        EXPECT_NE(own, network);
        ConnectByTypedAddress();
        EXPECT_TRUE(WaitForMessage(QString::fromStdString("Connection Error\n\n" + own)))
            << Text("connectingDialogMessage").toStdString();
        Click("connectingDialogButton");
    }
    EXPECT_TRUE(m_sim->CallsTo(tavrelo::sim::SIM_IID_CONNECTION, 3).empty()) << "the log-on reached the display";
}

// The program started on a recent-displays file that is no store: it is
// kept beside the new one, and Go connects.
class UnreadableRecentDisplaysTest : public ConnectingScreenTest {
protected:
    void BeforeTheProgramStarts() override
    {
        ASSERT_TRUE(MakeDirectories(ClientFolder() + "/Data"));
        tavrelo::test::WriteFile(StoreFile(), kNoStore);
    }
    static std::string StoreFile() { return ClientFolder() + "/Data/zephraneMRU_V2.dat"; }
    static constexpr const char* kNoStore = "SQLite format 2\nnot a store, though long enough to look at its header";
};

TEST_F(UnreadableRecentDisplaysTest, GoConnectsAndTheFileIsKept)
{
    StartSim(SimConfig());
    ConnectByTypedAddress();
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    EXPECT_EQ(tavrelo::test::ReadFile(StoreFile() + ".unreadable"), kNoStore);
}

// The program started where its recent displays cannot be stored: no
// display's certificate can be checked, so none is reached, and Go tells
// the user why.
class NoPlaceForRecentDisplaysTest : public ConnectingScreenTest {
protected:
    void BeforeTheProgramStarts() override
    {
        ASSERT_TRUE(MakeDirectories(ClientFolder()));
        tavrelo::test::WriteFile(ClientFolder() + "/Data", "a file where the folder belongs");
    }
};

TEST_F(NoPlaceForRecentDisplaysTest, GoShowsWhyNoDisplayIsReached)
{
    StartSim(SimConfig());
    ConnectByTypedAddress();
    const std::string message =
        "Connection Error\n\nCould not connect to the Vantorra display: recent displays cannot "
        "be stored in " +
        ClientFolder() + "/Data.";
    EXPECT_TRUE(WaitForMessage(QString::fromStdString(message))) << Text("connectingDialogMessage").toStdString();
    EXPECT_TRUE(m_sim->Calls().empty()) << tavrelo::sim::DescribeCalls(m_sim->Calls());
}

// The program started while another program held its recent displays: Go
// says what is in the way instead of reaching the display, the file stays
// where it is, and Go once the other program has let go connects.
class RecentDisplaysInUseTest : public ConnectingScreenTest {
protected:
    void BeforeTheProgramStarts() override
    {
        ASSERT_TRUE(MakeDirectories(ClientFolder() + "/Data"));
        IDataStore* raw = nullptr;
        ASSERT_EQ(DataStore::CreateInstance(StoreFile(), &raw), RESULT_OK);
        RefHolder<IDataStore> store;
        store.Attach(raw);
        ASSERT_EQ(store->Initialize(), RESULT_OK);
        ASSERT_EQ(store->AddKey("", "ROOT"), RESULT_OK);
        ASSERT_EQ(store->AddValueUint32("ROOT", "VERSION", 1), RESULT_OK);
        store.Reset();
        m_holder = std::make_unique<tavrelo::test::SqliteFileLock>(StoreFile(), ClientFolder() + "/holder.out");
        ASSERT_TRUE(m_holder->Locked());
    }
    void TearDown() override
    {
        m_holder.reset();
        ConnectingScreenTest::TearDown();
    }
    static std::string StoreFile() { return ClientFolder() + "/Data/zephraneMRU_V2.dat"; }
    std::unique_ptr<tavrelo::test::SqliteFileLock> m_holder;
};

TEST_F(RecentDisplaysInUseTest, GoSaysTheyAreInUseAndConnectsOnceTheyAreFree)
{
    StartSim(SimConfig());
    ConnectByTypedAddress();
    const std::string message =
        "Connection Error\n\nCould not connect to the Vantorra display: the recent displays in " + ClientFolder() +
        "/Data are in use by another program. Please try again.";
    EXPECT_TRUE(WaitForMessage(QString::fromStdString(message))) << Text("connectingDialogMessage").toStdString();
    EXPECT_TRUE(m_sim->Calls().empty()) << tavrelo::sim::DescribeCalls(m_sim->Calls());

    m_holder->Release();
    Click("connectingDialogButton");
    ConnectByTypedAddress();
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    EXPECT_EQ(access((StoreFile() + ".unreadable").c_str(), F_OK), -1);
}

// Five openings of the password prompt, each with its field taking the
// keys; the "Connection Error" box keeps Tab on its Ok and closes on
// Escape, Return and Space alike; Escape cancels the prompt.
TEST_F(ConnectingScreenTest, KeysAnswerThePasswordPromptAndTheErrorBox)
{
    StartSim(SecretsConfig(2));
    ListDisplays();
    ASSERT_TRUE(FocusIs("displayListView")) << Focused();
    for (const Qt::Key closeKey : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(closeKey);
        Key(Qt::Key_Return);
        ASSERT_TRUE(WaitForPrompt());
        EXPECT_TRUE(FocusIs("authAnonymousField")) << Focused();
        KeyText("wrong");
        Key(Qt::Key_Return);
        ASSERT_TRUE(WaitForMessage(QString::fromUtf8(kIncorrectPassword)));
        EXPECT_TRUE(FocusIs("connectingDialogButton")) << Focused();
        Key(Qt::Key_Tab);
        Key(Qt::Key_Tab);
        EXPECT_EQ(Focused(), "connectingDialogButton");
        Key(closeKey);
        EXPECT_FALSE(Visible("connectingDialog"));
        ASSERT_TRUE(FocusIs("displayListView")) << Focused();
    }

    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForPrompt());
    EXPECT_TRUE(FocusIs("authAnonymousField")) << Focused();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Visible("authenticationDialog"));
    ASSERT_TRUE(FocusIs("displayListView")) << Focused();

    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForPrompt());
    ASSERT_TRUE(FocusIs("authAnonymousField")) << Focused();
    KeyText("Pass-1");
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForState("ConnectedShare"));
}

// The Guest/Host prompt of a moderated display: Return answers as a guest,
// Escape on the wait cancels it; the arrows move the choice between the
// two roles, as do Tab and Space, and Host's password field then takes the
// keys.
TEST_F(ConnectingScreenTest, KeysAnswerTheGuestOrHostPrompt)
{
    StartSim(SecretsConfig(3));
    ListDisplays();
    ASSERT_TRUE(FocusIs("displayListView")) << Focused();
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForPrompt());
    EXPECT_TRUE(FocusIs("authGuestButton")) << Focused();
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForMessage(QString::fromUtf8(kWaiting)));
    ASSERT_TRUE(WaitFor([&] { return m_sim->PendingUsers().size() == 1; }));
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Visible("connectingDialog"));
    ASSERT_TRUE(FocusIs("displayListView")) << Focused();

    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForPrompt());
    ASSERT_TRUE(FocusIs("authGuestButton")) << Focused();
    QQuickItem* host = Item("authHostButton");
    for (const Qt::Key toHost : {Qt::Key_Down, Qt::Key_Right}) {
        SCOPED_TRACE(toHost);
        Key(toHost);
        EXPECT_TRUE(host->property("checked").toBool());
        EXPECT_TRUE(FocusIs("authHostPasswordField")) << Focused();
        // Up from the password field, Left from the Host button.
        Key(Qt::Key_Up);
        EXPECT_TRUE(Item("authGuestButton")->property("checked").toBool());
        ASSERT_TRUE(FocusIs("authGuestButton")) << Focused();
    }
    Key(Qt::Key_Tab);
    ASSERT_TRUE(FocusIs("authHostButton")) << Focused();
    Key(Qt::Key_Left);
    EXPECT_TRUE(Item("authGuestButton")->property("checked").toBool());
    ASSERT_TRUE(FocusIs("authGuestButton")) << Focused();
    Key(Qt::Key_Tab);
    ASSERT_TRUE(FocusIs("authHostButton")) << Focused();
    Key(Qt::Key_Space);
    ASSERT_TRUE(FocusIs("authHostPasswordField")) << Focused();
    KeyText("Pass-1");
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    SimUser tester;
    ASSERT_TRUE(SimUserNamed("Tester", &tester));
    EXPECT_EQ(tester.userType, 1);
}

// Typed into the search field: Return does nothing while two displays
// match, Down moves into the list on its first row, and with one match left
// Return connects to it.
TEST_F(ConnectingScreenTest, FromTheSearchFieldDownEntersTheListAndReturnConnectsTheOnlyMatch)
{
    StartSim(SimConfig());
    ListDisplays({"Annex", "Another Room"});
    ASSERT_TRUE(FocusIs("displayListView")) << Focused();
    for (int i = 0; i < 16 && Focused() != "displaySearchField"; ++i) {
        Key(Qt::Key_Tab);
    }
    ASSERT_EQ(Focused(), "displaySearchField");
    KeyText("an");
    ASSERT_TRUE(WaitFor([&] { return Item("displayListView")->property("count").toInt() == 2; }));
    Key(Qt::Key_Return);
    ProcessEventsFor(300);
    EXPECT_EQ(m_scene->Eval("currentEffectiveState").toString(), QStringLiteral("NotConnected"));
    EXPECT_EQ(Focused(), "displaySearchField");
    Key(Qt::Key_Down);
    ASSERT_TRUE(FocusIs("displayListView")) << Focused();
    EXPECT_EQ(KeyboardRow(), "Annex");
    Key(Qt::Key_Down);
    EXPECT_EQ(KeyboardRow(), "Another Room");

    for (int i = 0; i < 16 && Focused() != "displaySearchField"; ++i) {
        Key(Qt::Key_Tab);
    }
    ASSERT_EQ(Focused(), "displaySearchField");
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Backspace);
    KeyText("sim");
    ASSERT_TRUE(WaitFor([&] { return Item("displayListView")->property("count").toInt() == 1; }));
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    EXPECT_EQ(Text("connectedDisplayName"), QStringLiteral("Simulated Display"));
}

// Every stop Tab reaches on the connecting screen shows that it has the
// keyboard: its part of the window is drawn otherwise while it has it.
TEST_F(ConnectingScreenTest, EveryTabStopShowsItHasTheKeys)
{
    StartSim(SimConfig());
    ListDisplays({"Another Room"});
    ASSERT_TRUE(FocusIs("displayListView")) << Focused();
    ProcessEventsFor(500);

    // Each stop's part of the window with and without the keys, over a
    // second while it has them (a field's caret blinks); the round ends back
    // on the list. A stop is the named item that has the keys or holds the
    // item that has them (a field's own input, a list's row).
    QQuickWindow* window = m_scene->view.get();
    std::vector<std::string> unmarked;
    std::vector<std::string> reached;
    for (int i = 0; i < 20; ++i) {
        QQuickItem* stop = window->activeFocusItem();
        while (stop != nullptr && stop->objectName().isEmpty()) {
            stop = stop->parentItem();
        }
        ASSERT_NE(stop, nullptr);
        const std::string name = Focused();
        std::vector<QImage> focused;
        for (int frame = 0; frame < 4; ++frame) {
            ProcessEventsFor(300);
            focused.push_back(window->grabWindow());
        }
        const QRect area = stop->mapRectToScene(QRectF(0, 0, stop->width(), stop->height())).toAlignedRect();
        Key(Qt::Key_Tab);
        ProcessEventsFor(300);
        const QImage left = window->grabWindow().copy(area);
        if (std::all_of(focused.begin(), focused.end(),
                        [&](const QImage& shown) { return shown.copy(area) == left; })) {
            unmarked.push_back(name);
        }
        reached.push_back(name);
        if (Focused() == "displayListView") {
            break;
        }
    }
    EXPECT_EQ(Focused(), "displayListView") << ::testing::PrintToString(reached);
    for (const char* expected :
         {"navExpandButton", "navSettingsButton", "displaySearchField", "discoveredTab", "addressTab"}) {
        EXPECT_NE(std::find(reached.begin(), reached.end(), expected), reached.end()) << expected;
    }
    EXPECT_TRUE(unmarked.empty()) << ::testing::PrintToString(unmarked) << " of " << ::testing::PrintToString(reached);
}

// The "Error publishing" box keeps the keys while it is up, also when the
// connection drops and comes back behind it: Tab stays on its Ok, which
// Return presses.
TEST_F(ConnectingScreenTest, TheErrorBoxHoldsTheKeysWhileTheConnectionDropsAndComesBack)
{
    StartSim(SimConfig());
    ListDisplays();
    ASSERT_TRUE(FocusIs("displayListView")) << Focused();
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    // As the session logic tells the scene of a failed post.
    emit m_scene->sessionLogic->publishingError(QStringLiteral("Error publishing /tmp/clip.mp4"));
    ASSERT_TRUE(WaitFor([&] { return Visible("errorDialog"); }));
    ASSERT_TRUE(FocusIs("errorDialogOkButton")) << Focused();

    ClientLayer::GetInstance()->Disconnect();
    ASSERT_TRUE(WaitForState("NotConnected"));
    ProcessEventsFor(600);
    EXPECT_TRUE(FocusIs("errorDialogOkButton")) << Focused();
    m_scene->connectingLogic->connectToDisplay(QString::fromStdString(m_sim->Config().display.id.ToString()));
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    ProcessEventsFor(600);
    ASSERT_TRUE(Visible("errorDialog"));
    EXPECT_TRUE(FocusIs("errorDialogOkButton")) << Focused();
    for (int i = 0; i < 3; ++i) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(Focused(), "errorDialogOkButton");
    }
    Key(Qt::Key_Return);
    EXPECT_FALSE(Visible("errorDialog"));
    EXPECT_TRUE(ClientLayer::GetInstance()->IsConnected());
}

// A loopback port that accepts nothing by itself: how many connections
// reached it, as a fetch of an image there would.
class SilentListener {
public:
    SilentListener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            listen(m_socket, 16) == 0 && getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~SilentListener()
    {
        if (m_socket >= 0) {
            close(m_socket);
        }
    }
    uint16_t Port() const { return m_port; }
    int Connections()
    {
        for (int peer; (peer = accept(m_socket, nullptr, nullptr)) >= 0;) {
            close(peer);
            ++m_connections;
        }
        return m_connections;
    }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
    int m_connections = 0;
};

// Names come from datagrams and paths from displays: markup in them is shown
// as it is written, and no URL in it is fetched, in the list, while
// connected and in the error dialog.
TEST_F(ConnectingScreenTest, MarkupInNamesAndPathsIsShownAsTextAndFetchesNothing)
{
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port());
    const QString name = QString::fromStdString("<img src=\"" + url + "/x.png\">Board");

    // Every text item of the scene that holds `shown` (once there is one)
    // renders it as plain text.
    const auto holding = [&](const QString& shown) {
        std::vector<QQuickItem*> found;
        std::vector<QQuickItem*> pending{m_scene->Root()};
        while (!pending.empty()) {
            QQuickItem* item = pending.back();
            pending.pop_back();
            for (QQuickItem* child : item->childItems()) {
                pending.push_back(child);
            }
            if (item->inherits("QQuickText") && item->property("text").toString().contains(shown)) {
                found.push_back(item);
            }
        }
        return found;
    };
    const auto expectShownLiterally = [&](const QString& shown) {
        EXPECT_TRUE(WaitFor([&] { return !holding(shown).empty(); })) << shown.toStdString();
        for (QQuickItem* item : holding(shown)) {
            EXPECT_EQ(item->property("textFormat").toInt(), 0)  // Text.PlainText
                << item->objectName().toStdString() << " in " << item->parentItem()->metaObject()->className();
        }
    };

    SimConfig config;
    config.display.name = name.toStdString();
    StartSim(config);
    SimDiscoverySender sender;
    SimAnnouncement announcement;
    announcement.id = m_sim->Config().display.id;
    announcement.name = config.display.name;
    announcement.port = m_sim->BasePort();
    const std::string listed = config.display.name + "/Displays Around You";
    ASSERT_TRUE(WaitFor([&] {
        sender.Send(announcement);
        ProcessEventsFor(100);
        return Listed() == std::vector<std::string>{listed};
    }));
    ProcessEventsFor(300);
    expectShownLiterally(name);

    m_scene->connectingLogic->connectToDisplay(QString::fromStdString(announcement.id.ToString()));
    ASSERT_TRUE(WaitForState("ConnectedShare"));
    EXPECT_EQ(Text("connectedDisplayName"), name);
    expectShownLiterally(name);

    const std::string path = "/videos/<img src=\"" + url + "/y.png\">clip.mp4";
    // As the session logic tells the scene of a failed post.
    const QString failure = QString::fromStdString("Error publishing " + path);
    emit m_scene->sessionLogic->publishingError(failure);
    ASSERT_TRUE(WaitFor([&] { return Visible("errorDialog"); }));
    expectShownLiterally(failure);

    ProcessEventsFor(500);
    EXPECT_EQ(listener.Connections(), 0);
    const QStringList warnings = m_warnings.Take();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace
