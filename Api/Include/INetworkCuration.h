#pragma once

#include "IRefCount.h"
#include "ISerialize.h"
#include "ResultCodes.h"
#include "RssFeedModelData.h"

#include <bitset>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The display's network, connection, message, tag and QoS settings.
class INetworkCuration : public virtual IRefCount {
public:
    // A display tag: a name and an index into the user interface's tag
    // colours. On the wire: the name as a string, then the index as one byte.
    class Tag : public ISerialize {
    public:
        Tag() = default;
        Tag(const std::string& tagName, uint8_t tagColorIndex) : name(tagName), colorIndex(tagColorIndex) {}
        Tag(const Tag&) = default;
        Tag& operator=(const Tag&) = default;
        virtual ~Tag() = default;

        // Both return the bitwise OR of the two stream results.
        RESULT Deserialize(IDataStream* stream) override;
        RESULT Serialize(IDataStream* stream) const override;

        bool operator==(const Tag& other) const { return name == other.name && colorIndex == other.colorIndex; }

        std::string name;
        uint8_t colorIndex = 0;
    };

    // Members travel in declaration order; the int32 numbers as their low
    // byte. It may carry a network passphrase: never log the record.
    class DeviceNetworkConfigWireless : public ISerialize {
    public:
        DeviceNetworkConfigWireless() = default;
        DeviceNetworkConfigWireless(const DeviceNetworkConfigWireless&) = default;
        DeviceNetworkConfigWireless& operator=(const DeviceNetworkConfigWireless&) = default;
        virtual ~DeviceNetworkConfigWireless() = default;

        // Both go through all 13 fields and return the bitwise OR of the results.
        RESULT Deserialize(IDataStream* stream) override;
        RESULT Serialize(IDataStream* stream) const override;

        std::string text1;
        int32_t number1 = 0;
        std::string text2;
        std::string text3;
        int32_t number2 = 0;
        int32_t number3 = 0;
        bool flag = true;
        std::string text4;
        std::string text5;
        uint8_t byteValue = 0;
        std::string text6;
        std::string text7;
        std::string text8;
    };

    struct DeviceNetworkConfigAccessPoint {
        std::string text1;
        int32_t number = 0;
        std::string text2;
    };

    // The display's wired network settings. On the wire: the flag as a
    // Bool, then the five strings in declaration order.
    class DeviceNetworkConfigEthernet : public ISerialize {
    public:
        virtual ~DeviceNetworkConfigEthernet() = default;
        // Both go through every field and return the bitwise OR of the results.
        RESULT Deserialize(IDataStream* stream) override;
        RESULT Serialize(IDataStream* stream) const override;

        bool dhcpEnabled = true;
        std::string address;
        std::string subnetMask;
        std::string gateway;
        std::string primaryDns;
        std::string secondaryDns;
    };

    // The display's HTTP proxy. On the wire: enabled as a Bool, the host as
    // a String, the port as a Uint16, then the user name and the password as
    // Strings. The password is a secret: never log the record.
    class HttpProxyServerSettings : public ISerialize {
    public:
        virtual ~HttpProxyServerSettings() = default;
        // Both go through every field and return the bitwise OR of the results.
        RESULT Deserialize(IDataStream* stream) override;
        RESULT Serialize(IDataStream* stream) const override;

        bool enabled = false;
        std::string host;
        uint16_t port = 0;
        std::string userName;
        std::string password;
    };

    // Six DSCP bits, bit 0 the least significant.
    using DscpValue = std::bitset<6>;

