// The settings menu in the scene on the program's settings: General-tab edits
// land in the settings file under the profile (read back with sqlite3), and
// the reset button shows only while the robust-capture list has items.
#include "../../ClientLayer/ClientLayerTestSupport.h"
#include "QtTestApplication.h"
#include "SceneHarness.h"
#include "SqliteFileLock.h"
#include "TypeKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using pcclient_test::WaitFor;
using tavrelo::vantorra::client::test::FindItem;
using tavrelo::vantorra::client::test::QmlWarnings;
using tavrelo::vantorra::client::test::SceneHarness;
using tavrelo::vantorra::client::test::TypeKeys;

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QApplication>);

class SettingsMenuTest : public tavrelo::vantorra::client::test::ClientLayerTest {
protected:
    void SetUp() override
    {
        ClientLayerTest::SetUp();
        ClientLayer::GetInstance()->SetDisplayName("Tester");
        ClientLayer::GetInstance()->SetIsFirstRun(false);
    }
    void TearDown() override
    {
        m_scene.reset();
        ClientLayerTest::TearDown();
    }

    void OpenSettings()
    {
        m_scene = std::make_unique<SceneHarness>();
        m_scene->Load();
        ASSERT_NE(m_scene->Root(), nullptr);
        m_scene->view->resize(1000, 800);
        m_scene->view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_scene->view.get(), 20000));
        m_scene->Eval("pNavMenuState = \"Settings\"");
        ASSERT_TRUE(WaitFor([&] {
            QQuickItem* page = Item("settingsGeneralPage");
            return page != nullptr && page->isVisible();
        }));
    }

    QQuickItem* Item(const char* objectName, QQuickItem* under = nullptr)
    {
        return FindItem(under != nullptr ? under : m_scene->Root(), QString::fromUtf8(objectName));
    }

    void Click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_scene->view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    QmlWarnings m_warnings;
    std::unique_ptr<SceneHarness> m_scene;
};

TEST_F(SettingsMenuTest, GeneralEditsLandInTheProfile)
{
    OpenSettings();
    QQuickItem* name = Item("settingsNameField");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Tester"));
    name->setProperty("text", QString::fromUtf8("Ana L\xc3\xb6"
                                                "e"));
    Click(Item("choice 2", Item("settingsLevelRow")));
    Click(Item("choice false", Item("settingsAudioRow")));
    QQuickItem* address = Item("settingsAddressField");
    ASSERT_NE(address, nullptr);
    address->setProperty("text", QStringLiteral("10.9.8.7"));
    ASSERT_TRUE(QMetaObject::invokeMethod(address, "editingFinished"));

    const std::string profile = Values("PROFILE");
    EXPECT_NE(profile.find("NAME|String|Ana L\xc3\xb6"
                           "e"),
              std::string::npos)
        << profile;
    EXPECT_NE(profile.find("NOTIFICATIONLEVEL|Uint32|2"), std::string::npos) << profile;
    EXPECT_NE(profile.find("AUTOSHAREAUDIOWITHDESKTOP|Bool|F"), std::string::npos) << profile;
    EXPECT_NE(profile.find("MANUALVDSADDRESS|String|10.9.8.7"), std::string::npos) << profile;
    EXPECT_TRUE(m_warnings.Take().isEmpty());
}

// The directory-service address typed into its field and entered while
// another program holds the recent displays' store (the sqlite3 shell with
// its exclusive lock): the window keeps answering all along, while the old
// recent displays wait to close their store, and the address is kept, in
// the profile and by the recent displays.
TEST_F(SettingsMenuTest, EnteringTheDirectoryServiceAddressWhileTheRecentDisplaysAreInUseKeepsTheWindowAnswering)
{
    // Far below the store's wait for a lock (10 s), which the window used to
    // wait through; far above what a loaded machine adds to a frame.
    constexpr qint64 kLongestStallMs = 2500;
    OpenSettings();
    QQuickItem* address = Item("settingsAddressField");
    ASSERT_NE(address, nullptr);
    tavrelo::test::SqliteFileLock elsewhere(ConnectionMRUModel::StorePath(), m_root.Path("lock.out"));
    ASSERT_TRUE(elsewhere.Locked());

    // The longest time the window's thread went without its timer's tick.
    qint64 longestStallMs = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestStallMs = std::max(longestStallMs, sinceTick.restart()); });
    tick.start(10);
    Click(address);
    ASSERT_TRUE(WaitFor([&] { return address->hasActiveFocus(); }));
    QTest::keyClick(m_scene->view.get(), Qt::Key_A, Qt::ControlModifier);
    TypeKeys(m_scene->view.get(), "10.9.8.7");
    QTest::keyClick(m_scene->view.get(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Values("PROFILE").find("MANUALVDSADDRESS|String|10.9.8.7") != std::string::npos; },
                        30000));
    // A while more, for whatever the entry left to the window.
    QElapsedTimer settle;
    settle.start();
    WaitFor([&] { return settle.elapsed() > 1000; });
    tick.stop();
    std::printf("longest stall of the window: %lld ms\n", static_cast<long long>(longestStallMs));
    EXPECT_LT(longestStallMs, kLongestStallMs);
    std::string kept;
    ASSERT_EQ(ClientLayer::GetInstance()->GetManualVdsAddress(&kept), RESULT_OK);
    EXPECT_EQ(kept, "10.9.8.7");

    // The old recent displays close once the store is free again.
    elsewhere.Release();
    EXPECT_TRUE(ClientLayer::GetInstance()->GetDiscovery()->WaitForRecentDisplays(std::chrono::seconds(30)));
    EXPECT_EQ(RecentDisplaysHost(), "10.9.8.7");
}

TEST_F(SettingsMenuTest, ResetShowsOnlyWhileTheCaptureListHasItems)
{
    ClientLayer::Finalize();
    Cli("INSERT INTO keys (parent_id, key) VALUES (NULL, 'WHITELIST');"
        "INSERT INTO value (key_id, value_name, type, text_value) VALUES "
        "((SELECT id FROM keys WHERE key = 'WHITELIST'), 'VIEWER', 'Bool', 'T');");
    OpenSettings();
    QQuickItem* reset = Item("settingsResetButton");
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(reset->isVisible());
    Click(reset);
    ASSERT_TRUE(WaitFor([&] { return !reset->isVisible(); }));
    EXPECT_EQ(Cli("SELECT count(*) FROM keys WHERE key = 'WHITELIST';"), "0");
}

}  // namespace
