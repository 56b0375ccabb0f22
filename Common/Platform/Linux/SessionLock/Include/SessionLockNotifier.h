#pragma once

#include <QObject>

class QDBusPendingCallWatcher;

namespace tavrelo {
namespace platform {

// Tells when the user's session is locked: the screen saver's
// ActiveChanged on the session bus, and the Lock signal of the user's logind
// session on the system bus where that bus is reachable. Either source may
// report a lock, both may report the same one: SessionLocked is emitted once
// until the next unlock. The signals are delivered on the object's thread.
class SessionLockNotifier : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kScreenSaverService = "org.freedesktop.ScreenSaver";

    explicit SessionLockNotifier(QObject* parent = nullptr);
    ~SessionLockNotifier() override;

    // Starts listening; later calls do nothing. Asks nothing that could
    // block: logind's session is looked up asynchronously.
    void Register();
    bool IsRegistered() const { return m_registered; }

signals:
    void SessionLocked();

private slots:
    void OnScreenSaverActiveChanged(bool active);
    void OnLoginSessionFound(QDBusPendingCallWatcher* watcher);
    void OnLock();
    void OnUnlock();

private:
    void RegisterLoginSession();

    bool m_registered = false;
    bool m_locked = false;
};

}  // namespace platform
}  // namespace tavrelo
