// The settings logic against a private profile, read back with sqlite3.
#include "../../ClientLayer/ClientLayerTestSupport.h"
#include "QtTestApplication.h"
#include "RefHolder.h"
#include "SqliteFileLock.h"
#include "VantorraSettingsQmlLogic.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <thread>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QCoreApplication>);

// Each test gets its own logic object on top of the base fixture's profile. Setters and getters go
// through that object, while Values and Cli look at the stored rows, so a value that was only kept
// in memory shows up as a missing row.
class SettingsLogicTest : public tavrelo::vantorra::client::test::ClientLayerTest {
protected:
    void SetUp() override
    {
        // The base goes first, so the logic object is created only once the base fixture is ready;
        // TearDown undoes the two in reverse order.
        ClientLayerTest::SetUp();
        m_logic.Attach(new VantorraSettingsQmlLogic());
    }
    void TearDown() override
    {
        m_logic.Reset();
        ClientLayerTest::TearDown();
    }

    RefHolder<VantorraSettingsQmlLogic> m_logic;
};

TEST_F(SettingsLogicTest, SettersStoreInTheProfileAndSignal)
{
    // The spies have to exist before the first setter, because a spy counts only what is emitted
    // after it was built.
    QSignalSpy name(m_logic.Get(), &VantorraSettingsQmlLogic::displayNameChanged);
    QSignalSpy docked(m_logic.Get(), &VantorraSettingsQmlLogic::dockedChanged);
    QSignalSpy audio(m_logic.Get(), &VantorraSettingsQmlLogic::autoShareAudioChanged);
    QSignalSpy check(m_logic.Get(), &VantorraSettingsQmlLogic::checkForUpdatesChanged);
    QSignalSpy vds(m_logic.Get(), &VantorraSettingsQmlLogic::manualVdsChanged);

    // The two escaped bytes are one UTF-8 letter. The row check below expects the same bytes, so a
    // conversion to another encoding on the way to the store would fail it.
    m_logic->setDisplayName(QString::fromUtf8("Zo\xC3\xAB"));
    m_logic->setDocked(true);
    // Writing the QML property is the setter.
    ASSERT_TRUE(m_logic->setProperty("autoShareAudio", false));
    m_logic->setCheckForUpdates(false);
    m_logic->setManualVdsAddress(QStringLiteral("127.0.0.5"));
    m_logic->setIsFirstRun(false);

    EXPECT_EQ(name.count(), 1);
    ASSERT_EQ(docked.count(), 1);
    // The first argument of the first emission: the signal carries the new state.
    EXPECT_TRUE(docked.at(0).at(0).toBool());
    EXPECT_EQ(audio.count(), 1);
    EXPECT_EQ(check.count(), 1);
    EXPECT_EQ(vds.count(), 1);
    // One line per row as name, type and text, with names in upper case and booleans as T or F.
    // The whole text is compared, so an extra row fails as much as a missing one.
    EXPECT_EQ(Values("PROFILE"),
              "AUTOSHAREAUDIOWITHDESKTOP|Bool|F\n"
              "CHECKFORUPDATES|Bool|F\n"
              "DOCKED|Bool|T\n"
              "ISFIRSTRUN|Bool|F\n"
              "MANUALVDSADDRESS|String|127.0.0.5\n"
              "NAME|String|Zo\xC3\xAB");

    EXPECT_EQ(m_logic->property("displayName").toString(), QString::fromUtf8("Zo\xC3\xAB"));
    EXPECT_EQ(m_logic->property("manualVdsAddress").toString(), QStringLiteral("127.0.0.5"));
    EXPECT_FALSE(m_logic->property("autoShareAudio").toBool());
    EXPECT_FALSE(m_logic->property("checkForUpdates").toBool());
    EXPECT_TRUE(m_logic->getDocked());
    EXPECT_FALSE(m_logic->getIsFirstRun());
}

TEST_F(SettingsLogicTest, NotificationLevelOutsideTheThreeIsIgnoredButSignalled)
{
    m_logic->setDisplayName(QStringLiteral("Ann"));
    QSignalSpy level(m_logic.Get(), &VantorraSettingsQmlLogic::notificationLevelChanged);
    m_logic->setNotificationLevel(2);
    m_logic->setNotificationLevel(5);
    // The ignored 5 signals too, so a binding reads again and gets the 2 that is still in force.
    EXPECT_EQ(level.count(), 2);
    EXPECT_EQ(m_logic->property("notificationLevel").toUInt(), 2u);
    EXPECT_EQ(m_logic->getNotificationLevel(), 2u);
    EXPECT_EQ(Cli("SELECT text_value FROM value WHERE value_name = 'NOTIFICATIONLEVEL';"), "2");
}

TEST_F(SettingsLogicTest, FirstRunEndsWithoutASignal)
{
    EXPECT_TRUE(m_logic->getIsFirstRun());
    m_logic->setDisplayName(QStringLiteral("Ann"));
    // Created after the name was set, so that change is not in the count.
    QSignalSpy any(m_logic.Get(), &VantorraSettingsQmlLogic::displayNameChanged);
    m_logic->setIsFirstRun(false);
    EXPECT_FALSE(m_logic->getIsFirstRun());
    EXPECT_EQ(any.count(), 0);
}

