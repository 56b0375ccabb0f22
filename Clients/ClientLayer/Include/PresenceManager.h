#pragma once

#include "ComponentThread.h"
#include "IConnection.h"
#include "IMediaManager.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class SDKListener;

// The session's users as the display reported their joins, and the ids of
// what each user has posted; connection requests, type, name and audio
// changes, the authentication mode and the remote-view setting pass through
// to the observers. Carries the moderator's commands on users.
//
// Every call and every event runs on the presence thread, which alone
// touches the model and calls the observers.
class PresenceManager : public ComponentThread, public virtual IRefCountImpl {
public:
    // Called on the presence thread. An observer must not make a waiting
    // call of the presence manager from here (it would wait for itself);
    // posting calls are fine.
    class INotify {
    public:
        virtual void OnUserConnect(const IConnection::UserInfoStruct& user) = 0;
        virtual void OnUserDisconnect(const UUID& userId) = 0;
        virtual void OnUserHasPosts(const UUID& userId) = 0;
        virtual void OnUserHasNoPosts(const UUID& userId) = 0;
        virtual void OnUserTypeChange(const UUID& userId, int32_t type, const UUID& secondId) = 0;
        virtual void OnUserDisplayNameChange(const UUID& userId, std::string name) = 0;
        virtual void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& user) = 0;
        virtual void OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId) = 0;
        virtual void OnUserConnectApprovalRequestCancelled(const UUID& userId) = 0;
        virtual void OnAuthenticationModeChange(int32_t mode) = 0;
        virtual void OnRemoteViewEnabledChange(bool enabled) = 0;
        virtual void OnUserAudioActiveChanged(const UUID& userId, bool active) = 0;

    protected:
        virtual ~INotify() = default;
    };

    // The half that the SDK listener calls; it posts each event here.
    class PresenceListener;

    // RESULT_ALREADY_INITIALIZED when *out holds a presence manager,
    // RESULT_INVALID_ARG for a null connection or media manager. The new
    // object holds a reference to the listener, the connection and the
    // media manager; the two texts are kept, never read.
    static RESULT CreateInstance(SDKListener* sdkListener, IConnection* connection, IMediaManager* mediaManager,
                                 const std::string& ownUserText, const std::string& displayName,
                                 RefHolder<PresenceManager>* out);

    // Registers with the SDK listener (before it starts listening) and
    // starts the presence thread. Once only.
    RESULT Initialize();

    // All return RESULT_NOT_INITIALIZED before Initialize.
    //
    // Posted; 0 at once. Adding replays the users, then who has posts, to
    // that observer alone, also when it is registered already. Removing
    // takes effect once what was posted before has run: the observer must
    // stay valid until then or until the presence manager is gone.
    RESULT AddNotify(INotify* notify);
    RESULT RemoveNotify(INotify* notify);
    // Posted; failures are logged; the display reports what changed.
    RESULT PromoteUserToModerator(const UUID& userId);
    RESULT BootUser(const UUID& userId);
    RESULT ApproveUserConnectionRequest(const UUID& userId);
    RESULT DenyUserConnectionRequest(const UUID& userId);

    // Waiting; RESULT_WAIT_FAILED when the wait fails. Lists are appended
    // to, and untouched after a failure.
    RESULT GetMyUserId(UUID* userId);
    // withPostsOnly: the users with at least one element (userId unused);
    // otherwise the records of userId, every record for nil. Join order, a
    // user as often as the display reported the join.
    RESULT GetConnectedUsers(std::vector<IConnection::UserInfoStruct>* users, bool withPostsOnly, UUID userId);
    // RESULT_INVALID_ARG for a user without elements.
    RESULT GetUserMedia(const std::vector<UUID>& userIds, std::vector<UUID>* elementIds);
    RESULT GetMyMedia(std::vector<UUID>* elementIds);

protected:
    // Never on the SDK listener's thread: it waits for that thread.
    ~PresenceManager() override;

    RESULT HandleCall(uint16_t opcode, IDataStream* request, IDataStream* reply) override;

private:
    PresenceManager(SDKListener* sdkListener, IConnection* connection, IMediaManager* mediaManager,
                    const std::string& ownUserText, const std::string& displayName);

    // Posts a call that carries one user id.
    RESULT PostUser(uint16_t opcode, const UUID& userId);
    RESULT SendMediaQuery(uint16_t opcode, const std::vector<UUID>* userIds, std::vector<UUID>* elementIds);

    // The presence thread's side.
    void AddObserver(INotify* notify);
    void SelectUsers(IDataStream* request, IDataStream* reply) const;
    void CollectMedia(const std::vector<UUID>& userIds, IDataStream* reply) const;
    RESULT HandleEvent(uint16_t opcode, IDataStream* request);
    template <class Call>
    void Notify(Call&& call) const
    {
        for (INotify* observer : m_observers) {
            call(observer);
        }
    }

    RefHolder<SDKListener> m_sdkListener;
    RefHolder<IConnection> m_connection;
    RefHolder<IMediaManager> m_mediaManager;
    RefHolder<PresenceListener> m_listener;
    const std::string m_ownUserText;
    const std::string m_displayName;
    std::atomic<bool> m_initialized{false};
    // Set first thing by the destructor; the presence thread then does nothing.
    std::atomic<bool> m_stopping{false};
    // The presence thread's alone.
    std::set<INotify*> m_observers;
    std::vector<IConnection::UserInfoStruct> m_users;
    // Each user's elements, each once; a user without any has no entry.
    std::map<UUID, std::vector<UUID>> m_media;
    size_t m_postCount = 0;  // the ids in m_media
    bool m_postRefusalLogged = false;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
