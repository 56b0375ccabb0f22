/*
 * Declares the calls that manage a display's user accounts, its groups and the membership between
 * them. Accounts and groups are mostly addressed by UUID: AddUser and AddGroup hand out the id,
 * and GetUserId and GetGroupId find it from a name. Later calls such as renaming, removal and
 * membership changes take that id.
 */
#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The display's user accounts and groups.
class IUserGroupCuration : public virtual IRefCount {
public:
    // One entry of a user or group list (on the wire: id, then name).
    struct UserGroupInfo {
        // Declared before the id although the id comes first on the wire, so code that reads an
        // entry must fill the members by name and not in declaration order.
        std::string name;
        UUID id;
    };

    virtual RESULT AddUser(const std::string& userName, const std::string& password, UUID* userId) = 0;
    // The result is a std::string despite the W. Windows headers define GetUserName as a macro,
    // which would rewrite a method of that name.
    virtual RESULT GetUserNameW(const UUID& userId, std::string* userName) = 0;
    virtual RESULT RemoveUser(const UUID& userId) = 0;
    virtual RESULT RenameUser(const UUID& userId, const std::string& newName) = 0;
    virtual RESULT GetUserId(const std::string& userName, UUID* userId) = 0;
    virtual RESULT SetUserPassword(const UUID& userId, const std::string& password, bool sendLength) = 0;
    virtual RESULT GetUserPasswordLength(const UUID& userId, int32_t* length) = 0;
    // Identifies the account by name and takes a hash as 32-bit words, whereas AddUser and
    // SetUserPassword take the password itself as a string.
    virtual RESULT AuthenticateUser(const std::string& userName, const std::vector<uint32_t>& passwordHash) = 0;
    virtual RESULT GetUsers(std::vector<UserGroupInfo>* users) = 0;
    virtual RESULT AddGroup(const std::string& groupName, UUID* groupId) = 0;
    virtual RESULT GetGroupName(const UUID& groupId, std::string* groupName) = 0;
    virtual RESULT RemoveGroup(const UUID& groupId) = 0;
    virtual RESULT RenameGroup(const UUID& groupId, const std::string& newName) = 0;
    virtual RESULT GetGroupId(const std::string& groupName, UUID* groupId) = 0;
    virtual RESULT GetGroups(std::vector<UserGroupInfo>* groups) = 0;
    // User first, then group: both are UUIDs, so swapped arguments compile.
    virtual RESULT AddUserToGroup(const UUID& userId, const UUID& groupId) = 0;
    virtual RESULT RemoveUserFromGroup(const UUID& userId, const UUID& groupId) = 0;
    virtual RESULT GetUserGroups(const UUID& userId, std::vector<UserGroupInfo>* groups) = 0;
    // The reverse of GetUserGroups: the ids in these entries are user ids, there they are group
    // ids, though both lists share one type.
    virtual RESULT GetGroupUsers(const UUID& groupId, std::vector<UserGroupInfo>* users) = 0;
    virtual RESULT SetAnonymousAuthenticationEnabled(bool enabled) = 0;
    virtual RESULT GetAnonymousAuthenticationEnabled(bool* enabled) = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
