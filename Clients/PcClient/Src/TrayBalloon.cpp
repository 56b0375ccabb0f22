#include "TrayBalloon.h"

#include <QApplication>

TrayBalloon::TrayBalloon(QSystemTrayIcon* icon, QObject* parent) : QObject(parent), m_icon(icon)
{
    m_time.setSingleShot(true);
    connect(&m_time, &QTimer::timeout, this, &TrayBalloon::TimeUp);
}

void TrayBalloon::Show(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int showMs)
{
    // Qt's balloon takes the text as plain text. Without Qt's own tray
    // window the text goes to the desktop's notification service, which
    // reads its body as markup: the names in it keep their characters there
    // only as entities. (The title is plain text on both ways.)
    bool ownTray = false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        ownTray = ownTray || widget->inherits("QSystemTrayIconSys");
    }
    m_icon->showMessage(title, ownTray ? text : text.toHtmlEscaped(), icon, showMs);
    // Qt makes and shows its balloon widget within the call.
    m_balloon = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QBalloonTip") && widget->isVisible()) {
            m_balloon = widget;
        }
    }
    m_ownBalloon = !m_balloon.isNull();
    m_time.start(showMs);
}

bool TrayBalloon::IsShowing() const
{
    if (!m_time.isActive()) {
        return false;
    }
    // A desktop notification cannot be asked; it counts as up for its time.
    return !m_ownBalloon || (!m_balloon.isNull() && m_balloon->isVisible());
}

void TrayBalloon::TimeUp()
{
    if (!m_balloon.isNull() && m_balloon->isVisible()) {
        m_balloon->close();
    }
    m_balloon = nullptr;
}
