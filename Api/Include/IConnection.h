#pragma once

#include "DisplayInformation.h"
#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class IMediaManager;
class IMediaLayout;
class ICaptureSource;
class ICuration;
class IStatistics;

// The SDK's connection to one display server.
class IConnection : public virtual IRefCount {
public:
    // One user of the session, also a user waiting to be admitted.
    struct UserInfoStruct {
        std::string displayName;
        std::string secondName;
        UUID userId;
        int32_t userType = 0;          // 0 guest, 1 host, 2 display host
        uint32_t color = 0xFFFFFFFFu;  // RGBA, red in the most significant byte
    };

    struct AuthenticationInfoStruct {
        uint32_t authenticationMode = 0;  // 0 open, 1 screen key, 2 password, 3 moderated
        bool passwordRequired = false;
        bool extraFlag = false;
    };

    // The connection's listener. Every operation but OnConnectionLost runs on
    // the callbacks connection's notification thread with the connection lock
    // held; do not wait there for a thread that needs the connection.
    class INotify {
    public:
        virtual void OnConnectionLost() = 0;
        virtual void OnConnectionClosedByUser(const std::string& text) = 0;
        virtual void OnSessionKeyChange(bool changed) = 0;
        virtual void OnUserConnect(const UserInfoStruct& user) = 0;
        virtual void OnUserDisconnect(const UUID& userId) = 0;
        virtual void OnRemoteViewEnabledChange(bool enabled) { (void)enabled; }
        virtual void OnAuthenticationModeChange(uint32_t mode) { (void)mode; }
        virtual void OnUserTypeChange(const UUID& userId, const uint32_t& newType, const UUID& secondId) = 0;
        virtual void OnUserDisplayNameChange(const UUID& userId, const std::string& name) = 0;
        virtual void OnUserConnectApprovalRequest(const UserInfoStruct& user) = 0;
        virtual void OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId) = 0;
        virtual void OnUserConnectApprovalRequestCancelled(const UUID& userId) = 0;
        virtual void OnUserAudioActiveChanged(const UUID& userId, bool active)
        {
            (void)userId;
            (void)active;
        }

    protected:
        virtual ~INotify() = default;
    };

    virtual RESULT Initialize(uint32_t timeoutMs) = 0;
    // Ends an Initialize under way on another thread at once: it fails with
    // RESULT_NOT_CONNECTED, as does any later one. Nothing changes on a
    // connection that is initialised already.
    virtual void AbortInitialize() = 0;
    virtual RESULT AddNotify(INotify* notify) = 0;
    virtual RESULT RemoveNotify(INotify* notify) = 0;
    virtual RESULT GetAuthenticationRequirements(AuthenticationInfoStruct* info) = 0;
    virtual RESULT Authenticate(std::string userName, std::string secret, std::string role) = 0;
    virtual RESULT DisconnectUser(const UUID& userId) = 0;
    virtual RESULT UpdateUserDisplayName(std::string name) = 0;
    virtual RESULT SetUserType(const UUID& userId, uint32_t userType) = 0;
    virtual RESULT SetUserConnectionApprovalResponse(const UUID& userId, bool approve) = 0;
    virtual RESULT GetMediaManager(IMediaManager** out) = 0;
    virtual RESULT GetConnectedUsers(std::vector<UserInfoStruct>* users) = 0;
    virtual RESULT GetMediaLayout(IMediaLayout** out) = 0;
    virtual RESULT GetCaptureSources(ICaptureSource** out) = 0;
    virtual RESULT GetCurator(ICuration** out) = 0;
    virtual RESULT GetStatistics(IStatistics** out) = 0;
    virtual RESULT GetDisplayInformation(DisplayInformation* info) = 0;
    // Nil before authentication.
    virtual const UUID* GetUserId() = 0;
};

// The display's default port when 0 is given.
constexpr uint16_t DEFAULT_DISPLAY_PORT = 53100;

// The connection interface: every remote call of the connection and the
// object id of its callback receiver.
extern const UUID IID_CONNECTION;
// The audio-sample interface, called by the system-audio delivery.
extern const UUID IID_AUDIO_SAMPLE;

namespace Connection {

// Only create the object (no traffic); count 1 for the caller. A display
// picked from a list is dialled at whatever address its latest datagram gave:
// with `expectedDisplayId` (its record's id, not nil), Initialize refuses a
// display that reports another id, and checks its certificate against that
// id's pin, before anything of the log-on is sent.
RESULT CreateInstance(const std::string& hostName, uint16_t port, bool remember, IConnection** out, bool connectionTest,
                      std::string reserved, const UUID& expectedDisplayId = UUID());
RESULT CreateInstance(uint32_t ipv4, uint16_t port, IConnection** out, bool connectionTest, const std::string& reserved,
                      bool remember, const UUID& expectedDisplayId = UUID());

// What stops a connection attempt before the log-on that the user is told
// of in words of its own, not as a fault of the network: the recent
// displays, which vouch for every display's certificate, cannot be used here
// (RecentDisplays::StoreUnusable); the display's certificate is not the one
// first seen; too few files may be opened for a session. The one list of
// them: Initialize passes these on from its certificate check as they are,
// the connecting screen names them when an attempt fails before the log-on,
// and the client layer has a text for each. (The display's refusals of the
// log-on have texts of their own as well.)
bool HasItsOwnMessage(RESULT result);

// The process-wide list of recently used displays.
RESULT InitializeMostRecentlyUsedList(std::string directoryServiceHost, std::string secondText);
RESULT FinalizeMostRecentlyUsedList();
RESULT ClearMostRecentlyUsedList();
RESULT GetMostRecentlyUsedList(std::vector<DisplayInformation>* list);
RESULT SetMruFilterTags(const std::vector<std::string>& tags);

}  // namespace Connection

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