TEST_F(SettingsLogicTest, EachInstanceSignalsOnlyItsOwnChanges)
{
    // Created before the write, so the name it returns at the end cannot be one it read while
    // being constructed.
    RefHolder<VantorraSettingsQmlLogic> dialogs;
    dialogs.Attach(new VantorraSettingsQmlLogic());
    QSignalSpy mine(m_logic.Get(), &VantorraSettingsQmlLogic::displayNameChanged);
    QSignalSpy theirs(dialogs.Get(), &VantorraSettingsQmlLogic::displayNameChanged);
    m_logic->setDisplayName(QStringLiteral("Bo"));
    EXPECT_EQ(mine.count(), 1);
    EXPECT_EQ(theirs.count(), 0);
    // Both read the one profile.
    EXPECT_EQ(dialogs->getDisplayName(), QStringLiteral("Bo"));
}

TEST_F(SettingsLogicTest, RobustCaptureListClearedAndToldToBindings)
{
    EXPECT_FALSE(m_logic->property("appCacheHasItems").toBool());  // opens the settings file
    // The list is filled behind the object's back: a top-level key first, then a value whose
    // key_id is looked up from it.
    Cli("INSERT INTO keys (parent_id, key) VALUES (NULL, 'WHITELIST');"
        "INSERT INTO value (key_id, value_name, type, text_value) VALUES "
        "((SELECT id FROM keys WHERE key = 'WHITELIST'), '/USR/BIN/OFFICE', 'Bool', 'T');");
    // The same property answered false before the insert, so an answer remembered from the first
    // read would fail here.
    EXPECT_TRUE(m_logic->property("appCacheHasItems").toBool());
    QSignalSpy changed(m_logic.Get(), &VantorraSettingsQmlLogic::scrapingWhiteListChanged);
    m_logic->clearScrapingWhiteList();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(m_logic->property("appCacheHasItems").toBool());
    EXPECT_FALSE(m_logic->getScrapingWhitelistHasItems());
}

// The settings screen writes on the GUI thread: while another process holds
// the settings file, a change gives up soon (the window with it) and holds
// for the run; once the file is free, the next change is stored.
TEST_F(SettingsLogicTest, AChangeWhileAnotherProcessHoldsTheFileGivesUpSoon)
{
    m_logic->setDisplayName(QStringLiteral("Ann"));
    tavrelo::test::SqliteFileLock holder(SettingsPath(), m_root.Path("holder.out"));
    // Without the lock the write would simply succeed and the time measured would say nothing.
    ASSERT_TRUE(holder.Locked());
    QSignalSpy docked(m_logic.Get(), &VantorraSettingsQmlLogic::dockedChanged);
    QElapsedTimer blocked;
    blocked.start();
    m_logic->setDocked(true);
    // Each store call it made used to wait the store's 10 s.
    EXPECT_LT(blocked.elapsed(), 5000);
    EXPECT_EQ(docked.count(), 1);
    EXPECT_TRUE(m_logic->getDocked());
    holder.Release();

    // Only the name stored before the lock is there: the change given up on is not written later
    // by itself.
    EXPECT_EQ(Values("PROFILE"), "NAME|String|Ann");
    // The object already reports true, yet this call must still write. A setter that returned
    // early on an unchanged value would leave the row missing.
    m_logic->setDocked(true);
    EXPECT_EQ(Values("PROFILE"), "DOCKED|Bool|T\nNAME|String|Ann");
}

TEST_F(SettingsLogicTest, VersionReleaseDateAndUpdateFlags)
{
    EXPECT_EQ(m_logic->property("version").toString(), QStringLiteral("1.3.1"));
    EXPECT_EQ(m_logic->property("releaseDate").toString(), QStringLiteral("12/2/2016"));
    EXPECT_FALSE(m_logic->property("allowClientUpdates").toBool());
    QSignalSpy allow(m_logic.Get(), &VantorraSettingsQmlLogic::allowClientUpdatesChanged);
    m_logic->setAllowClientUpdates(true);
    EXPECT_EQ(allow.count(), 1);
    EXPECT_TRUE(m_logic->getAllowClientUpdates());
    // Held for the run only.
    EXPECT_EQ(Cli("SELECT count(*) FROM value WHERE value_name LIKE '%ALLOW%';"), "0");
}

TEST_F(SettingsLogicTest, SessionStartOnAnotherThreadIsToldOnTheObjectsThread)
{
    ASSERT_EQ(m_logic->Initialize(), RESULT_OK);
    QThread* signalledOn = nullptr;
    // The direct connection runs the lambda on whichever thread emits, so it records the emitter.
    // A queued one would run it on the receiver's thread in any case, and the check would pass
    // even for a signal raised on the worker.
    QObject::connect(
        m_logic.Get(), &VantorraSettingsQmlLogic::manualVdsChanged, m_logic.Get(),
        [&] { signalledOn = QThread::currentThread(); }, Qt::DirectConnection);
    // The worker is joined before the wait, so a signal that reaches the object's thread
    // afterwards must have been handed over to it, not raised within the call.
    std::thread([&] { m_logic->OnConnectedToDisplay("Lab"); }).join();
    ASSERT_TRUE(pcclient_test::WaitFor([&] { return signalledOn != nullptr; }));
    EXPECT_EQ(signalledOn, m_logic->thread());
}

}  // namespace
