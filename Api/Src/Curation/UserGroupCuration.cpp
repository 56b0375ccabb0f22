/*
 * Turns user, group, membership and anonymous access operations into requests to the display, one
 * Call per method, all under the same interface UUID. A method picks its method number, builds a
 * writer for the request values and a reader for the reply values, mostly from the small helpers
 * at the top, and passes them to Call with the text for a failed call. Values carry no tags, so
 * the order in which they are written or read is the format. Writers and readers hold references
 * to the arguments and locals of the method that built them, and so are usable only while that
 * method runs.
 */
#include "UserGroupCurationImpl.h"

#include "ConnectionImpl.h"

#include <algorithm>

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_USER_GROUP_CURATION("c54a83a0-d9d2-11e1-9b23-0800200c9a66");

namespace {

// These numbers tell Call which operation of the interface is meant, so they must agree with the
// display's numbering and cannot be reordered freely. The user and group halves do not run in
// parallel: the user id lookup is 2, right after the name lookup, while the group id lookup is 12,
// after the rename.
constexpr uint16_t METHOD_ADD_USER = 0;
constexpr uint16_t METHOD_GET_USER_NAME = 1;
constexpr uint16_t METHOD_GET_USER_ID = 2;
constexpr uint16_t METHOD_REMOVE_USER = 3;
constexpr uint16_t METHOD_RENAME_USER = 4;
constexpr uint16_t METHOD_SET_USER_PASSWORD = 5;
constexpr uint16_t METHOD_AUTHENTICATE_USER = 6;
constexpr uint16_t METHOD_GET_USERS = 7;
constexpr uint16_t METHOD_ADD_GROUP = 8;
constexpr uint16_t METHOD_GET_GROUP_NAME = 9;
constexpr uint16_t METHOD_REMOVE_GROUP = 10;
constexpr uint16_t METHOD_RENAME_GROUP = 11;
constexpr uint16_t METHOD_GET_GROUP_ID = 12;
constexpr uint16_t METHOD_GET_GROUPS = 13;
constexpr uint16_t METHOD_ADD_USER_TO_GROUP = 14;
constexpr uint16_t METHOD_REMOVE_USER_FROM_GROUP = 15;
constexpr uint16_t METHOD_GET_USER_GROUPS = 16;
constexpr uint16_t METHOD_GET_GROUP_USERS = 17;
constexpr uint16_t METHOD_SET_ANONYMOUS_ENABLED = 18;
constexpr uint16_t METHOD_GET_ANONYMOUS_ENABLED = 19;
constexpr uint16_t METHOD_GET_USER_PASSWORD_LENGTH = 20;

using Writer = CurationCallFrame::Writer;
using Reader = CurationCallFrame::Reader;
using Info = IUserGroupCuration::UserGroupInfo;

// Every step of these operations logs its own text.
CurationCallOptions Options(const char* callText)
{
    CurationCallOptions options;
    options.callFailureText = callText;
    options.stepsLogFailures = true;
    return options;
}

// The returned writer keeps references to site and id, not copies, so both must outlive it. That
// is why the methods below hold CURATION_SITE in a named local instead of passing it straight in
// as a temporary.
Writer WriteId(const CurationSite& site, const UUID& id, const char* text)
{
    return [&site, &id, text](IDataStream* request) { return CurationStep(site, id.Serialize(request), text); };
}

// As with WriteId, the name is held by reference and is read only when the writer runs, so the
// string must stay alive and unchanged until Call has finished.
Writer WriteName(const CurationSite& site, const std::string& name, const char* text)
{
    return [&site, &name, text](IDataStream* request) { return CurationStep(site, request->WriteString(name), text); };
}

// Runs first and then second on the same stream. When first fails, its result is returned and
// second never runs, so only the earlier step reports. The two writers are captured by value
// because the parameters are gone by the time the result is invoked. Requests with three values
// nest it, as SetUserPassword does.
Writer WriteBoth(Writer first, Writer second)
{
    return [first, second](IDataStream* request) {
        const RESULT r = first(request);
        return Failed(r) ? r : second(request);
    };
}

// Five SHA-1 words of the password, H0 first, with no count in front; the
// password itself never leaves the client.
Writer WriteDigest(const CurationSite& site, const std::string& password)
{
    return [&site, &password](IDataStream* request) {
        uint32_t digest[5];
        // A failed digest ends the writer before any of the five words goes out, and the failure
        // travels back through WriteBoth.
        if (!ConnectionImpl::DigestSecret(password, digest)) {
            return RESULT_FAIL;
        }
        // The results are OR-ed together and checked once after the loop, so one failed write does
        // not stop the later ones but its bits stay set in r. With two different failures r can be
        // a mix of both codes, so only pass or fail should be read from it.
        RESULT r = RESULT_OK;
        for (uint32_t word : digest) {
            r |= request->WriteUint32(word);
        }
        std::fill(std::begin(digest), std::end(digest), 0u);
        return CurationStep(site, r, "Unable to write password hash to stream");
    };
}

// The id is decoded straight into the caller's variable when the reply is read. If Call ends
// before that point, *id keeps what the caller had in it, so the RESULT must be checked before the
// id is used.
Reader ReadId(const CurationSite& site, UUID* id, const char* text)
{
    return [&site, id, text](IDataStream* reply) { return CurationStep(site, ReadUuid(reply, *id), text); };
}

// Also writes directly into the caller's string, with nothing cleared beforehand; the content
// counts only when the method succeeds.
Reader ReadName(const CurationSite& site, std::string* name, const char* text)
{
    return [&site, name, text](IDataStream* reply) { return CurationStep(site, reply->ReadString(*name), text); };
}

// A count, then that many entries (id, then name). The list is emptied once
// the count is read; reading ends at the first entry the reply does not hold
// whole, so the count never runs past the reply.
Reader ReadList(const CurationSite& site, std::vector<Info>* list, const char* countText, const char* entryText)
{
    return [&site, list, countText, entryText](IDataStream* reply) {
        uint32_t count = 0;
        RESULT r = CurationStep(site, reply->ReadUint32(count), countText);
        // Leaving here keeps the caller's old list untouched, whereas a failure further down
        // leaves a list that has already been emptied and partly refilled.
        if (Failed(r)) {
            return r;
        }
        list->clear();
        // With a count of 3 and a reply that breaks off inside the second entry, i = 0 is added, i
        // = 1 fails, and the method returns a failure with one entry in the list. A count of 0
        // gives an empty list and RESULT_OK. The count is never used to reserve memory, so a huge
        // value costs nothing by itself.
        for (uint32_t i = 0; i < count; ++i) {
            Info entry;
            r = ReadUuid(reply, entry.id);
            if (Succeeded(r)) {
                r = reply->ReadString(entry.name);
            }
            if (Failed(r)) {
                return CurationStep(site, r, entryText);
            }
            // Reached only when both id and name were read, so the list never holds an entry with
            // one half missing.
            list->push_back(entry);
        }
        return RESULT_OK;
    };
}

}  // namespace

