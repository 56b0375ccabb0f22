/*
 * Turns the display's replies and callbacks into the client's structures, reading fields strictly
 * in sequence, so the order of the reads is the message format. Tolerance differs by message: a
 * version reply may lack fields, a user record must be whole, and a callback missing a required
 * field is refused. DecodeCallback does not call listeners itself; it returns a closure for the
 * caller to run. Nothing is kept between calls.
 */
#include "ConnectionMessages.h"

#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

constexpr uint64_t LEGACY_CAPABILITIES = 0x0000011809BA20CFull;
const char* const LEGACY_PRODUCT = "Zephrane";
const char* const SOFTWARE_EDITION = "Software";
// Stored as the count for the software edition, whatever count the reply carries.
constexpr uint32_t SOFTWARE_EDITION_COUNT = 9999;

}  // namespace

void ConnectionMessages::ReadVersionReply(IDataStream* in, uint32_t connectionAddress, uint32_t* version,
                                          DisplayInformation* info)
{
    uint32_t protocol = 0;
    // The field is consumed even when the caller passes no version pointer, because the fields
    // after it depend on the stream position.
    if (Succeeded(in->ReadUint32(protocol)) && version != nullptr) {
        *version = protocol;
    }
    UUID id;
    if (Succeeded(ReadUuid(in, id))) {
        info->id = id;
    }
    // Shared by several reads below; it is copied into a field only after a successful read, so a
    // missing string leaves the earlier value of that field in place.
    std::string text;
    if (Succeeded(in->ReadString(text))) {
        info->name = text;
    }
    if (Succeeded(in->ReadString(text))) {
        info->hostName = text;
    }
    // Read only to step over the field, so that the port is read from the right place; the value
    // itself is dropped.
    uint32_t reportedAddress = 0;
    in->ReadUint32(reportedAddress);
    // The address the display reports may be one we cannot reach.
    info->ipv4 = connectionAddress;
    uint16_t port = 0;
    if (Succeeded(in->ReadUint16(port))) {
        info->port = port;
    }
    // Reset before the read, so a reply without this field gives 0 rather than the version from an
    // earlier reply. The available flag and secondFlag get defaults the same way, while the name,
    // host name, port and thirdFlag keep what they had.
    info->softwareVersion = 0;
    uint64_t value64 = 0;
    if (Succeeded(in->ReadUint64(value64))) {
        info->softwareVersion = value64;
    }
    info->available = true;
    bool flag = false;
    if (Succeeded(in->ReadBool(flag))) {
        info->available = flag;
    }
    info->secondFlag = false;
    if (Succeeded(in->ReadBool(flag))) {
        info->secondFlag = flag;
    }
    if (Succeeded(in->ReadBool(flag))) {
        info->thirdFlag = flag;
    }
    // Takes effect only when the field is missing: earlier capabilities of 0x6 then become 0x7. A
    // value that is read replaces the whole mask, bit 0 included.
    info->capabilities |= 1;
    if (Succeeded(in->ReadUint64(value64))) {
        info->capabilities = value64;
    }

    std::string product;
    // A missing or empty product name marks a legacy reply, which decides both how the rest is
    // read and which fixed values are filled in.
    const bool legacy = Failed(in->ReadString(product)) || product.empty();
    if (!legacy) {
        info->product = product;
    }
    // Read for legacy replies too, since the string has to be consumed before the tag count; the
    // legacy branch then clears the edition.
    if (Succeeded(in->ReadString(text))) {
        info->edition = text;
    }
    // Only a non-legacy reply has an edition count here. In a legacy one the next 32-bit value is
    // already the tag count, so reading a count there would shift all that follows.
    if (!legacy) {
        uint32_t count = 0;
        const bool countRead = Succeeded(in->ReadUint32(count));
        if (countRead) {
            info->editionCount = count;
        }
        // The edition outranks the count sent: with a count of 5, "Software" still gets 9999,
        // another edition keeps 5, and another edition without a count gets 0.
        if (info->edition == SOFTWARE_EDITION) {
            info->editionCount = SOFTWARE_EDITION_COUNT;
        } else if (!countRead) {
            info->editionCount = 0;
        }
    } else {
        info->product = LEGACY_PRODUCT;
        info->edition.clear();
        info->editionCount = 1;
        // Overwrites the capabilities read or adjusted above, so this assignment has to come after
        // them.
        info->capabilities = LEGACY_CAPABILITIES;
    }

    // Cleared before the count is read, so the tags are replaced, not merged, and a reply without
    // a count leaves none.
    info->tags.clear();
    uint32_t tagCount = 0;
    if (Failed(in->ReadUint32(tagCount))) {
        tagCount = 0;
    }
    // The count is the display's word only: stop at the first name that is
    // not there instead of inventing empty tags.
    for (uint32_t i = 0; i < tagCount; ++i) {
        std::string name;
        if (Failed(in->ReadString(name))) {
            break;
        }
        info->tags.emplace_back(name, 0);
    }
    if (Succeeded(in->ReadUint64(value64))) {
        info->minimumClientVersion = value64;
    }
}

