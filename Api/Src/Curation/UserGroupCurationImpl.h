/*
 * Declares the concrete object behind IUserGroupCuration, covering users, groups, membership and
 * the anonymous-authentication switch. Its signatures work on UUIDs: AddUser and AddGroup have an
 * out parameter for the new id, GetUserId and GetGroupId look an id up by name, and the remaining
 * per-user and per-group operations take that id. Results travel through pointer arguments, while
 * the returned RESULT tells whether they can be used. The class adds no fields to its
 * CurationObject base.
 */
#pragma once

#include "CurationCallFrame.h"
#include "IUserGroupCuration.h"

namespace tavrelo {
namespace vantorra {
namespace client {

class UserGroupCurationImpl : public CurationObject<IUserGroupCuration> {
public:
    UserGroupCurationImpl() = default;

    RESULT AddUser(const std::string& userName, const std::string& password, UUID* userId) override;
    RESULT GetUserNameW(const UUID& userId, std::string* userName) override;
    RESULT RemoveUser(const UUID& userId) override;
    RESULT RenameUser(const UUID& userId, const std::string& newName) override;
    RESULT GetUserId(const std::string& userName, UUID* userId) override;
    RESULT SetUserPassword(const UUID& userId, const std::string& password, bool sendLength) override;
    RESULT GetUserPasswordLength(const UUID& userId, int32_t* length) override;
    // Takes the password as a hash in 32-bit words, unlike AddUser and SetUserPassword, which take
    // it as a string.
    RESULT AuthenticateUser(const std::string& userName, const std::vector<uint32_t>& passwordHash) override;
    RESULT GetUsers(std::vector<UserGroupInfo>* users) override;
    RESULT AddGroup(const std::string& groupName, UUID* groupId) override;
    RESULT GetGroupName(const UUID& groupId, std::string* groupName) override;
    RESULT RemoveGroup(const UUID& groupId) override;
    RESULT RenameGroup(const UUID& groupId, const std::string& newName) override;
    RESULT GetGroupId(const std::string& groupName, UUID* groupId) override;
    RESULT GetGroups(std::vector<UserGroupInfo>* groups) override;
    RESULT AddUserToGroup(const UUID& userId, const UUID& groupId) override;
    RESULT RemoveUserFromGroup(const UUID& userId, const UUID& groupId) override;
    RESULT GetUserGroups(const UUID& userId, std::vector<UserGroupInfo>* groups) override;
    RESULT GetGroupUsers(const UUID& groupId, std::vector<UserGroupInfo>* users) override;
    RESULT SetAnonymousAuthenticationEnabled(bool enabled) override;
    RESULT GetAnonymousAuthenticationEnabled(bool* enabled) override;

protected:
    // Protected, so code outside the class hierarchy can neither delete the object nor place one
    // on the stack.
    ~UserGroupCurationImpl() override = default;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
