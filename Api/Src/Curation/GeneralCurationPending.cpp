/*
 * Gives the settings, session, language and clock operations of GeneralCurationImpl bodies that do
 * nothing but report that they are not implemented. GeneralCurationSettings.cpp defines the same
 * members with real calls, so one program can link only one of the two. No argument is looked at,
 * which is why the parameters have no names, and no output is written. A caller therefore has to
 * test the RESULT before it uses a value it asked for.
 */
#include "GeneralCurationImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// Operations of this interface that the SDK does not carry yet answer
// RESULT_NOT_IMPLEMENTED without any traffic.

RESULT GeneralCurationImpl::GetModificationTimestamp(uint64_t*)
{
    // The target keeps what it held before: a variable set to 7 by the caller is still 7
    // afterwards.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetLaunchOnSystemStartup(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetLaunchOnSystemStartup(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetIconAlignment(uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetIconAlignment(uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetLaunchOnClientConnect(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetLaunchOnClientConnect(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetHideOnLastClientDisconnect(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetHideOnLastClientDisconnect(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetMediaAlignmentOnExitMode(uint32_t)
{
    // The value is not cut to 16 bits or checked here, so 2 and 0x10002 get the same answer.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetMediaAlignmentOnExitMode(uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetWindowMode(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetWindowMode(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*)
{
    // None of the five targets is written, so a caller that shows them without testing the result
    // shows its own initial values.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetVantorraEnabled(bool*, bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetVantorraEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetMinimumDashboardVersionRequired(std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::DisconnectAllUsers()
{
    // No session is ended, so a caller must not take the return from this method as a sign that
    // the users are gone.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetLocalConfigurationEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetLocalConfigurationEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetBrowserConfigurationEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetBrowserConfigurationEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetTheme(uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetTheme(uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetSplashScreenEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetSplashScreenEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetAdvancedRenderingEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetAdvancedRenderingEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetAutoConnectOnClientLaunchEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetAutoConnectOnClientLaunchEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetLanguage(std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetLanguage(const std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetAllTimeZones(std::vector<TimeZone>*, const std::string&)
{
    // The list is not even cleared here, while the body in GeneralCurationSettings.cpp empties it
    // first. Entries from an earlier use stay in it, so only the result tells that they are not an
    // answer.
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetTimeZone(const std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetTimeZone(std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::SetTime(int64_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::GetTime(int64_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::Set24HourTime(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT GeneralCurationImpl::Get24HourTime(bool*)
{
    // As with the other getters, the flag stays as the caller left it, which must not be read as a
    // 12-hour setting.
    return RESULT_NOT_IMPLEMENTED;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