// Sends the name first and then the digest of the password; the reply carries the id of the new
// user, which the other user methods take as their key.
RESULT UserGroupCurationImpl::AddUser(const std::string& userName, const std::string& password, UUID* userId)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(
        site, IID_USER_GROUP_CURATION, METHOD_ADD_USER,
        WriteBoth(WriteName(site, userName, "Unable to write user name to stream"), WriteDigest(site, password)),
        ReadId(site, userId, "Unable to read user ID from stream"), Options("Unable to add user"));
    FUNCTION_GUARD_END
}

RESULT UserGroupCurationImpl::GetUserNameW(const UUID& userId, std::string* userName)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_GET_USER_NAME,
                WriteId(site, userId, "Unable to write user id to stream"),
                ReadName(site, userName, "Unable to read user name from stream"), Options("Unable to get user name"));
    FUNCTION_GUARD_END
}

// With a null reader there is no reply value to fetch, so the RESULT is the only outcome the
// caller gets. The other methods that pass nullptr there work the same way.
RESULT UserGroupCurationImpl::RemoveUser(const UUID& userId)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_REMOVE_USER,
                WriteId(site, userId, "Unable to write user id to stream"), nullptr, Options("Unable to remove user"));
    FUNCTION_GUARD_END
}

// The id names the user to change and goes out before the new name; the display reads them in that
// order.
RESULT UserGroupCurationImpl::RenameUser(const UUID& userId, const std::string& newName)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_RENAME_USER,
                WriteBoth(WriteId(site, userId, "Unable to write user id to stream"),
                          WriteName(site, newName, "Unable to write user name to stream")),
                nullptr, Options("Unable to rename user"));
    FUNCTION_GUARD_END
}

