// The server side of the connection interface: callback registration,
// version and capabilities, authentication and the user operations.

#include "SimInterfaces.h"

#include <cstring>
#include <set>

namespace tavrelo {
namespace sim {

namespace {

// The numbers are part of the wire format and must match what the client sends. 4 and 6 have no
// handler, so Handle answers them with RESULT_NOT_IMPLEMENTED.
constexpr uint16_t REGISTER_CALLBACKS = 0;
constexpr uint16_t UNREGISTER_CALLBACKS = 1;
constexpr uint16_t AUTHENTICATION_REQUIREMENTS = 2;
constexpr uint16_t AUTHENTICATE = 3;
constexpr uint16_t VERSION = 5;
constexpr uint16_t CONNECTED_USERS = 7;
constexpr uint16_t DISCONNECT_USER = 8;
constexpr uint16_t SET_USER_TYPE = 9;
constexpr uint16_t APPROVAL_RESPONSE = 10;
constexpr uint16_t UPDATE_DISPLAY_NAME = 11;

// Keeps no state of its own: sessions, the list of present users and the list of waiting guests
// all belong to the simulator and are used under its lock. Pushes and closes are queued there
// rather than sent from the handlers.
class SimConnectionInterface : public SimInterface {
public:
    explicit SimConnectionInterface(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_CONNECTION) {}

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
        switch (method) {
        case REGISTER_CALLBACKS:
            return RegisterCallbacks(connectionId, request);
        case UNREGISTER_CALLBACKS:
            return UnregisterCallbacks(connectionId, request);
        case AUTHENTICATION_REQUIREMENTS:
            return Requirements(reply);
        case AUTHENTICATE:
            return Authenticate(connectionId, request, reply);
        case VERSION:
            return Version(request, reply);
        case CONNECTED_USERS:
            return ConnectedUsers(connectionId, request, reply);
        case DISCONNECT_USER:
            return DisconnectUser(connectionId, request);
        case SET_USER_TYPE:
            return SetUserType(connectionId, request);
        case APPROVAL_RESPONSE:
            return ApprovalResponse(connectionId, request);
        case UPDATE_DISPLAY_NAME:
            return UpdateDisplayName(connectionId, request);
        default:
            return RESULT_NOT_IMPLEMENTED;
        }
    }

private:
    // Ties a callbacks connection to the session of the calling connection. Later pushes to this
    // client go to the id stored here, so a client that wants to hear of its own arrival registers
    // before it authenticates.
    RESULT RegisterCallbacks(const UUID& connectionId, IDataStream* request)
    {
        UUID callbacksId;
        UUID objectId;
        if (Failed(ReadUuid(request, callbacksId)) || Failed(ReadUuid(request, objectId))) {
            return RESULT_INVALID_ARG;
        }
        // Only a connection that really reached the callbacks port can be
        // called back; its accepted event may still be on its way.
        if (!m_sim.WaitForCallbacksConnection(callbacksId, 2000)) {
            return RESULT_INVALID_ARG;
        }
        // Taken only after the wait has ended, so that other calls can use the simulator in the
        // meantime.
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        m_sim.SessionFor(connectionId).callbacksConnectionId = callbacksId;
        return RESULT_OK;
    }

    RESULT UnregisterCallbacks(const UUID& connectionId, IDataStream* request)
    {
        UUID callbacksId;
        if (Failed(ReadUuid(request, callbacksId))) {
            return RESULT_INVALID_ARG;
        }
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        DisplaySimulator::Session* session = m_sim.FindSession(connectionId);
        // The id must be the one now registered, so a late request naming an older callbacks
        // connection does not drop a newer one. An unknown session or another id changes nothing
        // and still gets RESULT_OK.
        if (session != nullptr && session->callbacksConnectionId == callbacksId) {
            session->callbacksConnectionId = UUID();
        }
        return RESULT_OK;
    }

    RESULT Requirements(IDataStream* reply)
    {
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        const SimConfig& config = m_sim.ConfigLocked();
        reply->WriteUint32(config.authenticationMode);
        reply->WriteBool(config.passwordRequired);
        reply->WriteBool(config.extraFlag);
        return RESULT_OK;
    }

