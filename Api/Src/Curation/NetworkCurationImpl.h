#pragma once

#include "CurationCallFrame.h"
#include "DetachableStub.h"
#include "INetworkCuration.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The factory's one network administration object. It also receives the
// display's wifi scan results on the callbacks connection.
class NetworkCurationImpl : public CurationObject<INetworkCuration> {
public:
    NetworkCurationImpl() = default;

    // Also registers the receiver of the scan results; RESULT_FAIL when the
    // callbacks connection refuses it (another object holds the id).
    RESULT Initialize(IConnection* connection) override;

    RESULT SetBasePort(uint16_t port) override;
    RESULT GetBasePort(uint16_t* port) override;
    RESULT SetBroadcastName(std::string name) override;
    RESULT GetBroadcastName(std::string* name) override;
    RESULT SetMaximumConnections(uint32_t value) override;
    RESULT GetMaximumConnections(uint32_t* first, uint32_t* second) override;
    RESULT SetMaximumPublished(uint32_t value) override;
    RESULT GetMaximumPublished(uint32_t* maximum) override;
    RESULT SetMaximumAirPlayUsers(uint32_t value) override;
    RESULT GetMaximumAirPlayUsers(uint32_t* value) override;
    RESULT SetMaximumImageSize(uint32_t value) override;
    RESULT GetMaximumImageSize(uint32_t* value) override;
    RESULT SetConnectionShowFlags(uint32_t flags) override;
    RESULT GetConnectionShowFlags(uint32_t* flags) override;
    RESULT SetSplashScreenCustomizationOptions(const ISerialize& options) override;
    RESULT GetSplashScreenCustomizationOptions(ISerialize* options) override;
    RESULT SetDiscoveryBroadcastEnabled(bool enabled) override;
    RESULT GetDiscoveryBroadcastEnabled(bool* enabled) override;
    RESULT SetPublishToNameServer(bool enabled) override;
    RESULT GetPublishToNameServer(bool* enabled) override;
    RESULT SetLocalFileFolder(const std::string& folder) override;
    RESULT GetLocalFileFolder(std::string* folder) override;
    RESULT SetVdsHostName(const std::string& host) override;
    RESULT GetVdsHostName(std::string* host) override;
    RESULT SetLocalVideoEnabled(bool enabled) override;
    RESULT GetLocalVideoEnabled(bool* enabled) override;
    RESULT SetEncryptionEnabled(bool enabled) override;
    RESULT GetEncryptionEnabled(bool* enabled) override;
    RESULT GetBulletinMessageEnabled(bool* enabled) override;
    RESULT SetBulletinMessageEnabled(bool enabled) override;
    RESULT GetBulletinMessageText(std::string* text) override;
    RESULT SetBulletinMessageText(const std::string& text) override;
    RESULT GetEmergencyMessageEnabled(bool* enabled) override;
    RESULT SetEmergencyMessageEnabled(bool enabled) override;
    RESULT GetEmergencyMessageText(std::string* text) override;
    RESULT SetEmergencyMessageText(const std::string& text) override;
    RESULT SetRemoteViewMode(uint32_t mode) override;
    RESULT GetRemoteViewMode(uint32_t* mode) override;
    RESULT SetRuntimeRemoteViewEnabled(bool enabled) override;
    RESULT GetRuntimeRemoteViewEnabled(bool* enabled) override;
    RESULT GetSupportedPostTypes(std::set<int32_t>* postTypes) override;
    RESULT SetSupportedPostTypes(const std::set<int32_t>& postTypes) override;
    RESULT GetTags(std::vector<Tag>* tags) override;
    RESULT SetTags(const std::vector<Tag>& tags) override;
    RESULT RemoveTags(const std::vector<std::string>& tagNames) override;
    RESULT ClearTags() override;
    RESULT SetBonjourProxyEnabled(bool enabled) override;
    RESULT GetBonjourProxyEnabled(bool* enabled) override;
    RESULT SetVideoQosDscp(const DscpValue& value) override;
    RESULT GetVideoQosDscp(DscpValue* value) override;
    RESULT SetAudioQosDscp(const DscpValue& value) override;
    RESULT GetAudioQosDscp(DscpValue* value) override;
    RESULT SetRssFeedList(const std::vector<RssFeedModelData>& feeds) override;
    RESULT GetRssFeedList(std::vector<RssFeedModelData>* feeds) override;
    RESULT SetDeviceNetworkConfigWifiMode(int32_t mode) override;
    RESULT GetDeviceNetworkConfigWifiMode(int32_t* mode) override;
    RESULT SetWiredEnabled(bool enabled) override;
    RESULT GetWiredEnabled(bool* enabled) override;
    RESULT SetDeviceNetworkConfigEthernet(const DeviceNetworkConfigEthernet& config) override;
    RESULT GetDeviceNetworkConfigEthernet(DeviceNetworkConfigEthernet* config) override;
    RESULT SetDeviceNetworkConfigAccessPoint(const DeviceNetworkConfigAccessPoint& config) override;
    RESULT GetDeviceNetworkConfigAccessPoint(DeviceNetworkConfigAccessPoint* config) override;
    RESULT SetDeviceNetworkConfigWireless(const DeviceNetworkConfigWireless& config) override;
    RESULT GetDeviceNetworkConfigWireless(DeviceNetworkConfigWireless* config) override;
    RESULT SetDeviceNetworkConfigFirewall(const int32_t& setting) override;
    RESULT GetDeviceNetworkConfigFirewall(int32_t* setting) override;
    RESULT ApplyNetworkingChanges() override;
    RESULT ScanForWifiNetworks(std::vector<DeviceNetworkConfigWireless>* first,
                               std::vector<DeviceNetworkConfigWireless>* second) override;
    RESULT SetHttpProxyServerSettings(const HttpProxyServerSettings& settings) override;
    RESULT GetHttpProxyServerSettings(uint8_t selector, HttpProxyServerSettings* settings) override;
    RESULT TestProxyServerSettings(const HttpProxyServerSettings& settings) override;
    RESULT SetAutoTimeEnabled(bool enabled) override;
    RESULT GetAutoTimeEnabled(bool* enabled) override;
    RESULT SetNTPServer(const std::string& server) override;
    RESULT GetNTPServer(std::string* server) override;
    RESULT SetHostName(std::string hostName) override;

