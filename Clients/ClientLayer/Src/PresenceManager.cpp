/*
 * Keeps a model of who is connected and which media elements each user has, and tells observers
 * when it changes. Public calls and the listener's events both become queue items that HandleCall
 * works off on the presence thread, handing what is not a call to HandleEvent, so m_users, m_media
 * and m_observers are touched on that thread alone. Queries use Send and read a reply; commands
 * and observer changes use Post, and their RESULT_OK does not speak for the outcome. Until
 * Initialize has succeeded the other calls return RESULT_NOT_INITIALIZED.
 */
#include "PresenceManager.h"

#include "ComponentStreams.h"
#include "FunctionGuard.h"
#include "LogRecord.h"
#include "MediaController.h"
#include "ModelLimit.h"
#include "PresenceListener.h"
#include "SDKListener.h"

#include <algorithm>
#include <cassert>

namespace tavrelo {
namespace vantorra {
namespace client {

// ---------------------------------------------------------------------------
// Life

RESULT PresenceManager::CreateInstance(SDKListener* sdkListener, IConnection* connection, IMediaManager* mediaManager,
                                       const std::string& ownUserText, const std::string& displayName,
                                       RefHolder<PresenceManager>* out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // A holder that is already filled is refused, so a second creation cannot replace a live
    // instance.
    if (*out) {
        return RESULT_ALREADY_INITIALIZED;
    }
    // The SDK listener is not checked here: a null one is stored and makes Initialize return
    // RESULT_INVALID_ARG.
    if (connection == nullptr || mediaManager == nullptr) {
        return RESULT_INVALID_ARG;
    }
    out->Attach(new PresenceManager(sdkListener, connection, mediaManager, ownUserText, displayName));
    return RESULT_OK;
    FUNCTION_GUARD_END
}

PresenceManager::PresenceManager(SDKListener* sdkListener, IConnection* connection, IMediaManager* mediaManager,
                                 const std::string& ownUserText, const std::string& displayName)
    : m_ownUserText(ownUserText), m_displayName(displayName)
{
    m_sdkListener = sdkListener;
    // Counted: the commands run on the presence thread, which may still
    // be working while the client layer lets go of the connection.
    m_connection = connection;
    m_mediaManager = mediaManager;
}

PresenceManager::~PresenceManager()
{
    // The pass under way would otherwise work off everything the listener
    // still posts until it is gone: from here, nothing reaches an observer.
    m_stopping.store(true);
    // The thread ends first because HandleCall works on this object's members. The listener goes
    // after it and may still post in between; those items are no longer wanted.
    StopComponentThread();
    if (m_listener) {
        // Its removal waits for the SDK listener's thread.
        if (m_sdkListener->OnComponentThread()) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Presence manager released on the SDK listener's thread");
            assert(false);
        }
        m_listener.Reset();
    }
}

// m_initialized is raised only after both registrations succeeded. After a failed one m_listener
// stays set, so a second try returns RESULT_ALREADY_INITIALIZED while the other calls keep
// returning RESULT_NOT_INITIALIZED.
RESULT PresenceManager::Initialize()
{
    FUNCTION_GUARD_BEGIN
    if (m_initialized.load() || m_listener) {
        return RESULT_ALREADY_INITIALIZED;
    }
    if (!m_sdkListener) {
        return RESULT_INVALID_ARG;
    }
    m_listener.Attach(new PresenceListener(this));
    const RESULT r = m_listener->Initialize();
    if (Failed(r)) {
        return r;
    }
    m_initialized.store(true);
    StartComponentThread();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Calls

RESULT PresenceManager::AddNotify(INotify* notify)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    // The presence thread adds the observer and replays the present state to it, so its first
    // callbacks come on that thread, perhaps before this call has returned.
    ComponentCall call(*this, PRESENCE_ADD_NOTIFY);
    call.WritePointer(notify);
    call.Post();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Only queues the removal. Events handled before this item still reach the observer, so it must
// stay alive until the presence thread has taken the item, not just until this call returns.
RESULT PresenceManager::RemoveNotify(INotify* notify)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    ComponentCall call(*this, PRESENCE_REMOVE_NOTIFY);
    call.WritePointer(notify);
    call.Post();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Shared by the four commands that carry nothing but a user id. What the connection answers is
// known only later, on the presence thread, where HandleCall logs a failure.
RESULT PresenceManager::PostUser(uint16_t opcode, const UUID& userId)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    ComponentCall call(*this, opcode);
    userId.Serialize(call.Request());
    call.Post();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT PresenceManager::PromoteUserToModerator(const UUID& userId)
{
    return PostUser(PRESENCE_PROMOTE_USER, userId);
}

RESULT PresenceManager::BootUser(const UUID& userId)
{
    return PostUser(PRESENCE_BOOT_USER, userId);
}

RESULT PresenceManager::ApproveUserConnectionRequest(const UUID& userId)
{
    return PostUser(PRESENCE_APPROVE_USER, userId);
}

RESULT PresenceManager::DenyUserConnectionRequest(const UUID& userId)
{
    return PostUser(PRESENCE_DENY_USER, userId);
}

RESULT PresenceManager::GetMyUserId(UUID* userId)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (userId == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    ComponentCall call(*this, PRESENCE_GET_MY_USER_ID);
    const RESULT r = call.Send();
    if (Failed(r)) {
        return r;
    }
    // Nothing answered: the presence manager is going.
    UUID id;
    if (Failed(ReadUuid(call.Reply(), id))) {
        return RESULT_WAIT_FAILED;
    }
    *userId = id;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Appends to what the vector already holds; a caller that wants only this answer passes an empty
// one.
RESULT PresenceManager::GetConnectedUsers(std::vector<IConnection::UserInfoStruct>* users, bool withPostsOnly,
                                          UUID userId)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (users == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    ComponentCall call(*this, PRESENCE_GET_CONNECTED_USERS);
    call.Request()->WriteBool(withPostsOnly);
    userId.Serialize(call.Request());
    const RESULT r = call.Send();
    if (Failed(r)) {
        return r;
    }
    // SelectUsers writes the count ahead of the users. A reply left empty, as HandleCall leaves it
    // while stopping, fails this first read.
    uint32_t count = 0;
    if (Failed(call.Reply()->ReadUint32(count))) {
        return RESULT_WAIT_FAILED;
    }
    IConnection::UserInfoStruct user;
    for (uint32_t i = 0; i < count && ReadUser(call.Reply(), user); ++i) {
        users->push_back(user);
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Serves both media queries. The ids are appended to elementIds, which stays as it was on any
// failure.
RESULT PresenceManager::SendMediaQuery(uint16_t opcode, const std::vector<UUID>* userIds, std::vector<UUID>* elementIds)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (elementIds == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    ComponentCall call(*this, opcode);
    if (userIds != nullptr) {
        WriteIds(call.Request(), *userIds);
    }
    RESULT r = call.Send();
    // Two results share r: first whether the call went through, then the one CollectMedia wrote at
    // the head of the reply. For a user without posts Send succeeds and r then becomes
    // RESULT_INVALID_ARG.
    if (Succeeded(r) && Failed(call.Reply()->ReadInt32(r))) {
        r = RESULT_WAIT_FAILED;
    }
    if (Failed(r)) {
        return r;
    }
    const std::vector<UUID> ids = ReadIds(call.Reply());
    elementIds->insert(elementIds->end(), ids.begin(), ids.end());
    return r;
    FUNCTION_GUARD_END
}

RESULT PresenceManager::GetUserMedia(const std::vector<UUID>& userIds, std::vector<UUID>* elementIds)
{
    return SendMediaQuery(PRESENCE_GET_USER_MEDIA, &userIds, elementIds);
}

// Sends no ids: the presence thread asks the connection for the own one.
RESULT PresenceManager::GetMyMedia(std::vector<UUID>* elementIds)
{
    return SendMediaQuery(PRESENCE_GET_MY_MEDIA, nullptr, elementIds);
}

// ---------------------------------------------------------------------------
// The presence thread

void PresenceManager::AddObserver(INotify* notify)
{
    if (notify == nullptr) {
        return;
    }
    // Replayed to this observer alone, also when it was there already.
    m_observers.insert(notify);
    for (const IConnection::UserInfoStruct& user : m_users) {
        notify->OnUserConnect(user);
    }
    // Users are replayed before posts, so an observer knows the connected users when it hears who
    // has posts. An id here may belong to nobody in m_users, because posts outlast their user's
    // disconnect.
    for (const auto& entry : m_media) {
        if (!entry.second.empty()) {
            notify->OnUserHasPosts(entry.first);
        }
    }
}

void PresenceManager::SelectUsers(IDataStream* request, IDataStream* reply) const
{
    bool withPostsOnly = false;
    request->ReadBool(withPostsOnly);
    const UUID userId = ReadId(request);
    // The count must be written ahead of the users, hence the selection first. The pointers into
    // m_users hold because nothing changes the list before this method returns.
    std::vector<const IConnection::UserInfoStruct*> selected;
    for (const IConnection::UserInfoStruct& user : m_users) {
        bool take = false;
        // The two filters do not combine: with withPostsOnly set the id is ignored. Otherwise a
        // nil id takes everyone, and any other id takes each entry of that user, two if the user's
        // join was reported twice.
        if (withPostsOnly) {
            auto posts = m_media.find(user.userId);
            take = posts != m_media.end() && !posts->second.empty();
        } else {
            take = userId.IsNil() || user.userId == userId;
        }
        if (take) {
            selected.push_back(&user);
        }
    }
    reply->WriteUint32(static_cast<uint32_t>(selected.size()));
    for (const IConnection::UserInfoStruct* user : selected) {
        WriteUser(reply, *user);
    }
}

// All or nothing: asked for a user with two posts and another with none, it answers
// RESULT_INVALID_ARG and gives none of the ids. An entry in m_media exists only while its user has
// a post, so an unknown user and one without posts look alike here.
void PresenceManager::CollectMedia(const std::vector<UUID>& userIds, IDataStream* reply) const
{
    std::vector<UUID> collected;
    for (const UUID& userId : userIds) {
        auto posts = m_media.find(userId);
        if (posts == m_media.end()) {
            reply->WriteInt32(RESULT_INVALID_ARG);
            return;
        }
        collected.insert(collected.end(), posts->second.begin(), posts->second.end());
    }
    reply->WriteInt32(RESULT_OK);
    WriteIds(reply, collected);
}

RESULT PresenceManager::HandleCall(uint16_t opcode, IDataStream* request, IDataStream* reply)
{
    FUNCTION_GUARD_BEGIN
    if (m_stopping.load()) {
        // The reply stays empty, so a query fails its first read and returns RESULT_WAIT_FAILED;
        // commands and events are dropped.
        return RESULT_OK;
    }
    switch (opcode) {
    case PRESENCE_ADD_NOTIFY:
        AddObserver(ReadPointer<INotify>(request));
        return RESULT_OK;
    case PRESENCE_REMOVE_NOTIFY:
        m_observers.erase(ReadPointer<INotify>(request));
        return RESULT_OK;
    // If the connection has no id to give, a nil one is written and GetMyUserId succeeds with it.
    case PRESENCE_GET_MY_USER_ID: {
        const UUID* own = m_connection->GetUserId();
        (own != nullptr ? *own : UUID()).Serialize(reply);
        return RESULT_OK;
    }
    case PRESENCE_GET_CONNECTED_USERS:
        SelectUsers(request, reply);
        return RESULT_OK;
    case PRESENCE_GET_USER_MEDIA:
        CollectMedia(ReadIds(request), reply);
        return RESULT_OK;
    // The own id is looked up like any other, so having no posts gives RESULT_INVALID_ARG, not an
    // empty list.
    case PRESENCE_GET_MY_MEDIA: {
        const UUID* own = m_connection->GetUserId();
        CollectMedia({own != nullptr ? *own : UUID()}, reply);
        return RESULT_OK;
    }
    // Both answers go through one connection call; the opcode sets its flag, true to approve and
    // false to deny.
    case PRESENCE_APPROVE_USER:
    case PRESENCE_DENY_USER: {
        const UUID userId = ReadId(request);
        const RESULT r = m_connection->SetUserConnectionApprovalResponse(userId, opcode == PRESENCE_APPROVE_USER);
        // The caller got its RESULT_OK from PostUser when the command was queued, so the failure
        // is logged here with the user it concerns.
        if (Failed(r)) {
            LOG_WRITE(LOG_LEVEL_WARNING, 0, "Unable to answer the request of user %s: 0x%x", userId.ToString().c_str(),
                      static_cast<unsigned>(r));
        }
        return r;
    }
    case PRESENCE_PROMOTE_USER: {
        const UUID userId = ReadId(request);
        const RESULT r = m_connection->SetUserType(userId, 1);
        if (Failed(r)) {
            LOG_WRITE(LOG_LEVEL_WARNING, 0, "Unable to promote user %s: 0x%x", userId.ToString().c_str(),
                      static_cast<unsigned>(r));
        }
        return r;
    }
    case PRESENCE_BOOT_USER: {
        const UUID userId = ReadId(request);
        const RESULT r = m_connection->DisconnectUser(userId);
        if (Failed(r)) {
            LOG_WRITE(LOG_LEVEL_WARNING, 0, "Unable to disconnect user %s: 0x%x", userId.ToString().c_str(),
                      static_cast<unsigned>(r));
        }
        return r;
    }
    // What remains are the listener's events, which write no reply; HandleEvent ignores an opcode
    // it does not know and returns RESULT_OK.
    default:
        return HandleEvent(opcode, request);
    }
    FUNCTION_GUARD_END
}

// Where an event changes the model, the change comes before Notify, so observers are told of a
// state that already holds. The arguments must be read in the order PresenceListener wrote them.
RESULT PresenceManager::HandleEvent(uint16_t opcode, IDataStream* request)
{
    switch (opcode) {
    case PRESENCE_USER_CONNECT: {
        IConnection::UserInfoStruct user;
        ReadUser(request, user);
        // Every reported join stands, the same user's too.
        m_users.push_back(user);
        Notify([&](INotify* o) { o->OnUserConnect(user); });
        break;
    }
    case PRESENCE_USER_DISCONNECT: {
        const UUID userId = ReadId(request);
        // Takes out one entry for each disconnect: a user whose join was reported twice is still
        // listed once after the first. A user who is not listed is not announced as gone. The loop
        // must end after the erase, which invalidates the iterator.
        for (auto it = m_users.begin(); it != m_users.end(); ++it) {
            if (it->userId == userId) {
                m_users.erase(it);
                // The user's posts are counted until the display destroys them.
                Notify([&](INotify* o) { o->OnUserDisconnect(userId); });
                break;
            }
        }
        break;
    }
    case PRESENCE_USER_TYPE_CHANGE: {
        const UUID userId = ReadId(request);
        uint32_t type = 0;
        request->ReadUint32(type);
        const UUID secondId = ReadId(request);
        Notify([&](INotify* o) { o->OnUserTypeChange(userId, static_cast<int32_t>(type), secondId); });
        break;
    }
    case PRESENCE_APPROVAL_REQUEST: {
        IConnection::UserInfoStruct user;
        ReadUser(request, user);
        Notify([&](INotify* o) { o->OnUserConnectApprovalRequest(user); });
        break;
    }
    case PRESENCE_APPROVAL_DENIED: {
        const UUID userId = ReadId(request);
        const UUID secondId = ReadId(request);
        Notify([&](INotify* o) { o->OnUserConnectApprovalRequestDenied(userId, secondId); });
        break;
    }
    case PRESENCE_APPROVAL_CANCELLED: {
        const UUID userId = ReadId(request);
        Notify([&](INotify* o) { o->OnUserConnectApprovalRequestCancelled(userId); });
        break;
    }
    case PRESENCE_AUTHENTICATION_MODE: {
        uint32_t mode = 0;
        request->ReadUint32(mode);
        Notify([&](INotify* o) { o->OnAuthenticationModeChange(static_cast<int32_t>(mode)); });
        break;
    }
    case PRESENCE_ELEMENT_CREATED: {
        const UUID elementId = ReadId(request);
        const UUID userId = ReadId(request);
        // The display decides how often it reports an element; the model
        // holds each once, and no more of them than the media controller.
        auto listed = m_media.find(userId);
        if (listed != m_media.end() &&
            std::find(listed->second.begin(), listed->second.end(), elementId) != listed->second.end()) {
            break;
        }
        // The limit is on the elements of all users together. It is checked before m_media[userId]
        // can create an entry, because an empty entry left by a refusal would make CollectMedia
        // answer RESULT_OK for a user without posts.
        if (!RoomFor(m_postCount, MediaController::kMaxMediaItems, m_postRefusalLogged, "media elements")) {
            break;
        }
        std::vector<UUID>& posts = m_media[userId];
        posts.push_back(elementId);
        ++m_postCount;
        // Observers hear only of the step from none to one: a user's first element is announced,
        // the second and third are not.
        if (posts.size() == 1) {
            Notify([&](INotify* o) { o->OnUserHasPosts(userId); });
        }
        break;
    }
    case PRESENCE_ELEMENT_DESTROYED: {
        const UUID elementId = ReadId(request);
        const UUID userId = ReadId(request);
        auto listed = m_media.find(userId);
        // An element that was refused for lack of room is not listed, and its end must change
        // nothing: m_postCount goes down only for an element that is really taken out, so it stays
        // the sum of all the lists.
        if (listed == m_media.end()) {
            break;
        }
        std::vector<UUID>& posts = listed->second;
        auto it = std::find(posts.begin(), posts.end(), elementId);
        if (it == posts.end()) {
            break;
        }
        posts.erase(it);
        --m_postCount;
        if (posts.empty()) {
            // Dropping the empty list keeps the rule that an entry means posts, and lets the
            // user's next element count as the first again. The erase leaves `posts` and `listed`
            // dangling, so the callback uses the local userId.
            m_media.erase(listed);
            Notify([&](INotify* o) { o->OnUserHasNoPosts(userId); });
        }
        break;
    }
    case PRESENCE_REMOTE_VIEW_ENABLED: {
        bool enabled = false;
        request->ReadBool(enabled);
        Notify([&](INotify* o) { o->OnRemoteViewEnabledChange(enabled); });
        break;
    }
    case PRESENCE_USER_DISPLAY_NAME: {
        const UUID userId = ReadId(request);
        std::string name;
        request->ReadString(name);
        Notify([&](INotify* o) { o->OnUserDisplayNameChange(userId, name); });
        break;
    }
    case PRESENCE_USER_AUDIO_ACTIVE: {
        const UUID userId = ReadId(request);
        bool active = false;
        request->ReadBool(active);
        Notify([&](INotify* o) { o->OnUserAudioActiveChanged(userId, active); });
        break;
    }
    default:
        break;
    }
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
