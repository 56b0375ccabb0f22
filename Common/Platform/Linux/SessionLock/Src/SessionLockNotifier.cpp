/*
 * Turns lock reports from two D-Bus buses into one SessionLocked signal. Register subscribes to
 * the screen saver on the session bus and sends an asynchronous query on the system bus; its
 * reply, handled in OnLoginSessionFound, leads to subscriptions for the login session's Lock and
 * Unlock. Both paths end in OnLock and OnUnlock, which share m_locked, so the source that reports
 * first emits and the other is absorbed.
 */
#include "SessionLockNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QString>

#include <unistd.h>

namespace tavrelo {
namespace platform {

namespace {

const char kScreenSaverInterface[] = "org.freedesktop.ScreenSaver";
const char kLoginService[] = "org.freedesktop.login1";
const char kLoginManagerPath[] = "/org/freedesktop/login1";
const char kLoginManagerInterface[] = "org.freedesktop.login1.Manager";
const char kLoginSessionInterface[] = "org.freedesktop.login1.Session";

}  // namespace

SessionLockNotifier::SessionLockNotifier(QObject* parent) : QObject(parent) {}

SessionLockNotifier::~SessionLockNotifier() = default;

void SessionLockNotifier::Register()
{
    if (m_registered) {
        return;
    }
    // Set before any bus is tried, so a later call does not retry a bus that was unreachable.
    m_registered = true;

    // Only the owner of the screen saver's name is heard (any of its object
    // paths: desktops differ there); another program on the bus cannot fake
    // a lock.
    QDBusConnection sessionBus = QDBusConnection::sessionBus();
    if (sessionBus.isConnected()) {
        sessionBus.connect(QString::fromLatin1(kScreenSaverService), QString(),
                           QString::fromLatin1(kScreenSaverInterface), QStringLiteral("ActiveChanged"), this,
                           SLOT(OnScreenSaverActiveChanged(bool)));
    }
    RegisterLoginSession();
}

void SessionLockNotifier::RegisterLoginSession()
{
    QDBusConnection systemBus = QDBusConnection::systemBus();
    if (!systemBus.isConnected()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kLoginService), QString::fromLatin1(kLoginManagerPath),
                                       QString::fromLatin1(kLoginManagerInterface), QStringLiteral("GetSessionByPID"));
    // The cast fixes the D-Bus type: the method takes an unsigned 32-bit number, while getpid
    // returns a signed one that would be sent under another signature.
    call << static_cast<uint>(getpid());
    // Parented to this object, so a reply still pending at destruction is dropped with the
    // watcher.
    auto* watcher = new QDBusPendingCallWatcher(systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &SessionLockNotifier::OnLoginSessionFound);
}

void SessionLockNotifier::OnLoginSessionFound(QDBusPendingCallWatcher* watcher)
{
    // Deletion waits for the event loop, because the watcher is still emitting finished and is
    // read just below.
    watcher->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        // Not in a logind session (or no logind): the screen saver alone.
        return;
    }
    QDBusConnection systemBus = QDBusConnection::systemBus();
    const QString path = reply.value().path();
    systemBus.connect(QString::fromLatin1(kLoginService), path, QString::fromLatin1(kLoginSessionInterface),
                      QStringLiteral("Lock"), this, SLOT(OnLock()));
    systemBus.connect(QString::fromLatin1(kLoginService), path, QString::fromLatin1(kLoginSessionInterface),
                      QStringLiteral("Unlock"), this, SLOT(OnUnlock()));
}

void SessionLockNotifier::OnScreenSaverActiveChanged(bool active)
{
    if (active) {
        OnLock();
    } else {
        OnUnlock();
    }
}

void SessionLockNotifier::OnLock()
{
    if (m_locked) {
        return;
    }
    m_locked = true;
    emit SessionLocked();
}

void SessionLockNotifier::OnUnlock()
{
    // An unlock from either source rearms the signal: active, Lock, inactive, active emits twice,
    // on the first and the last.
    m_locked = false;
}

}  // namespace platform
}  // namespace tavrelo