    // The display's scan results call: two lists of wireless records, each a
    // Uint32 count and the records. Counts never reach past the bytes
    // present; the lists are written only when both were read whole.
    static RESULT ReadScanResults(IDataStream* request, std::vector<DeviceNetworkConfigWireless>* first,
                                  std::vector<DeviceNetworkConfigWireless>* second);

protected:
    ~NetworkCurationImpl() override;

private:
    using CallbackStub = DetachableStub<NetworkCurationImpl>;

    RESULT HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request, IDataStream* response);
    // Whether the calling thread is the one that delivers the display's
    // calls on the callbacks connection.
    bool OnCallbacksNotificationThread() const;
    // Both DSCP getters and setters: the same call but for the method; logs point at the caller's site.
    RESULT GetQosDscp(const CurationSite& site, uint16_t method, DscpValue* value);
    RESULT SetQosDscp(const CurationSite& site, uint16_t method, const DscpValue& value);

    RefHolder<CallbackStub> m_callbackStub;

    // The latest scan results; each delivery counts one generation up, so a
    // scan takes only results delivered after it began.
    std::mutex m_scanLock;
    std::condition_variable m_scanDelivered;
    uint64_t m_scanGeneration = 0;
    std::vector<DeviceNetworkConfigWireless> m_scanFirst;
    std::vector<DeviceNetworkConfigWireless> m_scanSecond;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
