#include "NetworkCurationImpl.h"

#include "RefCountedBuffer.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// Operations of this interface that the SDK does not carry yet answer
// RESULT_NOT_IMPLEMENTED without any traffic.

RESULT NetworkCurationImpl::SetBasePort(uint16_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetBasePort(uint16_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetBroadcastName(std::string)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetBroadcastName(std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetMaximumConnections(uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetMaximumConnections(uint32_t*, uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetMaximumPublished(uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetMaximumPublished(uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetMaximumAirPlayUsers(uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetMaximumAirPlayUsers(uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetMaximumImageSize(uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetMaximumImageSize(uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetConnectionShowFlags(uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetConnectionShowFlags(uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetSplashScreenCustomizationOptions(const ISerialize&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetSplashScreenCustomizationOptions(ISerialize*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetDiscoveryBroadcastEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetDiscoveryBroadcastEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetPublishToNameServer(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetPublishToNameServer(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetLocalFileFolder(const std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetLocalFileFolder(std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetVdsHostName(const std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetVdsHostName(std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetLocalVideoEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetLocalVideoEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetEncryptionEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetEncryptionEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetBulletinMessageEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetBulletinMessageEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetBulletinMessageText(std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetBulletinMessageText(const std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetEmergencyMessageEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetEmergencyMessageEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetEmergencyMessageText(std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetEmergencyMessageText(const std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetRemoteViewMode(uint32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetRemoteViewMode(uint32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetRuntimeRemoteViewEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetRuntimeRemoteViewEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetSupportedPostTypes(std::set<int32_t>*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetSupportedPostTypes(const std::set<int32_t>&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetTags(std::vector<Tag>*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetTags(const std::vector<Tag>&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::RemoveTags(const std::vector<std::string>&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::ClearTags()
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetBonjourProxyEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetBonjourProxyEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetVideoQosDscp(const DscpValue&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetAudioQosDscp(const DscpValue&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetRssFeedList(const std::vector<RssFeedModelData>&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetRssFeedList(std::vector<RssFeedModelData>*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetDeviceNetworkConfigWifiMode(int32_t)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetDeviceNetworkConfigWifiMode(int32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetWiredEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetWiredEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetDeviceNetworkConfigEthernet(const DeviceNetworkConfigEthernet&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetDeviceNetworkConfigEthernet(DeviceNetworkConfigEthernet*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetDeviceNetworkConfigAccessPoint(const DeviceNetworkConfigAccessPoint&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetDeviceNetworkConfigAccessPoint(DeviceNetworkConfigAccessPoint*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetDeviceNetworkConfigWireless(const DeviceNetworkConfigWireless&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetDeviceNetworkConfigWireless(DeviceNetworkConfigWireless*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetDeviceNetworkConfigFirewall(const int32_t&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetDeviceNetworkConfigFirewall(int32_t*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::ApplyNetworkingChanges()
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::ScanForWifiNetworks(std::vector<DeviceNetworkConfigWireless>*,
                                                std::vector<DeviceNetworkConfigWireless>*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetHttpProxyServerSettings(const HttpProxyServerSettings&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetHttpProxyServerSettings(uint8_t, HttpProxyServerSettings*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::TestProxyServerSettings(const HttpProxyServerSettings&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetAutoTimeEnabled(bool)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetAutoTimeEnabled(bool*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetNTPServer(const std::string&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::GetNTPServer(std::string*)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT NetworkCurationImpl::SetHostName(std::string)
{
    return RESULT_NOT_IMPLEMENTED;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
