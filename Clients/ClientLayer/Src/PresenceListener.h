#pragma once

#include "IConnection.h"
#include "IDataStream.h"
#include "IMediaManager.h"
#include "IRefCountImpl.h"
#include "PresenceManager.h"

#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

// The presence thread's items. 0 to 10 are the presence manager's own
// calls, 12 to 23 the events its listener posts.
enum PresenceOpcode : uint16_t {
    PRESENCE_ADD_NOTIFY = 0,
    PRESENCE_REMOVE_NOTIFY = 1,
    PRESENCE_GET_MY_USER_ID = 2,
    PRESENCE_GET_CONNECTED_USERS = 3,
    PRESENCE_GET_USER_MEDIA = 4,
    PRESENCE_GET_MY_MEDIA = 5,
    PRESENCE_APPROVE_USER = 7,
    PRESENCE_DENY_USER = 8,
    PRESENCE_PROMOTE_USER = 9,
    PRESENCE_BOOT_USER = 10,
    PRESENCE_USER_CONNECT = 12,
    PRESENCE_USER_DISCONNECT = 13,
    PRESENCE_USER_TYPE_CHANGE = 14,
    PRESENCE_APPROVAL_REQUEST = 15,
    PRESENCE_APPROVAL_DENIED = 16,
    PRESENCE_APPROVAL_CANCELLED = 17,
    PRESENCE_AUTHENTICATION_MODE = 18,
    PRESENCE_ELEMENT_CREATED = 19,
    PRESENCE_ELEMENT_DESTROYED = 20,
    PRESENCE_REMOTE_VIEW_ENABLED = 21,
    PRESENCE_USER_DISPLAY_NAME = 22,
    PRESENCE_USER_AUDIO_ACTIVE = 23,
};

// Registered with the SDK listener for the connection's and the media
// manager's notifications; posts the ones the presence manager keeps or
// passes on to its thread and returns at once. Its presence manager owns it
// and releases it before its queue goes.
class PresenceManager::PresenceListener : public IConnection::INotify,
                                          public IMediaManager::INotify,
                                          public virtual IRefCountImpl {
public:
    explicit PresenceListener(PresenceManager* owner) : m_owner(owner) {}

    // Registers for the connection's, then the media manager's events; the
    // first failure is returned (a registration that succeeded stays).
    RESULT Initialize();

    // IConnection::INotify
    void OnConnectionLost() override {}
    void OnConnectionClosedByUser(const std::string& text) override { (void)text; }
    void OnSessionKeyChange(bool changed) override { (void)changed; }
    void OnUserConnect(const IConnection::UserInfoStruct& user) override;
    void OnUserDisconnect(const UUID& userId) override;
    void OnRemoteViewEnabledChange(bool enabled) override;
    void OnAuthenticationModeChange(uint32_t mode) override;
    void OnUserTypeChange(const UUID& userId, const uint32_t& newType, const UUID& secondId) override;
    void OnUserDisplayNameChange(const UUID& userId, const std::string& name) override;
    void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& user) override;
    void OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId) override;
    void OnUserConnectApprovalRequestCancelled(const UUID& userId) override;
    void OnUserAudioActiveChanged(const UUID& userId, bool active) override;

    // IMediaManager::INotify: only the elements' coming and going; the
    // other notifications keep the interface's empty defaults.
    void OnMediaElementCreated(const UUID& elementId, const UUID& userId, const UUID& mediaType,
                               bool onScreen) override;
    void OnMediaElementDestroyed(const UUID& elementId, const UUID& userId) override;
    void OnMediaStackCreated(const UUID&, const UUID&, bool) override {}
    void OnMediaStackDestroyed(const UUID&, const UUID&, bool) override {}
    void OnAddToMediaStack(const UUID&, const UUID&, const std::vector<UUID>&, const UUID&) override {}
    void OnReorderMediaStack(const UUID&, const UUID&, const std::vector<UUID>&, const UUID&) override {}
    void OnRemoveFromMediaStack(const UUID&, const UUID&, const std::vector<UUID>&) override {}
    void OnSetMediaStackFocusElement(const UUID&, const UUID&, const UUID&) override {}

protected:
    // Returns once the SDK listener has let go of it: no callback after.
    ~PresenceListener() override;

private:
    // Posts one event whose arguments `write` puts into the call.
    template <class Write>
    void Post(uint16_t opcode, Write&& write);

    PresenceManager* const m_owner;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
