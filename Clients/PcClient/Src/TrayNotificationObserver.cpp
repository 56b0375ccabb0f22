/*
 * Turns session events into tray output: joins, leaves, posts and obstructed windows go to the
 * notification queue, the own user's posting state to the icon callback. The queue is held by
 * reference and must outlive this object.
 */
#include "TrayNotificationObserver.h"

#include "MainDialog.h"
#include "WindowAttention.h"

TrayNotificationObserver::TrayNotificationObserver(TrayNotificationQueue& queue, std::function<void(int)> setTrayIcon)
    : m_queue(queue), m_setTrayIcon(std::move(setTrayIcon))
{
}

void TrayNotificationObserver::OnMediaAdded(const UUID& elementId, const UUID& mediaType, const UUID& ownerId)
{
    (void)elementId;
    (void)mediaType;
    m_queue.MediaPosted(ownerId);
}

void TrayNotificationObserver::OnUserConnect(const UserInfoStruct& user)
{
    m_queue.UserJoined(user.userId, user.displayName);
}

void TrayNotificationObserver::OnUserDisconnect(const UUID& userId)
{
    m_queue.UserLeft(userId);
}

void TrayNotificationObserver::OnUserHasPosts(const UUID& userId)
{
    // With no own user id set, as after a session end, this is false and the icon stays as it is.
    if (m_queue.IsOwnUser(userId)) {
        m_setTrayIcon(MainDialog::kTrayIconPosting);
    }
}

void TrayNotificationObserver::OnUserHasNoPosts(const UUID& userId)
{
    if (m_queue.IsOwnUser(userId)) {
        m_setTrayIcon(MainDialog::kTrayIconConnected);
    }
}

void TrayNotificationObserver::OnWindowObstructed(tavrelo::WindowHandle window)
{
    m_queue.WindowObstructed(tavrelo::platform::GetWindowText(window));
}
