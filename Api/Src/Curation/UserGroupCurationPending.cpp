/*
 * Gives each method of UserGroupCurationImpl a body that returns the constant
 * RESULT_NOT_IMPLEMENTED. No argument is read, no out parameter is written and no object state is
 * touched, so the calls can come in any order and have no effect on each other. The bodies are
 * needed even so, because the class could not be instantiated while overrides of pure virtual
 * methods lacked a definition.
 */
#include "UserGroupCurationImpl.h"

#include "RefCountedBuffer.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// Operations of this interface that the SDK does not carry yet answer
// RESULT_NOT_IMPLEMENTED without any traffic.

RESULT UserGroupCurationImpl::AddUser(const std::string&, const std::string&, UUID*)
{
    // The UUID behind the pointer keeps its earlier value, so a caller has to check the RESULT
    // before using it as an id.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::GetUserNameW(const UUID&, std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::RemoveUser(const UUID&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::RenameUser(const UUID&, const std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::GetUserId(const std::string&, UUID*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::SetUserPassword(const UUID&, const std::string&, bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::GetUserPasswordLength(const UUID&, int32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::AuthenticateUser(const std::string&, const std::vector<uint32_t>&)
{
    // Neither the name nor the hash is looked at, so this answer says nothing about the
    // credentials.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::GetUsers(std::vector<UserGroupInfo>*)
{
    // The vector is not cleared: entries the caller left in it are still there afterwards.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::AddGroup(const std::string&, UUID*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::GetGroupName(const UUID&, std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::RemoveGroup(const UUID&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::RenameGroup(const UUID&, const std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::GetGroupId(const std::string&, UUID*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::GetGroups(std::vector<UserGroupInfo>*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::AddUserToGroup(const UUID&, const UUID&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::RemoveUserFromGroup(const UUID&, const UUID&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::GetUserGroups(const UUID&, std::vector<UserGroupInfo>*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::GetGroupUsers(const UUID&, std::vector<UserGroupInfo>*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::SetAnonymousAuthenticationEnabled(bool)
{
    // The requested value is not kept anywhere, so the getter below has nothing to report from it.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT UserGroupCurationImpl::GetAnonymousAuthenticationEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