    // Writes the description field by field and stops after replyFields of them, which lets a test
    // play a display that sends a shorter reply. The fields are positional, so their order here is
    // the format; the complete reply needs replyFields to be at least 17.
    RESULT Version(IDataStream* request, IDataStream* reply)
    {
        uint8_t connectionTest = 0;
        // The result is not checked: a request without this byte is answered all the same.
        request->ReadUint8(connectionTest);
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        const SimDisplayDescription& d = m_sim.ConfigLocked().display;
        const int fields = d.replyFields;
        int field = 0;
        // Each call moves on to the next field and tells whether it is still within the limit.
        // With replyFields 3, the calls for fields 1 to 3 give true, so the protocol version, id
        // and name are written, and field 4 and those after it are left out.
        auto more = [&] { return ++field <= fields; };
        if (more())
            reply->WriteUint32(d.protocolVersion);
        if (more())
            d.id.Serialize(reply);
        if (more())
            reply->WriteString(d.name);
        if (more())
            reply->WriteString(d.hostName);
        if (more())
            reply->WriteUint32(d.reportedAddress);
        if (more())
            reply->WriteUint16(d.reportedPort);
        if (more())
            reply->WriteUint64(d.softwareVersion);
        if (more())
            reply->WriteBool(d.available);
        if (more())
            reply->WriteBool(d.secondFlag);
        if (more())
            reply->WriteBool(d.thirdFlag);
        if (more())
            reply->WriteUint64(d.capabilities);
        if (more())
            reply->WriteString(d.product);
        if (more())
            reply->WriteString(d.edition);
        // more() stands first so that this place is counted even when the product is empty and
        // nothing is written. With the operands swapped, the later fields would move up by one
        // against replyFields.
        if (more() && !d.product.empty())
            reply->WriteUint32(d.editionCount);
        if (more()) {
            // An override of zero or more is announced in place of the real count, while the tags
            // written below stay the same. With an override of 5 and two tags, the reply says 5
            // and carries two.
            reply->WriteUint32(d.tagCountOverride >= 0 ? static_cast<uint32_t>(d.tagCountOverride)
                                                       : static_cast<uint32_t>(d.tags.size()));
        }
        // The tags together count as one field, the sixteenth. With replyFields 15 the reply ends
        // after their count.
        if (more()) {
            for (const std::string& tag : d.tags) {
                reply->WriteString(tag);
            }
        }
        if (more())
            reply->WriteUint64(d.minimumClientVersion);
        return RESULT_OK;
    }

