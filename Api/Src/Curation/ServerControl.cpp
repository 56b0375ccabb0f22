#include "ServerControlImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_SERVER_CONTROL("6ab7ec34-a856-4878-a938-06b7f0a6b9bd");

namespace {

constexpr uint16_t METHOD_RESTART_SERVER = 3;
constexpr uint16_t METHOD_START_SERVER_UPGRADE = 8;
constexpr uint16_t METHOD_GET_SERVER_UPGRADE_STATUS = 9;
constexpr uint16_t METHOD_REBOOT_SERVER = 13;

// The display takes its time to answer a reboot or a restart.
constexpr uint32_t SHUTDOWN_TIMEOUT_MS = 30000;

// These requests carry no user id: the display knows the caller by its
// connection.
CurationCallOptions ControlOptions(uint32_t timeoutMs = 5000, bool returnCallResult = false)
{
    CurationCallOptions options;
    options.sendUserId = false;
    options.timeoutMs = timeoutMs;
    options.returnCallResult = returnCallResult;
    return options;
}

}  // namespace

RESULT ServerControlImpl::StartServerUpgrade(bool* started)
{
    FUNCTION_GUARD_BEGIN
    *started = false;
    return Call(
        CURATION_SITE, IID_SERVER_CONTROL, METHOD_START_SERVER_UPGRADE, nullptr,
        [&](IDataStream* reply) {
            ReadWhole(reply, &IDataStream::ReadBool, started);
            return RESULT_OK;
        },
        ControlOptions());
    FUNCTION_GUARD_END
}

RESULT ServerControlImpl::GetServerUpgradeStatus(bool* inProgress, uint32_t* progress, std::string* text)
{
    FUNCTION_GUARD_BEGIN
    *inProgress = false;
    *progress = 0;
    text->clear();
    return Call(
        CURATION_SITE, IID_SERVER_CONTROL, METHOD_GET_SERVER_UPGRADE_STATUS, nullptr,
        [&](IDataStream* reply) {
            // A reply cut short leaves the values after the cut at their presets.
            if (Succeeded(ReadWhole(reply, &IDataStream::ReadBool, inProgress)) &&
                Succeeded(ReadWhole(reply, &IDataStream::ReadUint32, progress))) {
                reply->ReadString(*text);
            }
            return RESULT_OK;
        },
        ControlOptions(5000, true));
    FUNCTION_GUARD_END
}

RESULT ServerControlImpl::RebootServer()
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_SERVER_CONTROL, METHOD_REBOOT_SERVER, nullptr, nullptr,
                ControlOptions(SHUTDOWN_TIMEOUT_MS));
    FUNCTION_GUARD_END
}

RESULT ServerControlImpl::RestartServer()
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_SERVER_CONTROL, METHOD_RESTART_SERVER, nullptr, nullptr,
                ControlOptions(SHUTDOWN_TIMEOUT_MS));
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