void ConnectionMessages::ReadAuthenticationRequirements(IDataStream* reply, IConnection::AuthenticationInfoStruct* info)
{
    reply->ReadUint32(info->authenticationMode);
    reply->ReadBool(info->passwordRequired);
    reply->ReadBool(info->extraFlag);
}

RESULT ConnectionMessages::ReadUserInfo(IDataStream* stream, IConnection::UserInfoStruct* user)
{
    // Failures are negative, so or-ing the results keeps the sign bit and one missing field makes
    // the whole record fail. The combined value may match none of the single codes; test it with
    // Failed and do not compare it with a particular code.
    RESULT r = stream->ReadString(user->displayName);
    r |= stream->ReadString(user->secondName);
    r |= ReadUuid(stream, user->userId);
    uint32_t type = 0;
    const RESULT typeResult = stream->ReadUint32(type);
    // Stored only after a good read, so a failed one leaves the user type as the caller had it.
    if (Succeeded(typeResult)) {
        user->userType = static_cast<int32_t>(type);
    }
    r |= typeResult;
    r |= stream->ReadUint32(user->color);
    return r;
}

void ConnectionMessages::ReadConnectedUsers(IDataStream* reply, std::vector<IConnection::UserInfoStruct>* users)
{
    uint32_t count = 0;
    if (Failed(reply->ReadUint32(count))) {
        count = 0;
    }
    // The count is the display's word only: stop at the first record that
    // is not complete instead of appending defaults for the rest.
    for (uint32_t i = 0; i < count; ++i) {
        // A fresh record for each pass, so no field carries over from the previous user. With a
        // count of 5 but two whole records, two users are appended after those already in the
        // vector.
        IConnection::UserInfoStruct user;
        if (Failed(ReadUserInfo(reply, &user))) {
            break;
        }
        users->push_back(user);
    }
}

