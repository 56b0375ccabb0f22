/*
 * Tests when SessionLockNotifier emits SessionLocked, by playing a screen saver and a login
 * manager on the bus that DBUS_SESSION_BUS_ADDRESS names. Each peer has its own connection, so the
 * notifier can tell the senders apart. Counter counts what the notifier reports, while WaitFor and
 * Settle turn the Qt event loop that delivers the messages. A test takes the service names first,
 * registers the notifier, sends signals, and in the end gives the names back.
 */
#include "SessionLockNotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tavrelo::platform::SessionLockNotifier;

namespace {

const char kSessionPath[] = "/org/freedesktop/login1/session/c1";

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv, so both have to live as long as it
        // does.
        static int argc = 1;
        static char name[] = "SessionLockNotifierTests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

// Runs before main, as gtest needs environments added before the tests start; gtest owns and
// deletes the object.
const auto* const g_appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// Runs the event loop until the condition holds, at most 10 s.
bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer waited;
    waited.start();
    // processEvents returns at once when nothing is pending, so the short sleep keeps the loop
    // from spinning.
    while (!condition() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

// Lets the bus deliver what was sent.
void Settle()
{
    // That a signal was ignored cannot be waited for, so this spends the full 300 ms, after which
    // a test can check that the count has not moved.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// A connection of its own to the test's bus: a peer other than the
// notifier's.
QDBusConnection Peer(const QString& name)
{
    // Qt keeps the connection under name until disconnectFromBus, so each test uses names of its
    // own.
    return QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), name);
}

void SendSignal(QDBusConnection& from, const QString& path, const QString& interface, const QString& name,
                const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    // ASSERT leaves only this function: the test is marked as failed but goes on to its next line.
    ASSERT_TRUE(from.send(message));
}

// logind's manager: the session of any process is kSessionPath.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public slots:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(QString::fromLatin1(kSessionPath)); }
};

struct Counter {
    explicit Counter(SessionLockNotifier& notifier)
    {
        // The lambda holds this, so the Counter must stay where it is for as long as the notifier
        // can emit.
        QObject::connect(&notifier, &SessionLockNotifier::SessionLocked, [this] { ++locks; });
    }
    int locks = 0;
};

TEST(SessionLockNotifierTest, ScreenSaverLocksOnceUntilUnlockedAndOnlyItsOwnerIsHeard)
{
    QDBusConnection screenSaver = Peer(QStringLiteral("screensaver"));
    QDBusConnection intruder = Peer(QStringLiteral("intruder"));
    ASSERT_TRUE(screenSaver.isConnected());
    ASSERT_TRUE(screenSaver.registerService(QString::fromLatin1(SessionLockNotifier::kScreenSaverService)));

    SessionLockNotifier notifier;
    Counter counter(notifier);
    notifier.Register();
    // A second Register must not make one lock count twice.
    notifier.Register();
    Settle();

    const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    // The intruder sends the very signal that counts below, but does not own the screen saver's
    // service name.
    SendSignal(intruder, path, interface, QStringLiteral("ActiveChanged"), {true});
    Settle();
    EXPECT_EQ(counter.locks, 0);
    SendSignal(screenSaver, path, interface, QStringLiteral("ActiveChanged"), {true});
    ASSERT_TRUE(WaitFor([&] { return counter.locks == 1; }));
    // Another path of the same owner, and a second report of the same lock.
    SendSignal(screenSaver, QStringLiteral("/ScreenSaver"), interface, QStringLiteral("ActiveChanged"), {true});
    // The false ends the lock, so the intruder's true would raise the count to 2 if it were heard;
    // only the owner's true further down may do that.
    SendSignal(screenSaver, path, interface, QStringLiteral("ActiveChanged"), {false});
    SendSignal(intruder, path, interface, QStringLiteral("ActiveChanged"), {true});
    Settle();
    EXPECT_EQ(counter.locks, 1);
    SendSignal(screenSaver, path, interface, QStringLiteral("ActiveChanged"), {true});
    ASSERT_TRUE(WaitFor([&] { return counter.locks == 2; }));
    Settle();
    EXPECT_EQ(counter.locks, 2);

    // The next test registers the same name from another connection, which fails while this one
    // owns it.
    screenSaver.unregisterService(QString::fromLatin1(SessionLockNotifier::kScreenSaverService));
    QDBusConnection::disconnectFromBus(QStringLiteral("screensaver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
}

TEST(SessionLockNotifierTest, LoginSessionLockAndScreenSaverTogetherReportOneLock)
{
    QDBusConnection login = Peer(QStringLiteral("login"));
    QDBusConnection screenSaver = Peer(QStringLiteral("screensaver2"));
    FakeLoginManager manager;
    ASSERT_TRUE(
        login.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager, QDBusConnection::ExportAllSlots));
    // The object is in place before the name is taken, so whoever finds the name can already call
    // GetSessionByPID.
    ASSERT_TRUE(login.registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(screenSaver.registerService(QString::fromLatin1(SessionLockNotifier::kScreenSaverService)));

    SessionLockNotifier notifier;
    Counter counter(notifier);
    notifier.Register();
    Settle();

    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    // Another session's lock is not ours.
    SendSignal(login, QStringLiteral("/org/freedesktop/login1/session/c2"), sessionInterface, QStringLiteral("Lock"));
    SendSignal(login, QString::fromLatin1(kSessionPath), sessionInterface, QStringLiteral("Lock"));
    ASSERT_TRUE(WaitFor([&] { return counter.locks == 1; }));
    SendSignal(screenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
               QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), {true});
    // The session's Unlock ends the lock although the screen saver never reported false: the count
    // is 1 after the first Lock, still 1 after ActiveChanged, and 2 after the Lock that follows
    // Unlock.
    SendSignal(login, QString::fromLatin1(kSessionPath), sessionInterface, QStringLiteral("Unlock"));
    SendSignal(login, QString::fromLatin1(kSessionPath), sessionInterface, QStringLiteral("Lock"));
    ASSERT_TRUE(WaitFor([&] { return counter.locks == 2; }));
    Settle();
    EXPECT_EQ(counter.locks, 2);

    login.unregisterService(QStringLiteral("org.freedesktop.login1"));
    screenSaver.unregisterService(QString::fromLatin1(SessionLockNotifier::kScreenSaverService));
    QDBusConnection::disconnectFromBus(QStringLiteral("login"));
    QDBusConnection::disconnectFromBus(QStringLiteral("screensaver2"));
}

}  // namespace

#include "SessionLockNotifierTests.moc"
