#pragma once

#include "ClientLayer.h"
#include "DisplayInformation.h"
#include "DisplayRecords.h"
#include "IConnection.h"
#include "IDiscovery.h"
#include "IUpgradeDownload.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// What the connecting logic uses of the client layer and its discovery
// manager, each operation as the client layer names it. The program's
// implementation forwards to the process-wide ClientLayer.
//
// The fetch, connect, cancel and disconnect operations block and run on Qt's
// thread pool; the others run on the GUI thread.
class IConnectingClientLayer {
public:
    virtual ~IConnectingClientLayer() = default;

    virtual RESULT AddNotify(ClientLayer::INotify* notify) = 0;
    virtual RESULT RemoveNotify(ClientLayer::INotify* notify) = 0;

    virtual RESULT AddDiscoveryNotification(IDiscovery::INotify* notify) = 0;
    virtual RESULT RemoveDiscoveryNotification(IDiscovery::INotify* notify) = 0;
    virtual RESULT StartDiscoveryListening() = 0;
    virtual void StopDiscoveryListening() = 0;
    virtual bool GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* list) = 0;
    virtual bool GetMRUDisplays(std::vector<DisplayInformation>* list) = 0;
    virtual int32_t GetDiscoveredCount() = 0;
    virtual bool GetDisplayInfo(const UUID& displayId, CommonDisplayInfo_t* info) = 0;

    virtual RESULT GetAppliedTags(std::vector<AppliedTag_t>* tags) = 0;
    virtual RESULT ClearAppliedTags() = 0;
    virtual RESULT SetAppliedTags(const std::vector<AppliedTag_t>& tags) = 0;
    // Tag names are UTF-8.
    virtual bool GetDiscoveredTags(std::vector<IDiscovery::Tag>* tags) = 0;
    virtual RESULT SetFilterTags(const std::vector<std::string>& tagNames) = 0;
    virtual RESULT GetDisplayName(std::string* name) = 0;
    virtual RESULT GetAllowClientUpdates(bool* allow) = 0;
    virtual RESULT GetCheckForUpdates(bool* check) = 0;
    // True when a key to check client installers with is configured; without
    // one no upgrade can run.
    virtual bool HasUpgradeKey() = 0;

    // Opens a connection to the display and reads its authentication
    // requirements, then its description.
    virtual RESULT FetchAuthenticationInfo(const CommonDisplayInfo_t& display,
                                           IConnection::AuthenticationInfoStruct* info) = 0;
    virtual RESULT FetchAuthenticationInfo(uint32_t ipv4Address, uint16_t port,
                                           IConnection::AuthenticationInfoStruct* info) = 0;
    // The description the last fetch read.
    virtual RESULT GetConnectedDisplayInfo(DisplayInformation* info) = 0;
    virtual RESULT ConnectToDisplay(const CommonDisplayInfo_t& display, const AuthArguments_t& args) = 0;
    virtual RESULT ConnectToDisplay(uint32_t ipv4Address, uint16_t port, const AuthArguments_t& args) = 0;
    virtual RESULT CancelConnection() = 0;
    // Makes a fetch under way fail at once rather than wait for a display
    // that does not answer; CancelConnection still drops what it leaves.
    virtual void AbortConnecting() = 0;
    // Withdraws the user's posts and ends the session, if there is one.
    virtual void DisconnectFromDisplay() = 0;
    // The user's text for a failed connect.
    virtual std::string GetConnectionErrorMsgFromResult(RESULT result) = 0;

    // A download of the display's client installer, not started; null when
    // this build cannot download one.
    virtual std::unique_ptr<IUpgradeDownload> CreateUpgradeDownload(const DisplayInformation& display) = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