// Each delivery captures its decoded values by copy, so it stays valid after the request and these
// locals are gone and can be called for several listeners. It is set only after the required
// fields were read; until then it is empty.
RESULT ConnectionMessages::DecodeCallback(uint16_t callbackId, IDataStream* request, Delivery* deliver)
{
    using INotify = IConnection::INotify;
    using UserInfoStruct = IConnection::UserInfoStruct;
    *deliver = nullptr;
    switch (callbackId) {
    case CALLBACK_CONNECTION_CLOSED_BY_USER: {
        std::string text;
        RESULT r = request->ReadString(text);
        if (Failed(r)) {
            return r;
        }
        *deliver = [text](INotify* l) { l->OnConnectionClosedByUser(text); };
        return RESULT_OK;
    }
    // Both callbacks carry one user record and differ only in the listener operation they lead to.
    case CALLBACK_USER_CONNECTED:
    case CALLBACK_APPROVAL_REQUESTED: {
        UserInfoStruct user;
        RESULT r = ReadUserInfo(request, &user);
        if (Failed(r)) {
            return r;
        }
        if (callbackId == CALLBACK_USER_CONNECTED) {
            *deliver = [user](INotify* l) { l->OnUserConnect(user); };
        } else {
            *deliver = [user](INotify* l) { l->OnUserConnectApprovalRequest(user); };
        }
        return RESULT_OK;
    }
    case CALLBACK_USER_DISCONNECTED:
    case CALLBACK_APPROVAL_CANCELLED: {
        UUID userId;
        RESULT r = ReadUuid(request, userId);
        if (Failed(r)) {
            return r;
        }
        if (callbackId == CALLBACK_USER_DISCONNECTED) {
            *deliver = [userId](INotify* l) { l->OnUserDisconnect(userId); };
        } else {
            *deliver = [userId](INotify* l) { l->OnUserConnectApprovalRequestCancelled(userId); };
        }
        return RESULT_OK;
    }
    case CALLBACK_USER_TYPE_CHANGED: {
        // The first id of the request is passed on last.
        UUID secondId;
        UUID userId;
        uint32_t type = 0;
        // The three reads are or-ed, so the type change is delivered only when both ids and the
        // type arrived.
        RESULT r = ReadUuid(request, secondId);
        r |= ReadUuid(request, userId);
        r |= request->ReadUint32(type);
        if (Failed(r)) {
            return r;
        }
        *deliver = [userId, type, secondId](INotify* l) { l->OnUserTypeChange(userId, type, secondId); };
        return RESULT_OK;
    }
    case CALLBACK_APPROVAL_DENIED: {
        UUID userId;
        UUID secondId;
        // Checked one by one, unlike the type change above, so the display gets the exact status
        // of the read that failed.
        RESULT r = ReadUuid(request, userId);
        if (Failed(r)) {
            return r;
        }
        r = ReadUuid(request, secondId);
        if (Failed(r)) {
            return r;
        }
        *deliver = [userId, secondId](INotify* l) { l->OnUserConnectApprovalRequestDenied(userId, secondId); };
        return RESULT_OK;
    }
    case CALLBACK_AUTHENTICATION_MODE_CHANGED: {
        uint32_t mode = 0;
        // A missing mode is delivered as 0 and answered with RESULT_OK instead of being refused;
        // the remote-view flag below falls back to false likewise.
        if (Failed(request->ReadUint32(mode))) {
            mode = 0;
        }
        *deliver = [mode](INotify* l) { l->OnAuthenticationModeChange(mode); };
        return RESULT_OK;
    }
    case CALLBACK_REMOTE_VIEW_ENABLED_CHANGED: {
        bool enabled = false;
        if (Failed(request->ReadBool(enabled))) {
            enabled = false;
        }
        *deliver = [enabled](INotify* l) { l->OnRemoteViewEnabledChange(enabled); };
        return RESULT_OK;
    }
    case CALLBACK_USER_DISPLAY_NAME_CHANGED: {
        UUID userId;
        std::string name;
        RESULT r = ReadUuid(request, userId);
        r |= request->ReadString(name);
        if (Failed(r)) {
            return r;
        }
        *deliver = [userId, name](INotify* l) { l->OnUserDisplayNameChange(userId, name); };
        return RESULT_OK;
    }
    case CALLBACK_USER_AUDIO_ACTIVE_CHANGED: {
        UUID userId;
        // A missing id is replaced by a default one and decoding goes on; only a missing active
        // flag refuses this callback.
        if (Failed(ReadUuid(request, userId))) {
            userId = UUID();
        }
        bool active = false;
        RESULT r = request->ReadBool(active);
        if (Failed(r)) {
            return r;
        }
        *deliver = [userId, active](INotify* l) { l->OnUserAudioActiveChanged(userId, active); };
        return RESULT_OK;
    }
    default:
        // The session-key change and unknown ids are not passed on.
        return RESULT_OK;
    }
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