    // The client layer sends the role word first and the display name third.
    RESULT Authenticate(const UUID& connectionId, IDataStream* request, IDataStream* reply)
    {
        std::string role;
        uint32_t words[5] = {0, 0, 0, 0, 0};
        std::string displayName;
        RESULT r = request->ReadString(role);
        // The words are the digest of the key or password that the client offers. The results are
        // ORed together so that one test below covers all seven reads.
        for (uint32_t& word : words) {
            r |= request->ReadUint32(word);
        }
        r |= request->ReadString(displayName);
        if (Failed(r)) {
            return RESULT_INVALID_ARG;
        }
        // Optional last byte: it is read if present, and its absence is no error.
        uint8_t trailer = 0;
        request->ReadUint8(trailer);

        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        const SimConfig& config = m_sim.ConfigLocked();
        DisplaySimulator::Session& session = m_sim.SessionFor(connectionId);
        // The refusals come in a fixed order: already authenticated, locked, full, unknown role,
        // and only then the key or password. A client with a wrong password thus hears that the
        // display is full if both are true.
        if (session.authenticated) {
            return SIM_ALREADY_AUTHENTICATED;
        }
        if (config.locked) {
            return SIM_CONNECTIONS_AUTO_REJECTED;
        }
        // Zero means no limit. Only admitted users count, not waiting guests: with maxUsers 2, one
        // user present and three guests waiting, the next client still passes this check.
        if (config.maxUsers != 0 && m_sim.UsersLocked().size() >= config.maxUsers) {
            return SIM_MAX_CONNECTIONS_EXCEEDED;
        }
        bool moderator;
        if (role == "MODERATOR") {
            moderator = true;
        } else if (role == "GUEST") {
            moderator = false;
        } else {
            return RESULT_INVALID_ARG;
        }
        // Compares digests, not texts: the configured secret goes through SimDigest and must give
        // the same five words that the client sent.
        auto matches = [&](const std::string& secret) {
            uint32_t expected[5];
            SimDigest(secret, expected);
            return std::memcmp(expected, words, sizeof(expected)) == 0;
        };
        bool pending = false;
        // Mode 4 leaves the choice to the run-time mode.
        switch (config.authenticationMode == 4 ? config.runtimeAuthenticationMode : config.authenticationMode) {
        // Mode 0 asks for nothing. For a configured mode 4 with run-time mode 1, the case below is
        // used and the screen key is checked; a run-time mode of 4 has no case and ends in
        // RESULT_FAIL.
        case 0:
            break;
        case 1:
            if (!matches(config.screenKey)) {
                return SIM_INVALID_SESSION_KEY;
            }
            break;
        case 2:
            // Both roles need the password here, but only if passwordRequired is set; without it
            // the words sent are not looked at.
            if (config.passwordRequired && !matches(config.password)) {
                return SIM_INCORRECT_PASSWORD;
            }
            break;
        case 3:
            // Here the password is for moderators only. A guest gets in without one but stays
            // pending until a moderator answers through ApprovalResponse.
            if (moderator && !matches(config.password)) {
                return SIM_INCORRECT_PASSWORD;
            }
            pending = !moderator;
            break;
        default:
            return RESULT_FAIL;
        }

        // The session is changed only from here on, after the last refusal, so a client that was
        // turned away can try again on the same connection.
        session.authenticated = true;
        session.moderator = moderator;
        session.pending = pending;
        session.user = SimUser();
        session.user.displayName = displayName;
        session.user.userId.Generate();
        session.user.userType = moderator ? 1 : 0;
        // Picked before the new user is in either list, so the colour is compared with those of
        // the others only.
        session.user.color = FreeColour();
        // The reply holds just the new id. The client must send it back at the start of its later
        // user requests, where RequesterOf checks it.
        session.user.userId.Serialize(reply);

        const std::string record = DisplaySimulator::EncodeUser(session.user);
        // The reply to a waiting guest is the same as to an admitted one. The difference is in who
        // hears of it: event 105 goes to the moderators alone, event 101 to all.
        if (pending) {
            m_sim.PendingLocked().push_back(session.user);
            m_sim.QueuePushToModerators(105, record);
        } else {
            m_sim.UsersLocked().push_back(session.user);
            m_sim.QueuePushToAll(101, record);
            TellNewcomer(session.callbacksConnectionId, session.user.userId);
        }
        return RESULT_OK;
    }

    // Reads the requester's own id, which must be the user of this
    // connection, and whether it may act as a moderator.
    DisplaySimulator::Session* RequesterOf(const UUID& connectionId, IDataStream* request, RESULT* refusal,
                                           bool needsModerator)
    {
        // The id is taken from the stream here, so callers must call this before they read the
        // rest of the request. The caller must hold the simulator's lock, and for as long as it
        // uses the returned session.
        UUID own;
        if (Failed(ReadUuid(request, own))) {
            *refusal = RESULT_INVALID_ARG;
            return nullptr;
        }
        DisplaySimulator::Session* session = m_sim.Requester(connectionId, own);
        // A waiting guest is refused like a stranger, though its session is already marked
        // authenticated.
        if (session == nullptr || session->pending) {
            *refusal = SIM_NOT_AUTHENTICATED;
            return nullptr;
        }
        if (needsModerator && !session->moderator) {
            *refusal = SIM_NOT_ALLOWED;
            return nullptr;
        }
        return session;
    }

    // Open to guests and moderators alike. The records go out in list order, each encoded as in
    // the arrival event 101.
    RESULT ConnectedUsers(const UUID& connectionId, IDataStream* request, IDataStream* reply)
    {
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        RESULT refusal = RESULT_OK;
        if (RequesterOf(connectionId, request, &refusal, false) == nullptr) {
            return refusal;
        }
        const std::vector<SimUser>& users = m_sim.UsersLocked();
        // A negative value means no override. With an override of 5 and two users present, the
        // reply announces 5 and carries two records.
        const int64_t announced = m_sim.ConfigLocked().usersCountOverride;
        reply->WriteUint32(announced >= 0 ? static_cast<uint32_t>(announced) : static_cast<uint32_t>(users.size()));
        for (const SimUser& user : users) {
            const std::string record = DisplaySimulator::EncodeUser(user);
            reply->WriteBytes(record.data(), static_cast<uint32_t>(record.size()));
        }
        return RESULT_OK;
    }

