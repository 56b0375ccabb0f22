// The main dialog's tray messages on a status-notifier desktop: with a
// status-notifier host on the session bus, Qt hands the tray's messages to
// the desktop's notification service, whose message body is markup. A name
// from the network reaches that service with its markup characters as
// entities, so the desktop shows the characters as sent.
//
// Each test case runs with a private D-Bus daemon and the X harness; the
// test plays the status-notifier watcher and the notification service on a
// thread of its own, as another process would answer Qt's blocking calls.

#include "DialogSessionTest.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;
using namespace tavrelo::vantorra::client::test;

// The desktop's side: the watcher that says a host shows status-notifier
// items, and the notification service, which records what it is asked to
// show as "summary | body".
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)

public:
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList RegisteredStatusNotifierItems() const { return {}; }

public slots:
    void RegisterStatusNotifierItem(const QString&) {}
    void RegisterStatusNotifierHost(const QString&) {}
};

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    std::vector<std::string> Shown()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_shown;
    }

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap&, int)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_shown.push_back((summary + " | " + body).toStdString());
        return static_cast<uint>(m_shown.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }
    void CloseNotification(uint) {}

private:
    std::mutex m_lock;
    std::vector<std::string> m_shown;
};

namespace {

// The application, after the desktop's services are on the bus: Qt asks
// for a status-notifier host once, when the first tray icon is made.
class DesktopEnvironment : public pcclient_test::AppEnvironment<QApplication> {
public:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        m_thread.start();
        m_watcher.moveToThread(&m_thread);
        notifications.moveToThread(&m_thread);
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                            QStringLiteral("desktop"));
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        m_thread.quit();
        m_thread.wait();
        AppEnvironment::TearDown();
    }

    FakeNotifications notifications;

private:
    QThread m_thread;
    FakeStatusNotifierWatcher m_watcher;
};

DesktopEnvironment* const g_desktop =
    static_cast<DesktopEnvironment*>(::testing::AddGlobalTestEnvironment(new DesktopEnvironment));

class DesktopNotificationTest : public DialogSessionTest {
protected:
    static bool Shown(const std::string& line)
    {
        const std::vector<std::string> shown = g_desktop->notifications.Shown();
        return std::find(shown.begin(), shown.end(), line) != shown.end();
    }
};

// A user who joins with markup in the name: the desktop is asked to show
// the name's characters, not to draw bold text or load the picture.
TEST_F(DesktopNotificationTest, MarkupInAUserNameReachesTheDesktopAsCharacters)
{
    ASSERT_TRUE(Until([&] { return Shown("User Connected | Alice joined display " + displayName); }))
        << ::testing::PrintToString(g_desktop->notifications.Shown());
    tavrelo::sim::SimUser user;
    user.displayName = "<b>Hanna</b> & <img src=\"/dev/zero\">";
    user.secondName = user.displayName;
    user.userId.Generate();
    user.userType = 1;
    sim->PushUserConnected(user);
    const std::string expected =
        "User Connected | &lt;b&gt;Hanna&lt;/b&gt; &amp; &lt;img src=&quot;/dev/zero&quot;&gt; joined display " +
        displayName;
    EXPECT_TRUE(Until([&] { return Shown(expected); })) << ::testing::PrintToString(g_desktop->notifications.Shown());
}

}  // namespace

#include "DesktopNotificationTests.moc"