    virtual RESULT SetBasePort(uint16_t port) = 0;
    virtual RESULT GetBasePort(uint16_t* port) = 0;
    virtual RESULT SetBroadcastName(std::string name) = 0;
    virtual RESULT GetBroadcastName(std::string* name) = 0;
    virtual RESULT SetMaximumConnections(uint32_t value) = 0;
    virtual RESULT GetMaximumConnections(uint32_t* first, uint32_t* second) = 0;
    virtual RESULT SetMaximumPublished(uint32_t value) = 0;
    virtual RESULT GetMaximumPublished(uint32_t* maximum) = 0;
    virtual RESULT SetMaximumAirPlayUsers(uint32_t value) = 0;
    virtual RESULT GetMaximumAirPlayUsers(uint32_t* value) = 0;
    virtual RESULT SetMaximumImageSize(uint32_t value) = 0;
    virtual RESULT GetMaximumImageSize(uint32_t* value) = 0;
    virtual RESULT SetConnectionShowFlags(uint32_t flags) = 0;
    virtual RESULT GetConnectionShowFlags(uint32_t* flags) = 0;
    virtual RESULT SetSplashScreenCustomizationOptions(const ISerialize& options) = 0;
    virtual RESULT GetSplashScreenCustomizationOptions(ISerialize* options) = 0;
    virtual RESULT SetDiscoveryBroadcastEnabled(bool enabled) = 0;
    virtual RESULT GetDiscoveryBroadcastEnabled(bool* enabled) = 0;
    virtual RESULT SetPublishToNameServer(bool enabled) = 0;
    virtual RESULT GetPublishToNameServer(bool* enabled) = 0;
    virtual RESULT SetLocalFileFolder(const std::string& folder) = 0;
    virtual RESULT GetLocalFileFolder(std::string* folder) = 0;
    virtual RESULT SetVdsHostName(const std::string& host) = 0;
    virtual RESULT GetVdsHostName(std::string* host) = 0;
    virtual RESULT SetLocalVideoEnabled(bool enabled) = 0;
    virtual RESULT GetLocalVideoEnabled(bool* enabled) = 0;
    virtual RESULT SetEncryptionEnabled(bool enabled) = 0;
    virtual RESULT GetEncryptionEnabled(bool* enabled) = 0;
    virtual RESULT GetBulletinMessageEnabled(bool* enabled) = 0;
    virtual RESULT SetBulletinMessageEnabled(bool enabled) = 0;
    virtual RESULT GetBulletinMessageText(std::string* text) = 0;
    virtual RESULT SetBulletinMessageText(const std::string& text) = 0;
    virtual RESULT GetEmergencyMessageEnabled(bool* enabled) = 0;
    virtual RESULT SetEmergencyMessageEnabled(bool enabled) = 0;
    virtual RESULT GetEmergencyMessageText(std::string* text) = 0;
    virtual RESULT SetEmergencyMessageText(const std::string& text) = 0;
    virtual RESULT SetRemoteViewMode(uint32_t mode) = 0;
    virtual RESULT GetRemoteViewMode(uint32_t* mode) = 0;
    virtual RESULT SetRuntimeRemoteViewEnabled(bool enabled) = 0;
    virtual RESULT GetRuntimeRemoteViewEnabled(bool* enabled) = 0;
    virtual RESULT GetSupportedPostTypes(std::set<int32_t>* postTypes) = 0;
    virtual RESULT SetSupportedPostTypes(const std::set<int32_t>& postTypes) = 0;
    virtual RESULT GetTags(std::vector<Tag>* tags) = 0;
    // The count travels as one byte: more than 255 entries are refused with
    // RESULT_INVALID_ARG and nothing is sent.
    virtual RESULT SetTags(const std::vector<Tag>& tags) = 0;
    virtual RESULT RemoveTags(const std::vector<std::string>& tagNames) = 0;
    virtual RESULT ClearTags() = 0;
    virtual RESULT SetBonjourProxyEnabled(bool enabled) = 0;
    virtual RESULT GetBonjourProxyEnabled(bool* enabled) = 0;
    virtual RESULT SetVideoQosDscp(const DscpValue& value) = 0;
    virtual RESULT GetVideoQosDscp(DscpValue* value) = 0;
    virtual RESULT SetAudioQosDscp(const DscpValue& value) = 0;
    virtual RESULT GetAudioQosDscp(DscpValue* value) = 0;
    virtual RESULT SetRssFeedList(const std::vector<RssFeedModelData>& feeds) = 0;
    virtual RESULT GetRssFeedList(std::vector<RssFeedModelData>* feeds) = 0;
    virtual RESULT SetDeviceNetworkConfigWifiMode(int32_t mode) = 0;
    virtual RESULT GetDeviceNetworkConfigWifiMode(int32_t* mode) = 0;
    virtual RESULT SetWiredEnabled(bool enabled) = 0;
    virtual RESULT GetWiredEnabled(bool* enabled) = 0;
    virtual RESULT SetDeviceNetworkConfigEthernet(const DeviceNetworkConfigEthernet& config) = 0;
    virtual RESULT GetDeviceNetworkConfigEthernet(DeviceNetworkConfigEthernet* config) = 0;
    virtual RESULT SetDeviceNetworkConfigAccessPoint(const DeviceNetworkConfigAccessPoint& config) = 0;
    virtual RESULT GetDeviceNetworkConfigAccessPoint(DeviceNetworkConfigAccessPoint* config) = 0;
    virtual RESULT SetDeviceNetworkConfigWireless(const DeviceNetworkConfigWireless& config) = 0;
    virtual RESULT GetDeviceNetworkConfigWireless(DeviceNetworkConfigWireless* config) = 0;
    virtual RESULT SetDeviceNetworkConfigFirewall(const int32_t& setting) = 0;
    virtual RESULT GetDeviceNetworkConfigFirewall(int32_t* setting) = 0;
    virtual RESULT ApplyNetworkingChanges() = 0;
    // Asks the display to scan and waits up to 30 s for the results it
    // delivers afterwards (RESULT_TIMEOUT when none come). Refused with
    // RESULT_WAIT_FAILED on the thread that delivers the display's calls,
    // which the wait would block.
    virtual RESULT ScanForWifiNetworks(std::vector<DeviceNetworkConfigWireless>* first,
                                       std::vector<DeviceNetworkConfigWireless>* second) = 0;
    virtual RESULT SetHttpProxyServerSettings(const HttpProxyServerSettings& settings) = 0;
    virtual RESULT GetHttpProxyServerSettings(uint8_t selector, HttpProxyServerSettings* settings) = 0;
    virtual RESULT TestProxyServerSettings(const HttpProxyServerSettings& settings) = 0;
    virtual RESULT SetAutoTimeEnabled(bool enabled) = 0;
    virtual RESULT GetAutoTimeEnabled(bool* enabled) = 0;
    virtual RESULT SetNTPServer(const std::string& server) = 0;
    virtual RESULT GetNTPServer(std::string* server) = 0;
    virtual RESULT SetHostName(std::string hostName) = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
