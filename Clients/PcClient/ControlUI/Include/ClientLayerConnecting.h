/*
 * Carries the connecting logic's calls to the client layer and keeps no data members, so
 * listeners, discovery results and the connection all live behind it. An attempt goes from
 * FetchAuthenticationInfo through GetConnectedDisplayInfo to ConnectToDisplay; CancelConnection
 * drops what an abandoned one leaves.
 */
#pragma once

#include "IConnectingClientLayer.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// The connecting logic's client layer in the program: the process-wide
// ClientLayer and its discovery manager.
class ClientLayerConnecting : public IConnectingClientLayer {
public:
    // No destructor here withdraws a listener, so each registration needs its own RemoveNotify.
    RESULT AddNotify(ClientLayer::INotify* notify) override;
    RESULT RemoveNotify(ClientLayer::INotify* notify) override;

    RESULT AddDiscoveryNotification(IDiscovery::INotify* notify) override;
    RESULT RemoveDiscoveryNotification(IDiscovery::INotify* notify) override;
    RESULT StartDiscoveryListening() override;
    void StopDiscoveryListening() override;
    // Success is true here, whereas the RESULT calls report it as 0, so the two kinds of check
    // must not be swapped.
    bool GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* list) override;
    bool GetMRUDisplays(std::vector<DisplayInformation>* list) override;
    int32_t GetDiscoveredCount() override;
    bool GetDisplayInfo(const UUID& displayId, CommonDisplayInfo_t* info) override;

    RESULT GetAppliedTags(std::vector<AppliedTag_t>* tags) override;
    RESULT ClearAppliedTags() override;
    RESULT SetAppliedTags(const std::vector<AppliedTag_t>& tags) override;
    bool GetDiscoveredTags(std::vector<IDiscovery::Tag>* tags) override;
    RESULT SetFilterTags(const std::vector<std::string>& tagNames) override;
    RESULT GetDisplayName(std::string* name) override;
    RESULT GetAllowClientUpdates(bool* allow) override;
    RESULT GetCheckForUpdates(bool* check) override;
    bool HasUpgradeKey() override;

    RESULT FetchAuthenticationInfo(const CommonDisplayInfo_t& display,
                                   IConnection::AuthenticationInfoStruct* info) override;
    RESULT FetchAuthenticationInfo(uint32_t ipv4Address, uint16_t port,
                                   IConnection::AuthenticationInfoStruct* info) override;
    // Depends on an earlier fetch, and another fetch replaces what it returns.
    RESULT GetConnectedDisplayInfo(DisplayInformation* info) override;
    RESULT ConnectToDisplay(const CommonDisplayInfo_t& display, const AuthArguments_t& args) override;
    RESULT ConnectToDisplay(uint32_t ipv4Address, uint16_t port, const AuthArguments_t& args) override;
    RESULT CancelConnection() override;
    // Runs on the GUI thread while the fetch it interrupts blocks a pool thread.
    void AbortConnecting() override;
    void DisconnectFromDisplay() override;
    std::string GetConnectionErrorMsgFromResult(RESULT result) override;

    // The caller owns the download, must check for null, and calls Stop before destroying it.
    std::unique_ptr<IUpgradeDownload> CreateUpgradeDownload(const DisplayInformation& display) override;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