    // Removes an admitted user on behalf of a moderator. A guest who is still waiting is not in
    // the list searched here, so its id gives RESULT_INVALID_ARG; ApprovalResponse deals with
    // those.
    RESULT DisconnectUser(const UUID& connectionId, IDataStream* request)
    {
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        RESULT refusal = RESULT_OK;
        const DisplaySimulator::Session* requester = RequesterOf(connectionId, request, &refusal, true);
        if (requester == nullptr) {
            return refusal;
        }
        const std::string moderatorName = requester->user.displayName;
        UUID target;
        if (Failed(ReadUuid(request, target))) {
            return RESULT_INVALID_ARG;
        }
        std::vector<SimUser>& users = m_sim.UsersLocked();
        bool found = false;
        for (auto it = users.begin(); it != users.end(); ++it) {
            if (it->userId == target) {
                users.erase(it);
                found = true;
                break;
            }
        }
        if (!found) {
            return RESULT_INVALID_ARG;
        }
        // The removed user hears who closed the connection, everyone that
        // the user left, and then the user's connections close.
        DisplaySimulator::Session* removed = SessionOfUser(target);
        // A user in the list may have no session. It is then still removed and its leaving
        // announced, but there is nobody to tell and no connection to close.
        if (removed != nullptr) {
            SimPayload name;
            name->WriteString(moderatorName);
            m_sim.QueuePush(removed->callbacksConnectionId, 100, name.Bytes());
            // Told once, here, not again when its connection closes.
            removed->authenticated = false;
        }
        SimPayload payload;
        target.Serialize(payload.Get());
        m_sim.QueuePushToAll(102, payload.Bytes());
        // Queued after the pushes, so that the closes stand behind the messages the removed user
        // should still get.
        if (removed != nullptr) {
            m_sim.QueueClose(SimPort::Callbacks, removed->callbacksConnectionId);
            m_sim.QueueClose(SimPort::Main, removed->mainConnectionId);
        }
        return RESULT_OK;
    }

    // Sets the type of a user in the list and tells everyone in event 103, which carries the
    // moderator's id, the target's id and the new type, in this order.
    RESULT SetUserType(const UUID& connectionId, IDataStream* request)
    {
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        RESULT refusal = RESULT_OK;
        DisplaySimulator::Session* requester = RequesterOf(connectionId, request, &refusal, true);
        if (requester == nullptr) {
            return refusal;
        }
        UUID target;
        uint32_t type = 0;
        if (Failed(ReadUuid(request, target) | request->ReadUint32(type))) {
            return RESULT_INVALID_ARG;
        }
        SimUser* user = FindUser(target);
        if (user == nullptr) {
            return RESULT_INVALID_ARG;
        }
        user->userType = static_cast<int32_t>(type);
        SimPayload payload;
        requester->user.userId.Serialize(payload.Get());
        target.Serialize(payload.Get());
        payload->WriteUint32(type);
        m_sim.QueuePushToAll(103, payload.Bytes());
        return RESULT_OK;
    }

    // A moderator's answer to the request that Authenticate put in the pending list for a mode 3
    // guest. Approval finishes the steps left out there; denial takes the guest's session back to
    // where it can authenticate anew.
    RESULT ApprovalResponse(const UUID& connectionId, IDataStream* request)
    {
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        RESULT refusal = RESULT_OK;
        DisplaySimulator::Session* requester = RequesterOf(connectionId, request, &refusal, true);
        if (requester == nullptr) {
            return refusal;
        }
        UUID target;
        bool approve = false;
        if (Failed(ReadUuid(request, target) | request->ReadBool(approve))) {
            return RESULT_INVALID_ARG;
        }
        std::vector<SimUser>& pending = m_sim.PendingLocked();
        SimUser admitted;
        bool found = false;
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->userId == target) {
                // Copied before the erase, which destroys the element; the copy goes into the list
                // of users on approval.
                admitted = *it;
                pending.erase(it);
                found = true;
                break;
            }
        }
        // An answer takes the guest off the list, so a second one for the same id, say from
        // another moderator, ends here.
        if (!found) {
            return RESULT_INVALID_ARG;
        }
        DisplaySimulator::Session* guest = SessionOfUser(target);
        if (approve) {
            // The guest may have no session by now. On approval it is still added and announced;
            // only the steps that need a session are skipped. Clearing pending is what makes
            // RequesterOf accept the guest's requests.
            if (guest != nullptr) {
                guest->pending = false;
            }
            m_sim.UsersLocked().push_back(admitted);
            m_sim.QueuePushToAll(101, DisplaySimulator::EncodeUser(admitted));
            // As in Authenticate, the guest's own arrival is queued first and then the users
            // already there.
            if (guest != nullptr) {
                TellNewcomer(guest->callbacksConnectionId, admitted.userId);
            }
        } else {
            // The guest hears the denial, and so do the moderators, whose
            // lists hold the request.
            SimPayload payload;
            target.Serialize(payload.Get());
            requester->user.userId.Serialize(payload.Get());
            if (guest != nullptr) {
                // Authenticate tests this flag first, so with it cleared the guest can ask again
                // on the same connection.
                guest->authenticated = false;
                guest->pending = false;
                m_sim.QueuePush(guest->callbacksConnectionId, 106, payload.Bytes());
            }
            m_sim.QueuePushToModerators(106, payload.Bytes());
        }
        return RESULT_OK;
    }

