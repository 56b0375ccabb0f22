#pragma once

#include "MediaController.h"
#include "PresenceManager.h"
#include "Publisher.h"
#include "TrayNotificationQueue.h"

#include <functional>

// The main dialog's observer of the session's components: what the tray
// tells the user (joins, leaves, posts, covered windows) goes into the
// queue, and the own user's first and last post change the tray icon.
// Called on the components' threads; it only queues and posts.
class TrayNotificationObserver : public tavrelo::vantorra::client::MediaController::INotify,
                                 public tavrelo::vantorra::client::PresenceManager::INotify,
                                 public tavrelo::vantorra::client::Publisher::INotify {
public:
    using UUID = tavrelo::UUID;
    using UserInfoStruct = tavrelo::vantorra::client::IConnection::UserInfoStruct;
    using PlaybackEventStruct = tavrelo::vantorra::client::IMediaManager::PlaybackEventStruct;
    using ApprovalRequestStruct = tavrelo::vantorra::client::IMediaManager::ApprovalRequestStruct;

    // setTrayIcon: posts the icon state to the GUI thread.
    TrayNotificationObserver(TrayNotificationQueue& queue, std::function<void(int)> setTrayIcon);

    // MediaController::INotify: posts are counted.
    void OnMediaAdded(const UUID& elementId, const UUID& mediaType, const UUID& ownerId) override;
    void OnMediaRemoved(const UUID&, const UUID&) override {}
    void OnThumbnail(const UUID&) override {}
    void OnPlaybackEvent(const UUID&, const PlaybackEventStruct&) override {}
    void OnReserved(void*) override {}
    void OnLayoutChange() override {}
    void OnDisplayAspectRatioChange(float) override {}
    void OnEnableFullScreenPreview(const UUID&) override {}
    void OnDisableFullScreenPreview() override {}
    void OnMediaAreaChange(const UUID&, int32_t) override {}
    void OnMediaStackCreated(const UUID&, const UUID&) override {}
    void OnMediaStackDestroyed(const UUID&) override {}
    void OnAddToMediaStack(const UUID&, const UUID&) override {}
    void OnRemoveFromMediaStack(const UUID&, const UUID&) override {}
    void OnReorderMediaStack(const UUID&, const std::vector<UUID>&) override {}
    void OnSetMediaStackFocusElement(const UUID&, const UUID&) override {}

    // PresenceManager::INotify: joins, leaves and the own user's posts.
    void OnUserConnect(const UserInfoStruct& user) override;
    void OnUserDisconnect(const UUID& userId) override;
    void OnUserHasPosts(const UUID& userId) override;
    void OnUserHasNoPosts(const UUID& userId) override;
    void OnUserTypeChange(const UUID&, int32_t, const UUID&) override {}
    void OnUserDisplayNameChange(const UUID&, std::string) override {}
    void OnUserConnectApprovalRequest(const UserInfoStruct&) override {}
    void OnUserConnectApprovalRequestDenied(const UUID&, const UUID&) override {}
    void OnUserConnectApprovalRequestCancelled(const UUID&) override {}
    void OnAuthenticationModeChange(int32_t) override {}
    void OnRemoteViewEnabledChange(bool) override {}
    void OnUserAudioActiveChanged(const UUID&, bool) override {}

    // Publisher::INotify: covered windows.
    void OnMediaElementApprovalRequest(const UUID&, const ApprovalRequestStruct&) override {}
    void OnMediaElementApprovalRequestCancelled(const UUID&) override {}
    void OnMediaElementApprovalRequestResult(const UUID&, bool, const std::string&) override {}
    void OnSupportedPostTypesChange(const std::set<int32_t>&, const std::string&, const std::string&,
                                    const std::string&) override
    {
    }
    void OnPublishFailed(const UUID&, const std::string&, int32_t) override {}
    void OnPlaybackError(const UUID&, int32_t) override {}
    void OnWindowObstructed(tavrelo::WindowHandle window) override;

private:
    TrayNotificationQueue& m_queue;
    std::function<void(int)> m_setTrayIcon;
};