RESULT UserGroupCurationImpl::GetUserId(const std::string& userName, UUID* userId)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_GET_USER_ID,
                WriteName(site, userName, "Unable to write user name to stream"),
                ReadId(site, userId, "Unable to read user id from stream"), Options("Unable to get user id"));
    FUNCTION_GUARD_END
}

// Sends the id, the five digest words and then the length, in that order. For the password "abc"
// the last value is 3 with sendLength set and -1 without it. An empty password with sendLength set
// gives 0, which stays distinct from -1.
RESULT UserGroupCurationImpl::SetUserPassword(const UUID& userId, const std::string& password, bool sendLength)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    // The whole length, bytes after a NUL included; -1 keeps it from the display.
    const int32_t length = sendLength ? static_cast<int32_t>(password.size()) : -1;
    const Writer writeLength = [&](IDataStream* request) {
        return CurationStep(site, request->WriteInt32(length), "Unable to write password length to stream");
    };
    return Call(
        site, IID_USER_GROUP_CURATION, METHOD_SET_USER_PASSWORD,
        WriteBoth(WriteBoth(WriteId(site, userId, "Unable to write user id to stream"), WriteDigest(site, password)),
                  writeLength),
        nullptr, Options("Unable to set user password"));
    FUNCTION_GUARD_END
}

// The length is preset to -1, so a call that ends before its reply is read leaves that value.
// SetUserPassword sends the same -1 to withhold a length, so the number alone does not tell a
// failure from a withheld length; the RESULT does.
RESULT UserGroupCurationImpl::GetUserPasswordLength(const UUID& userId, int32_t* length)
{
    FUNCTION_GUARD_BEGIN
    *length = -1;
    const CurationSite site = CURATION_SITE;
    return Call(
        site, IID_USER_GROUP_CURATION, METHOD_GET_USER_PASSWORD_LENGTH,
        WriteId(site, userId, "Unable to write user id to stream"),
        [&](IDataStream* reply) {
            return CurationStep(site, ReadWhole(reply, &IDataStream::ReadInt32, length),
                                "Unable to read user password length from stream");
        },
        Options("Unable to get user password length"));
    FUNCTION_GUARD_END
}

// Takes a hash that is already computed, unlike AddUser and SetUserPassword, which digest the
// password themselves. The words follow the name in vector order with no count in front, the same
// layout WriteDigest uses, so the caller must supply the same five words, H0 first. No value is
// read back: the verdict is the RESULT of the call.
RESULT UserGroupCurationImpl::AuthenticateUser(const std::string& userName, const std::vector<uint32_t>& passwordHash)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    const Writer writeHash = [&](IDataStream* request) {
        RESULT r = RESULT_OK;
        for (uint32_t word : passwordHash) {
            r |= request->WriteUint32(word);
        }
        return CurationStep(site, r, "Unable to write password hash to stream");
    };
    return Call(site, IID_USER_GROUP_CURATION, METHOD_AUTHENTICATE_USER,
                WriteBoth(WriteName(site, userName, "Unable to write user name to stream"), writeHash), nullptr,
                Options("Unable to authenticate user"));
    FUNCTION_GUARD_END
}

// The null writer means the request has no values of its own. ReadList replaces the content of
// users rather than adding to it.
RESULT UserGroupCurationImpl::GetUsers(std::vector<UserGroupInfo>* users)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_GET_USERS, nullptr,
                ReadList(site, users, "Unable to read user count from stream", "Unable to read user info from stream"),
                Options("Unable to get users"));
    FUNCTION_GUARD_END
}

RESULT UserGroupCurationImpl::AddGroup(const std::string& groupName, UUID* groupId)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_ADD_GROUP,
                WriteName(site, groupName, "Unable to write group name to stream"),
                ReadId(site, groupId, "Unable to read group ID from stream"), Options("Unable to add group"));
    FUNCTION_GUARD_END
}

RESULT UserGroupCurationImpl::GetGroupName(const UUID& groupId, std::string* groupName)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_GET_GROUP_NAME,
                WriteId(site, groupId, "Unable to write group ID to stream"),
                ReadName(site, groupName, "Unable to write group name to string"), Options("Unable to get group name"));
    FUNCTION_GUARD_END
}

RESULT UserGroupCurationImpl::RemoveGroup(const UUID& groupId)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_REMOVE_GROUP,
                WriteId(site, groupId, "Unable to write group ID to stream"), nullptr,
                Options("Unable to remove group"));
    FUNCTION_GUARD_END
}

