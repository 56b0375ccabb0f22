/*
 * Turns the SDK's connection and media callbacks into items on the presence manager's queue, so
 * that its model changes on its own thread. Each callback here picks an opcode and serialises its
 * arguments through Post; PresenceManager::HandleEvent reads them back in the same order, so both
 * sides must change together. The destructor undoes both registrations through the owner's SDK
 * listener, so the owner must still hold that listener then.
 */
#include "PresenceListener.h"

#include "ComponentStreams.h"
#include "FunctionGuard.h"
#include "SDKListener.h"

namespace tavrelo {
namespace vantorra {
namespace client {

RESULT PresenceManager::PresenceListener::Initialize()
{
    // The object is two different INotify interfaces at once; the cast chooses which of them is
    // registered.
    FUNCTION_GUARD_BEGIN
    const RESULT r = m_owner->m_sdkListener->AddNotify(static_cast<IConnection::INotify*>(this));
    if (Failed(r)) {
        return r;
    }
    return m_owner->m_sdkListener->AddNotify(static_cast<IMediaManager::INotify*>(this));
    FUNCTION_GUARD_END
}

// Takes the registrations back in the reverse of the order Initialize made them.
PresenceManager::PresenceListener::~PresenceListener()
{
    m_owner->m_sdkListener->RemoveNotify(static_cast<IMediaManager::INotify*>(this));
    m_owner->m_sdkListener->RemoveNotify(static_cast<IConnection::INotify*>(this));
}

// Runs `write` before it returns, so the lambdas may capture the SDK's arguments by reference:
// nothing refers to them once the callback is over.
template <class Write>
void PresenceManager::PresenceListener::Post(uint16_t opcode, Write&& write)
{
    FUNCTION_GUARD_BEGIN
    ComponentCall call(*m_owner, opcode);
    // Without a request stream the event is dropped, and as the callbacks return void the SDK does
    // not learn of it.
    if (call.Request() != nullptr) {
        write(call.Request());
        call.Post();
    }
    FUNCTION_GUARD_END
}

void PresenceManager::PresenceListener::OnUserConnect(const IConnection::UserInfoStruct& user)
{
    Post(PRESENCE_USER_CONNECT, [&](IDataStream* s) { WriteUser(s, user); });
}

void PresenceManager::PresenceListener::OnUserDisconnect(const UUID& userId)
{
    Post(PRESENCE_USER_DISCONNECT, [&](IDataStream* s) { userId.Serialize(s); });
}

void PresenceManager::PresenceListener::OnRemoteViewEnabledChange(bool enabled)
{
    Post(PRESENCE_REMOTE_VIEW_ENABLED, [&](IDataStream* s) { s->WriteBool(enabled); });
}

void PresenceManager::PresenceListener::OnAuthenticationModeChange(uint32_t mode)
{
    Post(PRESENCE_AUTHENTICATION_MODE, [&](IDataStream* s) { s->WriteUint32(mode); });
}

void PresenceManager::PresenceListener::OnUserTypeChange(const UUID& userId, const uint32_t& newType,
                                                         const UUID& secondId)
{
    // HandleEvent expects exactly this order: the user, the type, then the second id.
    Post(PRESENCE_USER_TYPE_CHANGE, [&](IDataStream* s) {
        userId.Serialize(s);
        s->WriteUint32(newType);
        secondId.Serialize(s);
    });
}

void PresenceManager::PresenceListener::OnUserDisplayNameChange(const UUID& userId, const std::string& name)
{
    Post(PRESENCE_USER_DISPLAY_NAME, [&](IDataStream* s) {
        userId.Serialize(s);
        s->WriteString(name);
    });
}

void PresenceManager::PresenceListener::OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& user)
{
    Post(PRESENCE_APPROVAL_REQUEST, [&](IDataStream* s) { WriteUser(s, user); });
}

void PresenceManager::PresenceListener::OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId)
{
    Post(PRESENCE_APPROVAL_DENIED, [&](IDataStream* s) {
        userId.Serialize(s);
        secondId.Serialize(s);
    });
}

void PresenceManager::PresenceListener::OnUserConnectApprovalRequestCancelled(const UUID& userId)
{
    Post(PRESENCE_APPROVAL_CANCELLED, [&](IDataStream* s) { userId.Serialize(s); });
}

void PresenceManager::PresenceListener::OnUserAudioActiveChanged(const UUID& userId, bool active)
{
    Post(PRESENCE_USER_AUDIO_ACTIVE, [&](IDataStream* s) {
        userId.Serialize(s);
        s->WriteBool(active);
    });
}

void PresenceManager::PresenceListener::OnMediaElementCreated(const UUID& elementId, const UUID& userId,
                                                              const UUID& mediaType, bool onScreen)
{
    // HandleEvent reads the first two ids only; the media type and the flag come last, so leaving
    // them unread disturbs nothing.
    Post(PRESENCE_ELEMENT_CREATED, [&](IDataStream* s) {
        elementId.Serialize(s);
        userId.Serialize(s);
        mediaType.Serialize(s);
        s->WriteBool(onScreen);
    });
}

void PresenceManager::PresenceListener::OnMediaElementDestroyed(const UUID& elementId, const UUID& userId)
{
    Post(PRESENCE_ELEMENT_DESTROYED, [&](IDataStream* s) {
        elementId.Serialize(s);
        userId.Serialize(s);
    });
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