    RESULT UpdateDisplayName(const UUID& connectionId, IDataStream* request)
    {
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        RESULT refusal = RESULT_OK;
        DisplaySimulator::Session* requester = RequesterOf(connectionId, request, &refusal, false);
        if (requester == nullptr) {
            return refusal;
        }
        std::string name;
        if (Failed(request->ReadString(name))) {
            return RESULT_INVALID_ARG;
        }
        // The name is kept twice, in the session and in the list. DisconnectUser reads the
        // session's copy, ConnectedUsers and the arrival events the list's, so both must change
        // together.
        requester->user.displayName = name;
        SimUser* user = FindUser(requester->user.userId);
        if (user != nullptr) {
            user->displayName = name;
        }
        SimPayload payload;
        requester->user.userId.Serialize(payload.Get());
        payload->WriteString(name);
        m_sim.QueuePushToAll(110, payload.Bytes());
        return RESULT_OK;
    }

    // Looks among admitted users only. The result points into the vector, so it is good only under
    // the lock and until a user is added or removed.
    SimUser* FindUser(const UUID& id)
    {
        for (SimUser& user : m_sim.UsersLocked()) {
            if (user.userId == id) {
                return &user;
            }
        }
        return nullptr;
    }

    DisplaySimulator::Session* SessionOfUser(const UUID& id) { return m_sim.FindSessionOfUser(id); }

    // The first colour that no user present or waiting has, so that users
    // given at the start and those who join differ; under the lock.
    uint32_t FreeColour()
    {
        // Collected as a set, so that two users with the same colour count once in the bound of
        // the loop below.
        std::set<uint32_t> taken;
        for (const SimUser& user : m_sim.UsersLocked()) {
            taken.insert(user.color);
        }
        for (const SimUser& user : m_sim.PendingLocked()) {
            taken.insert(user.color);
        }
        // With n colours taken, n + 1 different candidates must include a free one. If the colours
        // 0 and 2 are taken, the loop may go to 2 but returns colour 1. The line after it is
        // reached only when SimUserColor repeats itself.
        for (size_t i = 0; i <= taken.size(); ++i) {
            if (taken.count(SimUserColor(i)) == 0) {
                return SimUserColor(i);
            }
        }
        return SimUserColor(m_sim.UsersLocked().size());
    }

    // A user who joins hears, after its own arrival, of every other user
    // already there, as those who were there heard of them. Under the lock.
    void TellNewcomer(const UUID& callbacksConnectionId, const UUID& newcomer)
    {
        // The newcomer must already be in the list and its arrival queued; its own id is skipped
        // here so that it does not hear of itself twice. Waiting guests are not mentioned.
        for (const SimUser& present : m_sim.UsersLocked()) {
            if (present.userId != newcomer) {
                m_sim.QueuePush(callbacksConnectionId, 101, DisplaySimulator::EncodeUser(present));
            }
        }
    }
};

}  // namespace

// The class is local to this source file, so this is the way to get one. The pointer is handed to
// the caller and not kept here.
SimInterface* CreateSimConnectionInterface(DisplaySimulator& sim)
{
    return new SimConnectionInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