// Same layout as RenameUser, with the group id ahead of the new name.
RESULT UserGroupCurationImpl::RenameGroup(const UUID& groupId, const std::string& newName)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_RENAME_GROUP,
                WriteBoth(WriteId(site, groupId, "Unable to write group ID to stream"),
                          WriteName(site, newName, "Unable to write group name to stream")),
                nullptr, Options("Unable to rename group"));
    FUNCTION_GUARD_END
}

RESULT UserGroupCurationImpl::GetGroupId(const std::string& groupName, UUID* groupId)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_GET_GROUP_ID,
                WriteName(site, groupName, "Unable to write group name to stream"),
                ReadId(site, groupId, "Unable to read group id from stream"), Options("Unable to get group id"));
    FUNCTION_GUARD_END
}

RESULT UserGroupCurationImpl::GetGroups(std::vector<UserGroupInfo>* groups)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(
        site, IID_USER_GROUP_CURATION, METHOD_GET_GROUPS, nullptr,
        ReadList(site, groups, "Unable to read group count from stream", "Unable to read group info from stream"),
        Options("Unable to get groups"));
    FUNCTION_GUARD_END
}

// The user id goes first and the group id second. Both are plain UUIDs, so swapping them would
// still compile and would only show in what the display does with the request.
RESULT UserGroupCurationImpl::AddUserToGroup(const UUID& userId, const UUID& groupId)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_ADD_USER_TO_GROUP,
                WriteBoth(WriteId(site, userId, "Unable to write user ID to stream"),
                          WriteId(site, groupId, "Unable to write group ID to stream")),
                nullptr, Options("Unable to add user to group"));
    FUNCTION_GUARD_END
}

// Must keep the same user-then-group order as AddUserToGroup.
RESULT UserGroupCurationImpl::RemoveUserFromGroup(const UUID& userId, const UUID& groupId)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_REMOVE_USER_FROM_GROUP,
                WriteBoth(WriteId(site, userId, "Unable to write user ID to stream"),
                          WriteId(site, groupId, "Unable to write group ID to stream")),
                nullptr, Options("Unable to remove user from group"));
    FUNCTION_GUARD_END
}

// The id sent is a user's, while the entries read back describe groups; both kinds share
// UserGroupInfo, so the type does not tell them apart.
RESULT UserGroupCurationImpl::GetUserGroups(const UUID& userId, std::vector<UserGroupInfo>* groups)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(
        site, IID_USER_GROUP_CURATION, METHOD_GET_USER_GROUPS,
        WriteId(site, userId, "Unable to write user ID to stream"),
        ReadList(site, groups, "Unable to read group count from stream", "Unable to read group info from stream"),
        Options("Unable to user groups"));
    FUNCTION_GUARD_END
}

// The reverse lookup of GetUserGroups: a group id goes out and the entries that come back are its
// users.
RESULT UserGroupCurationImpl::GetGroupUsers(const UUID& groupId, std::vector<UserGroupInfo>* users)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(site, IID_USER_GROUP_CURATION, METHOD_GET_GROUP_USERS,
                WriteId(site, groupId, "Unable to write group ID to stream"),
                ReadList(site, users, "Unable to read user count from stream", "Unable to read user info from stream"),
                Options("Unable to group users"));
    FUNCTION_GUARD_END
}

RESULT UserGroupCurationImpl::SetAnonymousAuthenticationEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(
        site, IID_USER_GROUP_CURATION, METHOD_SET_ANONYMOUS_ENABLED,
        [&](IDataStream* request) {
            return CurationStep(site, request->WriteBool(enabled), "Unable to write enabled to stream");
        },
        nullptr, Options("Unable to set anonymous enabled"));
    FUNCTION_GUARD_END
}

// Unlike GetUserPasswordLength, this sets no preset, so *enabled keeps the caller's value when the
// call ends before the reply is read. Check the RESULT before relying on it.
RESULT UserGroupCurationImpl::GetAnonymousAuthenticationEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(
        site, IID_USER_GROUP_CURATION, METHOD_GET_ANONYMOUS_ENABLED, nullptr,
        [&](IDataStream* reply) {
            return CurationStep(site, ReadWhole(reply, &IDataStream::ReadBool, enabled),
                                "Unable to read anonymous enabled from stream");
        },
        Options("Unable to get anonymous enabled"));
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
