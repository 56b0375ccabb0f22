#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

// One tray message at a time, up for long enough to read. With an XEmbed
// tray Qt shows a balloon of its own that takes the time literally and,
// when the pointer rests on it as the time runs out, stays until it is
// clicked; this closes it at its time all the same. A status-notifier desktop
// shows a notification, for the time given or a minimum of its own.
class TrayBalloon : public QObject {
    Q_OBJECT

public:
    // The desktops' usual time for a notification.
    static constexpr int kShowMs = 5000;

    TrayBalloon(QSystemTrayIcon* icon, QObject* parent);

    void Show(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int showMs);
    // A message is up: shown less than its time ago and not clicked away.
    bool IsShowing() const;

private:
    void TimeUp();

    QSystemTrayIcon* m_icon;
    // Whether Qt showed the last message in a balloon of its own, and that
    // balloon while it exists.
    bool m_ownBalloon = false;
    QPointer<QWidget> m_balloon;
    QTimer m_time;
};
