#include "ClientLayerConnecting.h"

#include "LogLevels.h"
#include "LogRecord.h"
#include "RefHolder.h"
#include "TextModel.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

ClientLayer* Layer()
{
    return ClientLayer::GetInstance();
}

DiscoveryManager* Manager()
{
    return ClientLayer::GetInstance()->GetDiscovery();
}

// The client layer of this build has no connecting yet: every attempt fails
// with this result, and the user sees that the display could not be reached.
RESULT ConnectingNotAvailable()
{
    return LOG_RETURN(RESULT_NOT_IMPLEMENTED, "Connecting to a display is not available in this build.");
}

}  // namespace

RESULT ClientLayerConnecting::AddNotify(ClientLayer::INotify* notify)
{
    return Layer()->AddNotify(notify);
}

RESULT ClientLayerConnecting::RemoveNotify(ClientLayer::INotify* notify)
{
    return Layer()->RemoveNotify(notify);
}

RESULT ClientLayerConnecting::AddDiscoveryNotification(IDiscovery::INotify* notify)
{
    return Manager()->AddDiscoveryNotification(notify);
}

RESULT ClientLayerConnecting::RemoveDiscoveryNotification(IDiscovery::INotify* notify)
{
    return Manager()->RemoveDiscoveryNotification(notify);
}

RESULT ClientLayerConnecting::StartDiscoveryListening()
{
    return Manager()->StartDiscoveryListening();
}

void ClientLayerConnecting::StopDiscoveryListening()
{
    Manager()->StopDiscoveryListening();
}

bool ClientLayerConnecting::GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* list)
{
    return Manager()->GetDiscoveredDisplays(list);
}

bool ClientLayerConnecting::GetMRUDisplays(std::vector<DisplayInformation>* list)
{
    return Manager()->GetMRUDisplays(list);
}

int32_t ClientLayerConnecting::GetDiscoveredCount()
{
    return Manager()->GetDiscoveredCount();
}

bool ClientLayerConnecting::GetDisplayInfo(const UUID& displayId, CommonDisplayInfo_t* info)
{
    return Manager()->GetDisplayInfo(displayId, info);
}

RESULT ClientLayerConnecting::GetAppliedTags(std::vector<AppliedTag_t>* tags)
{
    return Layer()->GetAppliedTags(tags);
}

RESULT ClientLayerConnecting::ClearAppliedTags()
{
    return Layer()->ClearAppliedTags();
}

RESULT ClientLayerConnecting::SetAppliedTags(const std::vector<AppliedTag_t>& tags)
{
    return Layer()->SetAppliedTags(tags);
}

bool ClientLayerConnecting::GetDiscoveredTags(std::vector<IDiscovery::Tag>* tags)
{
    return Manager()->GetDiscoveredTags(tags);
}

RESULT ClientLayerConnecting::SetFilterTags(const std::vector<std::string>& tagNames)
{
    return Manager()->SetFilterTags(tagNames);
}

RESULT ClientLayerConnecting::GetDisplayName(std::string* name)
{
    return Layer()->GetDisplayName(name);
}

RESULT ClientLayerConnecting::GetAllowClientUpdates(bool* allow)
{
    return Layer()->GetAllowClientUpdates(allow);
}

RESULT ClientLayerConnecting::GetCheckForUpdates(bool* check)
{
    return Layer()->GetCheckForUpdates(check);
}

RESULT ClientLayerConnecting::FetchAuthenticationInfo(const CommonDisplayInfo_t&,
                                                      IConnection::AuthenticationInfoStruct*)
{
    return ConnectingNotAvailable();
}

RESULT ClientLayerConnecting::FetchAuthenticationInfo(uint32_t, uint16_t, IConnection::AuthenticationInfoStruct*)
{
    return ConnectingNotAvailable();
}

RESULT ClientLayerConnecting::GetConnectedDisplayInfo(DisplayInformation* info)
{
    *info = DisplayInformation();
    return RESULT_OK;
}

RESULT ClientLayerConnecting::ConnectToDisplay(const CommonDisplayInfo_t&, const AuthArguments_t&)
{
    return ConnectingNotAvailable();
}

RESULT ClientLayerConnecting::ConnectToDisplay(uint32_t, uint16_t, const AuthArguments_t&)
{
    return ConnectingNotAvailable();
}

RESULT ClientLayerConnecting::CancelConnection()
{
    return RESULT_FAIL;
}

void ClientLayerConnecting::DisconnectFromDisplay() {}

std::string ClientLayerConnecting::GetConnectionErrorMsgFromResult(RESULT)
{
    RefHolder<TextModel> textModel;
    textModel.Attach(new TextModel());
    std::string text;
    textModel->GetCouldNotConnectToDisplayText(text);
    return text;
}

std::unique_ptr<IUpgradeDownload> ClientLayerConnecting::CreateUpgradeDownload(const DisplayInformation&)
{
    return nullptr;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
