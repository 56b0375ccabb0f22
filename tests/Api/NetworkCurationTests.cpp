// The network administration interface: each operation's bytes and the
// frame's cases, the settings kept by the simulated display, tags, lists
// whose counts run past the reply, QoS values marking real sockets, secrets
// kept out of the log, and the wifi scan with its results call.

#include "CurationTestSupport.h"
#include "IConnectionInternal.h"
#include "INetworkCuration.h"
#include "NetworkCurationImpl.h"
#include "NetworkDataStream.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace sdktest {
namespace {

using tavrelo::sim::SIM_IID_NETWORK_CURATION;
using tavrelo::sim::SimPort;
using tavrelo::sim::SimWifiNetwork;
using N = INetworkCuration;
using NetworkRow = CurationRow<N>;
using Wireless = INetworkCuration::DeviceNetworkConfigWireless;
using Tag = INetworkCuration::Tag;

// The request that ScanForWifiNetworks sends. Its answer carries no networks, as those come
// separately in a SCAN_RESULTS call.
constexpr uint16_t SCAN = 66;
// This number travels the other way: the display calls it on the client's network object over the
// callbacks connection, so the tests push it with PushObject instead of looking for it among the
// client's requests.
constexpr uint16_t SCAN_RESULTS = 77;

// A wireless record as it travels: the eight strings, the three numbers'
// low bytes, the flag and the byte, in member order.
std::string WirelessBytes(const std::string& t1, uint8_t n1, const std::string& t2, const std::string& t3, uint8_t n2,
                          uint8_t n3, bool flag, const std::string& t4 = "", const std::string& t5 = "",
                          uint8_t byte = 0, const std::string& t6 = "", const std::string& t7 = "",
                          const std::string& t8 = "")
{
    // A string is its 32-bit little-endian length followed by its characters, so an empty string
    // still takes four bytes. A record with eight empty strings is therefore 8 * 4 + 3 + 1 + 1 =
    // 37 bytes, and leaving out an empty field would shift all that follow it.
    return Str(t1) + U8(n1) + Str(t2) + Str(t3) + U8(n2) + U8(n3) + U8(flag ? 1 : 0) + Str(t4) + Str(t5) + U8(byte) +
           Str(t6) + Str(t7) + Str(t8);
}

// How the simulator reports a scanned network.
std::string NetworkBytes(const SimWifiNetwork& n)
{
    // The generic record gives its fields a meaning only through this order: ssid in text1, signal
    // in number1, security in text2, bssid in text3 and channel in number2.
    // ScanResultsArriveThroughTheResultsCall relies on the same mapping when it checks number1,
    // text3 and number2.
    return WirelessBytes(n.ssid, n.signal, n.security, n.bssid, n.channel, 0, true);
}

// Builds the payload of a results call: a 32-bit count and its records for the networks in range,
// then the same for the known ones. Nothing separates the lists, so both counts must be there even
// for empty lists, which makes the smallest payload eight zero bytes.
std::string ScanResultsBytes(const std::vector<SimWifiNetwork>& first, const std::vector<SimWifiNetwork>& second)
{
    std::string bytes = U32(static_cast<uint32_t>(first.size()));
    for (const SimWifiNetwork& n : first) {
        bytes += NetworkBytes(n);
    }
    bytes += U32(static_cast<uint32_t>(second.size()));
    for (const SimWifiNetwork& n : second) {
        bytes += NetworkBytes(n);
    }
    return bytes;
}

// Reduces a list to its text1 values in order, so that one comparison covers the size, the order
// and the identity of the networks.
std::vector<std::string> Names(const std::vector<Wireless>& list)
{
    std::vector<std::string> names;
    for (const Wireless& w : list) {
        names.push_back(w.text1);
    }
    return names;
}

// Fixture for the tests that need a display: it connects through the base fixture and holds the
// network interface. The record and reader tests further down use plain TEST, since they work on a
// data stream alone.
class NetworkCurationTest : public CurationFixture {
protected:
    void SetUp() override
    {
        // StartWithCurator reports failure with fatal assertions, which leave only the function
        // they stand in. Without this wrapper SetUp would go on and use a curator that may not
        // exist.
        ASSERT_NO_FATAL_FAILURE(StartWithCurator());
        ASSERT_EQ(curator->GetNetworkCuration(network.out()), RESULT_OK);
    }

    // The client's callbacks connection at the display (this test's only client).
    UUID CallbacksConnection()
    {
        // Zero connections and two or more both give a nil id, so a caller must check IsNil before
        // pushing to it. A test that opens a second client cannot use this helper while both are
        // connected.
        const auto ids = sim->ClientCallbackConnections();
        return ids.size() == 1 ? ids[0] : UUID();
    }

    Ref<INetworkCuration> network;
};

// Builds one table row for each operation, with its method number, its call, the request bytes it
// must send, the reply to feed it and a check of what it read. RunCurationTable then runs the rows
// against the connected object and the bare one.
TEST_F(NetworkCurationTest, EveryOperationThroughTheFrame)
{
    // An implementation object on which this test does not call Initialize, so it belongs to no
    // connection. OneResultsReceiverPerConnection shows the result such an object gives:
    // RESULT_NOT_INITIALIZED.
    RefHolder<NetworkCurationImpl> bare;
    bare.Attach(new NetworkCurationImpl());

    // The rows capture these variables by reference and several rows share one, number above all.
    // A row's check must therefore run before another row's call overwrites the value, and the
    // variables must outlive the table.
    bool flag = false;
    uint16_t port = 0;
    uint32_t number = 0;
    uint32_t second = 0;
    int32_t setting = 0;
    std::string text;
    std::set<int32_t> postTypes;
    std::vector<Tag> tags;
    std::vector<RssFeedModelData> feeds;
    // The value travels as text, the highest bit first: 46 goes out as "101110" and 0 as "000000",
    // with leading zeros kept. Reading takes shorter text, so "101" gives 5, and of longer text
    // the first six characters, so "1000101" gives 100010, which is 34.
    N::DscpValue dscp;

    Wireless wireless;
    wireless.text1 = "Office";
    // Too wide for the one byte this number gets on the wire: the low byte of 0x1FF is 0xFF, so
    // 511 goes out and 255 comes back.
    wireless.number1 = 0x1FF;
    wireless.text2 = "WPA2";
    wireless.text3 = "s3cret-passphrase";
    wireless.number2 = 2;
    wireless.number3 = 3;
    // Differs from the default, which is true, so a Deserialize that skipped the flag would be
    // noticed. The strings left unset here must still appear in the bytes as empty ones.
    wireless.flag = false;
    wireless.text4 = "d";
    wireless.byteValue = 9;
    wireless.text8 = "h";
    const std::string wirelessBytes =
        WirelessBytes("Office", 0xFF, "WPA2", "s3cret-passphrase", 2, 3, false, "d", "", 9, "", "", "h");
    Wireless wirelessRead;
    N::DeviceNetworkConfigEthernet ethernet;
    // The default is true, so false both in the request and after reading shows that the byte
    // really travels.
    ethernet.dhcpEnabled = false;
    ethernet.address = "10.0.0.5";
    ethernet.subnetMask = "255.255.255.0";
    ethernet.gateway = "10.0.0.1";
    ethernet.primaryDns = "10.0.0.2";
    // The last string is the field that was left unset. It keeps its place as four zero bytes.
    const std::string ethernetBytes =
        U8(0) + Str("10.0.0.5") + Str("255.255.255.0") + Str("10.0.0.1") + Str("10.0.0.2") + Str("");
    N::DeviceNetworkConfigEthernet ethernetRead;
    N::HttpProxyServerSettings proxy;
    proxy.enabled = true;
    proxy.host = "proxy.local";
    proxy.port = 3128;
    proxy.userName = "alice";
    proxy.password = "pa55";
    // The port takes two bytes, low byte first: 3128 is 0x0C38 and travels as 38 0C.
    const std::string proxyBytes = U8(1) + Str("proxy.local") + U16(3128) + Str("alice") + Str("pa55");
    N::HttpProxyServerSettings proxyRead;
    N::DeviceNetworkConfigAccessPoint accessPoint{"Display", 0x1FF, "key"};
    N::DeviceNetworkConfigAccessPoint accessPointRead;
    // Any record the caller chooses carries the splash-screen options.
    Tag options("logo", 4);
    Tag optionsRead;
    RssFeedModelData feed;
    feed.feedFlag = true;
    feed.feedFirstString = "News";
    feed.feedNumber = 30;
    feed.feedSecondString = "http://news";
    // One feed without the list's count. The rows put U32(1) in front, and use the same bytes as
    // the setter's request and as the getter's reply.
    const std::string feedBytes = U8(1) + Str("News") + U32(30) + Str("http://news");
    const RESULT F = RESULT_FAIL;

    // The columns begin with name, method number, call, expected request, reply to give and check.
    // The expected request leaves out the object's 16-byte id, which stands in front of the
    // arguments in what the simulator records.
    std::vector<NetworkRow> rows = {
        // Connection and discovery settings.
        {"SetBasePort", 18, [](N* n) { return n->SetBasePort(65535); }, "\xFF\xFF", "", nullptr},
        {"GetBasePort", 19, [&](N* n) { return n->GetBasePort(&port); }, "", U16(0x1234),
         [&] { EXPECT_EQ(port, 0x1234); }},
        {"SetBroadcastName", 0, [](N* n) { return n->SetBroadcastName(""); }, U32(0), "", nullptr},
        {"GetBroadcastName", 1, [&](N* n) { return n->GetBroadcastName(&text); }, "", Str("Lobby"),
         [&] { EXPECT_EQ(text, "Lobby"); }},
        {"SetMaximumConnections", 2, [](N* n) { return n->SetMaximumConnections(7); }, U32(7), "", nullptr},
        // The first value goes out as the caller set it.
        {"GetMaximumConnections", 3,
         [&](N* n) {
             // Set inside the lambda because the call both sends number and overwrites it. After
             // one reply it holds 25, so a second run of the row without this line would send 25
             // where the table expects 7.
             number = 7;
             return n->GetMaximumConnections(&number, &second);
         },
         U32(7), U32(25) + U32(3),
         [&] {
             EXPECT_EQ(number, 25u);
             EXPECT_EQ(second, 3u);
         }},
        {"SetMaximumPublished", 4, [](N* n) { return n->SetMaximumPublished(9); }, U32(9), "", nullptr},
        {"GetMaximumPublished", 5,
         [&](N* n) {
             // Set again for the same reason as above: number is sent with the request and may
             // still hold what another row read into it.
             number = 7;
             return n->GetMaximumPublished(&number);
         },
         U32(7), U32(25), [&] { EXPECT_EQ(number, 25u); }},
        {"SetMaximumAirPlayUsers", 20, [](N* n) { return n->SetMaximumAirPlayUsers(4); }, U32(4), "", nullptr},
        {"GetMaximumAirPlayUsers", 21, [&](N* n) { return n->GetMaximumAirPlayUsers(&number); }, "", U32(5),
         [&] { EXPECT_EQ(number, 5u); }},
        {"SetMaximumImageSize", 6, [](N* n) { return n->SetMaximumImageSize(4096); }, U32(4096), "", nullptr, true},
        {"GetMaximumImageSize", 7, [&](N* n) { return n->GetMaximumImageSize(&number); }, "", U32(2048),
         [&] { EXPECT_EQ(number, 2048u); }},
        {"SetConnectionShowFlags", 8, [](N* n) { return n->SetConnectionShowFlags(0x80000001u); }, U32(0x80000001u), "",
         nullptr},
        {"GetConnectionShowFlags", 9, [&](N* n) { return n->GetConnectionShowFlags(&number); }, "", U32(6),
         [&] { EXPECT_EQ(number, 6u); }},
        {"SetLocalFileFolder", 14, [](N* n) { return n->SetLocalFileFolder("/srv"); }, Str("/srv"), "", nullptr},
        {"GetLocalFileFolder", 15, [&](N* n) { return n->GetLocalFileFolder(&text); }, "", Str("/m"),
         [&] { EXPECT_EQ(text, "/m"); }},
        {"SetVdsHostName", 22, [](N* n) { return n->SetVdsHostName("vds"); }, Str("vds"), "", nullptr},
        {"GetVdsHostName", 23, [&](N* n) { return n->GetVdsHostName(&text); }, "", Str("vds.example"),
         [&] { EXPECT_EQ(text, "vds.example"); }},
        // Device network configuration.
        {"SetDeviceNetworkConfigWifiMode", 56, [](N* n) { return n->SetDeviceNetworkConfigWifiMode(0x1FF); }, "\xFF",
         "", nullptr, true},
        {"GetDeviceNetworkConfigWifiMode", 57, [&](N* n) { return n->GetDeviceNetworkConfigWifiMode(&setting); }, "",
         "\xFF", [&] { EXPECT_EQ(setting, 255); }},
        {"SetDeviceNetworkConfigEthernet", 58, [&](N* n) { return n->SetDeviceNetworkConfigEthernet(ethernet); },
         ethernetBytes, "", nullptr},
        {"GetDeviceNetworkConfigEthernet", 59, [&](N* n) { return n->GetDeviceNetworkConfigEthernet(&ethernetRead); },
         "", ethernetBytes,
         [&] {
             // ethernetRead starts with dhcpEnabled true, so false can only come from the reply's
             // first byte.
             EXPECT_FALSE(ethernetRead.dhcpEnabled);
             EXPECT_EQ(ethernetRead.primaryDns, "10.0.0.2");
         },
         false, F},
        {"SetDeviceNetworkConfigAccessPoint", 60,
         [&](N* n) { return n->SetDeviceNetworkConfigAccessPoint(accessPoint); },
         Str("Display") + U8(0xFF) + Str("key"), "", nullptr},
        {"GetDeviceNetworkConfigAccessPoint", 61,
         [&](N* n) { return n->GetDeviceNetworkConfigAccessPoint(&accessPointRead); }, "",
         Str("Display") + U8(0xFF) + Str("key"),
         [&] {
             EXPECT_EQ(accessPointRead.text1, "Display");
             // The byte 0xFF is widened without a sign, which gives 255 and not -1 or the 511 that
             // was set.
             EXPECT_EQ(accessPointRead.number, 255);
             EXPECT_EQ(accessPointRead.text2, "key");
         }},
        {"SetDeviceNetworkConfigWireless", 62, [&](N* n) { return n->SetDeviceNetworkConfigWireless(wireless); },
         wirelessBytes, "", nullptr},
        {"GetDeviceNetworkConfigWireless", 63, [&](N* n) { return n->GetDeviceNetworkConfigWireless(&wirelessRead); },
         "", wirelessBytes,
         [&] {
             // The fields checked are spread from the third string to the last one. If one field
             // in between were read with the wrong width, text8 would no longer come out as "h".
             EXPECT_EQ(wirelessRead.text3, "s3cret-passphrase");
             EXPECT_EQ(wirelessRead.number1, 255);
             EXPECT_FALSE(wirelessRead.flag);
             EXPECT_EQ(wirelessRead.byteValue, 9);
             EXPECT_EQ(wirelessRead.text8, "h");
         },
         false, F},
        {"SetDeviceNetworkConfigFirewall", 64,
         [](N* n) {
             // Sent as one byte like the wifi mode, so 0x1FF becomes 0xFF.
             const int32_t value = 0x1FF;
             return n->SetDeviceNetworkConfigFirewall(value);
         },
         "\xFF", "", nullptr},
        {"GetDeviceNetworkConfigFirewall", 65, [&](N* n) { return n->GetDeviceNetworkConfigFirewall(&setting); }, "",
         U8(2), [&] { EXPECT_EQ(setting, 2); }},
        {"ApplyNetworkingChanges", 76, [](N* n) { return n->ApplyNetworkingChanges(); }, "", "", nullptr},
        {"SetHttpProxyServerSettings", 78, [&](N* n) { return n->SetHttpProxyServerSettings(proxy); }, proxyBytes, "",
         nullptr},
        {"GetHttpProxyServerSettings", 79, [&](N* n) { return n->GetHttpProxyServerSettings(1, &proxyRead); }, U8(1),
         proxyBytes,
         [&] {
             // The argument 1 of the getter travels as one byte and picks which settings are
             // meant. The password is the reply's last field, so reading it correctly depends on
             // all the fields before it.
             EXPECT_EQ(proxyRead.host, "proxy.local");
             EXPECT_EQ(proxyRead.port, 3128);
             EXPECT_EQ(proxyRead.password, "pa55");
         },
         false, F},
        {"TestProxyServerSettings", 80, [&](N* n) { return n->TestProxyServerSettings(proxy); }, proxyBytes, "",
         nullptr},
        {"SetHostName", 67, [](N* n) { return n->SetHostName("room-12"); }, Str("room-12"), "", nullptr},
        {"SetNTPServer", 52, [](N* n) { return n->SetNTPServer("ntp.local"); }, Str("ntp.local"), "", nullptr},
        {"GetNTPServer", 53, [&](N* n) { return n->GetNTPServer(&text); }, "", Str("time.local"),
         [&] { EXPECT_EQ(text, "time.local"); }},
        // Messages, remote view, content types, tags, feeds and QoS.
        {"SetSplashScreenCustomizationOptions", 81,
         [&](N* n) { return n->SetSplashScreenCustomizationOptions(options); }, Str("logo") + U8(4), "", nullptr},
        {"GetSplashScreenCustomizationOptions", 82,
         [&](N* n) { return n->GetSplashScreenCustomizationOptions(&optionsRead); }, "", Str("icon") + U8(5),
         [&] { EXPECT_EQ(optionsRead, Tag("icon", 5)); }},
        {"GetBulletinMessageText", 70, [&](N* n) { return n->GetBulletinMessageText(&text); }, "", Str("Hello"),
         [&] { EXPECT_EQ(text, "Hello"); }},
        {"SetBulletinMessageText", 71, [](N* n) { return n->SetBulletinMessageText("Bye"); }, Str("Bye"), "", nullptr},
        {"GetEmergencyMessageText", 74, [&](N* n) { return n->GetEmergencyMessageText(&text); }, "", Str("Fire"),
         [&] { EXPECT_EQ(text, "Fire"); }},
        {"SetEmergencyMessageText", 75, [](N* n) { return n->SetEmergencyMessageText("Leave"); }, Str("Leave"), "",
         nullptr},
        {"SetRemoteViewMode", 44, [](N* n) { return n->SetRemoteViewMode(0x10002u); }, U16(2), "", nullptr},
        {"GetRemoteViewMode", 45, [&](N* n) { return n->GetRemoteViewMode(&number); }, "", "\xFF\xFF",
         [&] { EXPECT_EQ(number, 65535u); }},
        {"GetSupportedPostTypes", 24, [&](N* n) { return n->GetSupportedPostTypes(&postTypes); }, "",
         U32(3) + "\x03\x01\x03",
         [&] {
             // The reply lists three codes, 3, 1 and 3. Its count is the number of bytes, not of
             // distinct codes, so the repeated 3 is read and then absorbed by the set.
             EXPECT_EQ(postTypes, (std::set<int32_t>{1, 3}));
         },
         false, F},
        // Ascending, each code's low byte.
        {"SetSupportedPostTypes", 25,
         [](N* n) {
             // The set sorts by the full value, giving 2, 5, 7 and 260, and the cut to one byte
             // comes after that. 260 is 0x104 and travels as 04, which is why the bytes end in 04
             // behind 07.
             return n->SetSupportedPostTypes({7, 2, 5, 260});
         },
         U32(4) + "\x02\x05\x07\x04", "", nullptr},
        {"GetTags", 87, [&](N* n) { return n->GetTags(&tags); }, "", U8(2) + Str("A") + U8(1) + Str("Bee") + U8(2),
         [&] {
             // Tag lists carry a one-byte count, unlike the 32-bit counts of post types and feeds.
             EXPECT_EQ(tags, (std::vector<Tag>{Tag("A", 1), Tag("Bee", 2)}));
         },
         false, F},
        {"SetTags", 88,
         [](N* n) {
             // A tag with an empty name and the number 0 is still an entry: it is counted and
             // takes five bytes.
             return n->SetTags({Tag("Lobby", 7), Tag("", 0)});
         },
         U8(2) + Str("Lobby") + U8(7) + Str("") + U8(0), "", nullptr},
        {"RemoveTags", 90,
         [](N* n) {
             // Removal goes by name alone, so the entries are plain strings without the number
             // byte that SetTags adds.
             return n->RemoveTags({"a", "bc"});
         },
         U8(2) + Str("a") + Str("bc"), "", nullptr},
        {"ClearTags", 89, [](N* n) { return n->ClearTags(); }, "", "", nullptr},
        {"SetVideoQosDscp", 85, [](N* n) { return n->SetVideoQosDscp(N::DscpValue(46)); }, Str("101110"), "", nullptr,
         true},
        {"GetVideoQosDscp", 86, [&](N* n) { return n->GetVideoQosDscp(&dscp); }, "", Str("101"),
         [&] { EXPECT_EQ(dscp.to_ulong(), 5u); }},
        {"SetAudioQosDscp", 83, [](N* n) { return n->SetAudioQosDscp(N::DscpValue(0)); }, Str("000000"), "", nullptr,
         true},
        {"GetAudioQosDscp", 84, [&](N* n) { return n->GetAudioQosDscp(&dscp); }, "", Str("1000101"),
         [&] { EXPECT_EQ(dscp.to_ulong(), 34u); }},
        {"SetRssFeedList", 92, [&](N* n) { return n->SetRssFeedList({feed}); }, U32(1) + feedBytes, "", nullptr},
        {"GetRssFeedList", 91, [&](N* n) { return n->GetRssFeedList(&feeds); }, "", U32(1) + feedBytes,
         [&] {
             // Fatal, because the lines below index the list.
             ASSERT_EQ(feeds.size(), 1u);
             EXPECT_TRUE(feeds[0].feedFlag);
             EXPECT_EQ(feeds[0].feedNumber, 30u);
             EXPECT_EQ(feeds[0].feedSecondString, "http://news");
         },
         false, F},
    };
    // The setter's number comes first and the getter's second. The rows made here all read into
    // the same flag, so the rule about shared variables holds for them too.
    AddBoolRows<N>(rows, "DiscoveryBroadcastEnabled", 10, 11, &N::SetDiscoveryBroadcastEnabled,
                   &N::GetDiscoveryBroadcastEnabled, &flag);
    AddBoolRows<N>(rows, "PublishToNameServer", 12, 13, &N::SetPublishToNameServer, &N::GetPublishToNameServer, &flag);
    AddBoolRows<N>(rows, "LocalVideoEnabled", 16, 17, &N::SetLocalVideoEnabled, &N::GetLocalVideoEnabled, &flag);
    AddBoolRows<N>(rows, "EncryptionEnabled", 54, 55, &N::SetEncryptionEnabled, &N::GetEncryptionEnabled, &flag);
    // Here the setter has the higher number, as for the two message switches 69/68 and 73/72.
    // Swapping these arguments to match the other pairs would test the wrong methods.
    AddBoolRows<N>(rows, "BonjourProxyEnabled", 31, 30, &N::SetBonjourProxyEnabled, &N::GetBonjourProxyEnabled, &flag);
    AddBoolRows<N>(rows, "WiredEnabled", 42, 43, &N::SetWiredEnabled, &N::GetWiredEnabled, &flag);
    AddBoolRows<N>(rows, "AutoTimeEnabled", 50, 51, &N::SetAutoTimeEnabled, &N::GetAutoTimeEnabled, &flag);
    AddBoolRows<N>(rows, "BulletinMessageEnabled", 69, 68, &N::SetBulletinMessageEnabled, &N::GetBulletinMessageEnabled,
                   &flag);
    AddBoolRows<N>(rows, "EmergencyMessageEnabled", 73, 72, &N::SetEmergencyMessageEnabled,
                   &N::GetEmergencyMessageEnabled, &flag);
    AddBoolRows<N>(rows, "RuntimeRemoteViewEnabled", 46, 47, &N::SetRuntimeRemoteViewEnabled,
                   &N::GetRuntimeRemoteViewEnabled, &flag);
    // 55 rows are written out and the ten AddBoolRows calls add a setter and a getter each, which
    // makes 75. A new operation needs its row and a new number here; the assertion stops the test
    // before a partly filled table runs.
    ASSERT_EQ(rows.size(), 75u) << "every operation of the interface but the wifi scan";

    // A code that the row's reply does not contain. The set must be empty after the run, which
    // needs GetSupportedPostTypes to clear its argument even in a call that adds nothing.
    postTypes = {9};
    RunCurationTable<N>(*this, *sim, SIM_IID_NETWORK_CURATION, network.get(), bare.Get(), rows);
    EXPECT_TRUE(postTypes.empty()) << "the set is emptied before any check";
}

// A value read straight into the caller's variable is read only after a
// successful call, except the base port and the broadcast name, which a
// failed call's reply would still fill; a failed call reports the run-time
// remote view off.
TEST_F(NetworkCurationTest, WhatAFailedCallLeaves)
{
    // The four getters under test, by number: 47 run-time remote view, 5 maximum published, 87
    // tags and 19 base port. Other methods keep answering normally.
    sim->ForceStatus(SIM_IID_NETWORK_CURATION, 47, RESULT_INVALID_ARG);
    sim->ForceStatus(SIM_IID_NETWORK_CURATION, 5, RESULT_INVALID_ARG);
    sim->ForceStatus(SIM_IID_NETWORK_CURATION, 87, RESULT_INVALID_ARG);
    sim->ForceStatus(SIM_IID_NETWORK_CURATION, 19, RESULT_INVALID_ARG);
    // Starts as true so that the false expected after the failure must have been written by the
    // call.
    bool enabled = true;
    EXPECT_EQ(network->GetRuntimeRemoteViewEnabled(&enabled), RESULT_INVALID_ARG);
    EXPECT_FALSE(enabled);
    uint32_t maximum = 7;
    EXPECT_EQ(network->GetMaximumPublished(&maximum), RESULT_INVALID_ARG);
    EXPECT_EQ(maximum, 7u);
    // Seeded with one entry to tell a list left alone from one that was cleared.
    std::vector<Tag> tags{Tag("kept", 1)};
    EXPECT_EQ(network->GetTags(&tags), RESULT_INVALID_ARG);
    EXPECT_EQ(tags.size(), 1u);
    // The call reads the reply even after a failure, but the forced status comes without bytes, so
    // there is nothing to replace the 9 with.
    uint16_t port = 9;
    EXPECT_EQ(network->GetBasePort(&port), RESULT_INVALID_ARG);
    EXPECT_EQ(port, 9) << "a failed call carries no bytes here";

    // Not connected: the value stays too.
    sim->ClearForcedStatuses();
    sim->DropAllConnections();
    // The client learns of the drop on its own time. Calling before the listener has reported the
    // loss would race with it and could give another result.
    ASSERT_TRUE(listener.WaitForPrefix("lost", 10000));
    // The earlier failure set this to false. It has to be true again to show that a call without a
    // connection does not touch it, unlike one the display refuses.
    enabled = true;
    EXPECT_EQ(network->GetRuntimeRemoteViewEnabled(&enabled), RESULT_NOT_CONNECTED);
    EXPECT_TRUE(enabled);
}

// Each connection setting's setter has an even method number and its getter
// the next one; what is set is what the display answers afterwards.
TEST_F(NetworkCurationTest, ConnectionSettingsComeInEvenOddPairsAndAreKept)
{
    // One setting: how to set it, how to read it back and what must then be found. The lambdas
    // hold references to the locals below, so the pairs must not outlive them.
    struct Pair {
        std::string name;
        std::function<RESULT()> set;
        std::function<RESULT()> get;
        std::function<void()> check;
    };
    uint16_t port = 0;
    std::string text;
    uint32_t number = 0;
    uint32_t count = 0;
    bool flag = false;
    const std::vector<Pair> pairs = {
        {"BasePort", [&] { return network->SetBasePort(53200); }, [&] { return network->GetBasePort(&port); },
         [&] { EXPECT_EQ(port, 53200); }},
        {"BroadcastName", [&] { return network->SetBroadcastName("Room 12"); },
         [&] { return network->GetBroadcastName(&text); }, [&] { EXPECT_EQ(text, "Room 12"); }},
        {"MaximumConnections", [&] { return network->SetMaximumConnections(12); },
         [&] {
             // The current value of number is sent with this request and other pairs share the
             // variable, so it gets a fixed value that differs from the expected 12.
             number = 0;
             return network->GetMaximumConnections(&number, &count);
         },
         [&] {
             EXPECT_EQ(number, 12u);
             EXPECT_EQ(count, 1u) << "one user connected";
         }},
        {"MaximumPublished", [&] { return network->SetMaximumPublished(8); },
         [&] { return network->GetMaximumPublished(&number); }, [&] { EXPECT_EQ(number, 8u); }},
        {"MaximumImageSize", [&] { return network->SetMaximumImageSize(4096); },
         [&] { return network->GetMaximumImageSize(&number); }, [&] { EXPECT_EQ(number, 4096u); }},
        {"ConnectionShowFlags", [&] { return network->SetConnectionShowFlags(5); },
         [&] { return network->GetConnectionShowFlags(&number); }, [&] { EXPECT_EQ(number, 5u); }},
        {"DiscoveryBroadcastEnabled", [&] { return network->SetDiscoveryBroadcastEnabled(false); },
         [&] { return network->GetDiscoveryBroadcastEnabled(&flag); }, [&] { EXPECT_FALSE(flag); }},
        {"PublishToNameServer", [&] { return network->SetPublishToNameServer(true); },
         [&] { return network->GetPublishToNameServer(&flag); }, [&] { EXPECT_TRUE(flag); }},
        {"LocalFileFolder", [&] { return network->SetLocalFileFolder("/srv/media"); },
         [&] { return network->GetLocalFileFolder(&text); }, [&] { EXPECT_EQ(text, "/srv/media"); }},
        {"LocalVideoEnabled", [&] { return network->SetLocalVideoEnabled(false); },
         [&] { return network->GetLocalVideoEnabled(&flag); }, [&] { EXPECT_FALSE(flag); }},
        {"MaximumAirPlayUsers", [&] { return network->SetMaximumAirPlayUsers(2); },
         [&] { return network->GetMaximumAirPlayUsers(&number); }, [&] { EXPECT_EQ(number, 2u); }},
        {"VdsHostName", [&] { return network->SetVdsHostName("vds.example.org"); },
         [&] { return network->GetVdsHostName(&text); }, [&] { EXPECT_EQ(text, "vds.example.org"); }},
        {"EncryptionEnabled", [&] { return network->SetEncryptionEnabled(true); },
         [&] { return network->GetEncryptionEnabled(&flag); }, [&] { EXPECT_TRUE(flag); }},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        // Empties the record of calls so that the two found below belong to this pair.
        sim->ClearCalls();
        ASSERT_EQ(pair.set(), RESULT_OK);
        ASSERT_EQ(pair.get(), RESULT_OK);
        pair.check();
        const auto calls = ClientCalls();
        ASSERT_EQ(calls.size(), 2u);
        // For example, the base port uses 18 and 19 and the connection limit 2 and 3. Settings
        // whose numbers do not follow this, such as the Bonjour proxy with setter 31 and getter
        // 30, must stay out of this table.
        EXPECT_EQ(calls[0].method % 2, 0) << calls[0].method;
        EXPECT_EQ(calls[1].method, calls[0].method + 1);
    }
}

// Sets values and reads them back from the display's own state, with no forced replies. It also
// covers arguments the display refuses and what a guest may not do.
TEST_F(NetworkCurationTest, DeviceAndMessageSettingsAreKept)
{
    Wireless wireless;
    wireless.text1 = "Office";
    wireless.text3 = "passphrase";
    // Fits into one byte, so it comes back unchanged, unlike the 0x1FF of the table test.
    wireless.number1 = 3;
    ASSERT_EQ(network->SetDeviceNetworkConfigWireless(wireless), RESULT_OK);
    Wireless read;
    ASSERT_EQ(network->GetDeviceNetworkConfigWireless(&read), RESULT_OK);
    EXPECT_EQ(read.text3, "passphrase");
    EXPECT_EQ(read.number1, 3);

    N::HttpProxyServerSettings proxy;
    proxy.enabled = true;
    proxy.host = "proxy";
    proxy.port = 8080;
    ASSERT_EQ(network->SetHttpProxyServerSettings(proxy), RESULT_OK);
    N::HttpProxyServerSettings current;
    N::HttpProxyServerSettings factory;
    // 0 asks for the settings in use and 1 for the factory ones. The factory record stays disabled
    // although an enabled proxy was just set, and the selector 2 is refused.
    ASSERT_EQ(network->GetHttpProxyServerSettings(0, &current), RESULT_OK);
    ASSERT_EQ(network->GetHttpProxyServerSettings(1, &factory), RESULT_OK);
    EXPECT_EQ(current.port, 8080);
    EXPECT_FALSE(factory.enabled);
    EXPECT_EQ(network->GetHttpProxyServerSettings(2, &factory), RESULT_INVALID_ARG);
    EXPECT_EQ(network->TestProxyServerSettings(proxy), RESULT_OK);
    // Changes the local record alone. The display tests the settings sent with the call, not the
    // port 8080 it has stored.
    proxy.port = 0;
    EXPECT_EQ(network->TestProxyServerSettings(proxy), RESULT_FAIL) << "a proxy without a port";

    N::DeviceNetworkConfigAccessPoint accessPoint{"Display", 11, "key"};
    ASSERT_EQ(network->SetDeviceNetworkConfigAccessPoint(accessPoint), RESULT_OK);
    N::DeviceNetworkConfigAccessPoint accessPointRead;
    ASSERT_EQ(network->GetDeviceNetworkConfigAccessPoint(&accessPointRead), RESULT_OK);
    EXPECT_EQ(accessPointRead.number, 11);
    EXPECT_EQ(accessPointRead.text2, "key");

    ASSERT_EQ(network->SetHostName("room-12"), RESULT_OK);
    // Looks at the simulator's state directly, because the interface has no getter for the host
    // name in the table above.
    EXPECT_EQ(sim->Config().display.hostName, "room-12");
    EXPECT_EQ(network->SetHostName("not a host"), RESULT_INVALID_ARG);

    ASSERT_EQ(network->SetEmergencyMessageText("Leave the building"), RESULT_OK);
    std::string text;
    ASSERT_EQ(network->GetEmergencyMessageText(&text), RESULT_OK);
    EXPECT_EQ(text, "Leave the building");

    // Given as 4, 2 and compared as a set, so the order plays no part.
    ASSERT_EQ(network->SetSupportedPostTypes({4, 2}), RESULT_OK);
    std::set<int32_t> types;
    ASSERT_EQ(network->GetSupportedPostTypes(&types), RESULT_OK);
    EXPECT_EQ(types, (std::set<int32_t>{2, 4}));

    RssFeedModelData feed;
    feed.feedFirstString = "Weather";
    feed.feedNumber = 15;
    // The same feed twice must come back twice: a feed list keeps duplicates, where the post types
    // lose them.
    ASSERT_EQ(network->SetRssFeedList({feed, feed}), RESULT_OK);
    std::vector<RssFeedModelData> feeds;
    ASSERT_EQ(network->GetRssFeedList(&feeds), RESULT_OK);
    ASSERT_EQ(feeds.size(), 2u);
    EXPECT_EQ(feeds[1].feedFirstString, "Weather");
    // An empty list is a real request that replaces the stored feeds. Treating it as nothing to do
    // would leave the two feeds from above.
    ASSERT_EQ(network->SetRssFeedList({}), RESULT_OK);
    ASSERT_EQ(network->GetRssFeedList(&feeds), RESULT_OK);
    EXPECT_TRUE(feeds.empty());

    // A guest may read neither the wireless passphrase nor the proxy account.
    Ref<IConnection> guest;
    Ref<ICuration> guestCurator;
    ASSERT_NO_FATAL_FAILURE(LogOnGuest(guest, guestCurator));
    Ref<INetworkCuration> guestNetwork;
    ASSERT_EQ(guestCurator->GetNetworkCuration(guestNetwork.out()), RESULT_OK);
    // Fresh and empty, so an empty text3 after the refused call shows that no passphrase came
    // along with the failure.
    Wireless hidden;
    EXPECT_TRUE(Failed(guestNetwork->GetDeviceNetworkConfigWireless(&hidden)));
    EXPECT_TRUE(hidden.text3.empty());
    EXPECT_TRUE(Failed(guestNetwork->GetHttpProxyServerSettings(0, &current)));
    EXPECT_TRUE(Failed(guestNetwork->SetBroadcastName("mine")));
}

// The path the client layer takes: the mode, then the run-time switch,
// which the display announces to every client.
TEST_F(NetworkCurationTest, RemoteViewAsTheClientLayerUsesIt)
{
    // Starts at a value the display does not hold, so the 0 below must have been read.
    uint32_t mode = 9;
    ASSERT_EQ(network->GetRemoteViewMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 0u);
    ASSERT_EQ(network->SetRemoteViewMode(2), RESULT_OK);
    ASSERT_EQ(network->GetRemoteViewMode(&mode), RESULT_OK);
    EXPECT_EQ(mode, 2u);

    bool enabled = true;
    ASSERT_EQ(network->GetRuntimeRemoteViewEnabled(&enabled), RESULT_OK);
    // Still off although the mode is now 2: setting the mode does not turn on the run-time switch.
    EXPECT_FALSE(enabled);
    ASSERT_EQ(network->SetRuntimeRemoteViewEnabled(true), RESULT_OK);
    // The announcement arrives apart from the setter's answer, so the test has to wait for it
    // rather than look at once.
    EXPECT_TRUE(listener.WaitForPrefix("remoteview 1", 10000));
    ASSERT_EQ(network->GetRuntimeRemoteViewEnabled(&enabled), RESULT_OK);
    EXPECT_TRUE(enabled);
}

TEST_F(NetworkCurationTest, TagsAreKeptAndTheirCountFitsOneByte)
{
    // The comparisons below name the complete list, so tags the display already has must go first.
    ASSERT_EQ(network->ClearTags(), RESULT_OK);
    ASSERT_EQ(network->SetTags({Tag("Lobby", 1), Tag("Floor 2", 2)}), RESULT_OK);
    // SetTags merges by name and does not replace the list: "Lobby" changes from 1 to 5 in its
    // place and "Floor 2" stays, although this call does not mention it.
    ASSERT_EQ(network->SetTags({Tag("Lobby", 5)}), RESULT_OK);
    std::vector<Tag> tags;
    ASSERT_EQ(network->GetTags(&tags), RESULT_OK);
    EXPECT_EQ(tags, (std::vector<Tag>{Tag("Lobby", 5), Tag("Floor 2", 2)}));
    // A name the display does not know is passed over and does not make the call fail.
    ASSERT_EQ(network->RemoveTags({"Lobby", "nowhere"}), RESULT_OK);
    ASSERT_EQ(network->GetTags(&tags), RESULT_OK);
    EXPECT_EQ(tags, (std::vector<Tag>{Tag("Floor 2", 2)}));
    EXPECT_EQ(sim->Config().display.tags, (std::vector<std::string>{"Floor 2"}));

    // 255 travel; 256 would wrap the count, so nothing is sent.
    std::vector<Tag> many;
    std::vector<std::string> names;
    // 256 entries, one more than a byte can count: the count would be 0x100 and travel as 0. The
    // tag numbers 0 to 255 fit, so the count is what the calls object to.
    for (int i = 0; i < 256; ++i) {
        many.emplace_back("t" + std::to_string(i), static_cast<uint8_t>(i));
        names.push_back(many.back().name);
    }
    sim->ClearCalls();
    EXPECT_EQ(network->SetTags(many), RESULT_INVALID_ARG);
    EXPECT_EQ(network->RemoveTags(names), RESULT_INVALID_ARG);
    EXPECT_TRUE(ClientCalls().empty());
    many.pop_back();
    names.pop_back();
    // "Floor 2" is still stored. Merged with the 255 new tags it would make 256, one too many for
    // the count byte of the GetTags reply.
    ASSERT_EQ(network->ClearTags(), RESULT_OK);
    ASSERT_EQ(network->SetTags(many), RESULT_OK);
    const auto requests = Requests(SIM_IID_NETWORK_CURATION, 88);
    ASSERT_EQ(requests.size(), 1u);
    // The object's 16-byte id fills the offsets 0 to 15, so the first argument byte, here the tag
    // count, is at 16.
    EXPECT_EQ(static_cast<uint8_t>(requests[0][16]), 255);
    ASSERT_EQ(network->GetTags(&tags), RESULT_OK);
    EXPECT_EQ(tags.size(), 255u);
    EXPECT_EQ(network->RemoveTags(names), RESULT_OK);
    ASSERT_EQ(network->GetTags(&tags), RESULT_OK);
    EXPECT_TRUE(tags.empty());
}

// Counts the display announces never reach past the reply, and a list is
// taken only whole; a reply without its count holds an empty list.
TEST_F(NetworkCurationTest, ListCountsBeyondTheReply)
{
    const std::string tag = Str("A") + U8(1);
    const std::string feed = U8(0) + Str("") + U32(0) + Str("");
    struct Case {
        uint16_t method;
        std::string reply;
        RESULT result;
    };
    // A missing count means an empty list and success. A count of 2 with one record behind it, or
    // 0xFFFFFFFF with one, must fail, even though the first record could be read.
    const Case cases[] = {
        {87, "", RESULT_OK},
        {87, U8(255) + tag, RESULT_FAIL},
        {87, U8(2) + tag, RESULT_FAIL},
        {24, "", RESULT_OK},
        {24, U32(0xFFFFFFFFu) + "\x01", RESULT_FAIL},
        {24, U32(3) + "\x01\x02", RESULT_FAIL},
        {91, "", RESULT_OK},
        {91, U32(0xFFFFFFFFu) + feed, RESULT_FAIL},
        {91, U32(2) + feed, RESULT_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " " + Hex(c.reply));
        sim->ForceReply(SIM_IID_NETWORK_CURATION, c.method, RESULT_OK, c.reply);
        // All three outputs start with one entry, so the checks below can tell kept, emptied and
        // partly filled lists apart, and also show that the two outputs not in use stay alone.
        std::vector<Tag> tags{Tag("kept", 1)};
        std::set<int32_t> types{9};
        std::vector<RssFeedModelData> feeds(1);
        const RESULT r = c.method == 87   ? network->GetTags(&tags)
                         : c.method == 24 ? network->GetSupportedPostTypes(&types)
                                          : network->GetRssFeedList(&feeds);
        EXPECT_EQ(r, c.result);
        // A refused list leaves the caller's as it was; an empty one empties it.
        const size_t kept = c.result == RESULT_OK ? 0u : 1u;
        EXPECT_EQ(tags.size(), c.method == 87 ? kept : 1u);
        EXPECT_EQ(feeds.size(), c.method == 91 ? kept : 1u);
        // The post types differ from the other two lists: the caller's set is emptied even when
        // the reply is refused.
        EXPECT_TRUE(types.empty() || c.method != 24) << "emptied first, nothing added";
    }
}

// The sockets of this process connected to a port, and their TOS bytes.
std::multiset<int> TosOfSocketsTo(uint16_t port)
{
    // A multiset, because two sockets with the same mark must count as two: before marking the
    // result is {0, 0}.
    std::multiset<int> marks;
    // Linux lists the open descriptors of the process here, one entry named after each number.
    // This finds the client's sockets without any access to its internals.
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return marks;
    }
    while (dirent* entry = readdir(folder)) {
        // The entries "." and ".." turn into 0 and are dropped with the standard streams by the
        // check below.
        const int fd = std::atoi(entry->d_name);
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        // getpeername fails for files, pipes and unconnected sockets, the descriptor of this
        // folder included, and that sorts them out. Comparing the peer's port leaves out accepted
        // sockets, which have the port on their own side. The port is in network byte order, hence
        // ntohs.
        if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) {
            continue;
        }
        int tos = -1;
        // The length is both input and output and getpeername has changed it, so it must be set
        // again for the int that getsockopt fills.
        length = sizeof(tos);
        if (getsockopt(fd, IPPROTO_IP, IP_TOS, &tos, &length) == 0) {
            marks.insert(tos);
        }
    }
    closedir(folder);
    return marks;
}

// The values the display hands out mark the stream and audio connections'
// sockets (both on the port above the base port), as the media stream
// applies them.
TEST_F(NetworkCurationTest, QosValuesFromTheDisplayMarkRealSockets)
{
    ASSERT_EQ(network->SetVideoQosDscp(N::DscpValue(46)), RESULT_OK);
    ASSERT_EQ(network->SetAudioQosDscp(N::DscpValue(26)), RESULT_OK);
    const uint16_t streamPort = static_cast<uint16_t>(sim->BasePort() + 1);
    // Two connections go to this port, and neither is marked yet: storing the values at the
    // display does not touch the client's sockets.
    EXPECT_EQ(TosOfSocketsTo(streamPort), (std::multiset<int>{0, 0}));

    N::DscpValue video;
    N::DscpValue audio;
    ASSERT_EQ(network->GetVideoQosDscp(&video), RESULT_OK);
    ASSERT_EQ(network->GetAudioQosDscp(&audio), RESULT_OK);
    // The socket options are not part of the public connection interface, so the test goes to the
    // internal one behind the same object.
    IConnectionInternal* internal = IConnectionInternal::From(connection.get());
    ASSERT_NE(internal, nullptr);
    ASSERT_EQ(internal->SetStreamSocketDscpOption(static_cast<int32_t>(video.to_ulong())), RESULT_OK);
    ASSERT_EQ(internal->SetAudioStreamSocketDscpOption(static_cast<int32_t>(audio.to_ulong())), RESULT_OK);
    // DSCP fills the upper six bits of the TOS byte and the lower two belong to ECN, hence the
    // shift: 46 becomes 184 and 26 becomes 104.
    EXPECT_EQ(TosOfSocketsTo(streamPort), (std::multiset<int>{46 << 2, 26 << 2}));
}

TEST_F(NetworkCurationTest, RecordsWithSecretsNeverReachTheLog)
{
    Wireless wireless;
    // Unusual values that differ from one another, so a hit in the log can only come from the
    // record itself.
    wireless.text3 = "wifi-passphrase-4711";
    N::HttpProxyServerSettings proxy;
    proxy.userName = "proxy-user-0815";
    proxy.password = "proxy-password-0815";
    {
        LogCapture log(10);
        ASSERT_EQ(network->SetDeviceNetworkConfigWireless(wireless), RESULT_OK);
        ASSERT_EQ(network->SetHttpProxyServerSettings(proxy), RESULT_OK);
        Wireless wirelessRead;
        N::HttpProxyServerSettings proxyRead;
        ASSERT_EQ(network->GetDeviceNetworkConfigWireless(&wirelessRead), RESULT_OK);
        ASSERT_EQ(network->GetHttpProxyServerSettings(0, &proxyRead), RESULT_OK);
        EXPECT_EQ(proxyRead.password, "proxy-password-0815");
        // The failing paths are run as well, since a message about an error is a likely place for
        // a record to be printed. Methods 62 and 80 are the wireless setter and the proxy test.
        sim->ForceStatus(SIM_IID_NETWORK_CURATION, 62, RESULT_INVALID_ARG);
        sim->ForceStatus(SIM_IID_NETWORK_CURATION, 80, RESULT_FAIL);
        EXPECT_EQ(network->SetDeviceNetworkConfigWireless(wireless), RESULT_INVALID_ARG);
        EXPECT_EQ(network->TestProxyServerSettings(proxy), RESULT_FAIL);
        // Capturing ends before the lines are searched, so the log is complete and no longer
        // changes.
        log.Stop();
        // Guards against an empty capture, with which the search for secrets would pass without
        // having looked at anything.
        EXPECT_FALSE(log->Lines().empty());
        for (const std::string& secret : {wireless.text3, proxy.userName, proxy.password}) {
            EXPECT_FALSE(log->Contains(secret)) << secret;
        }
    }
}

// Each record's bytes against bytes written out here, read back from those
// bytes, and cut short: every field is still gone through and the result
// is a failure.
TEST(NetworkCurationRecords, BytesAsTheyTravel)
{
    Tag tag("Lobby", 7);
    Tag tagRead;
    Wireless defaults;
    Wireless wireless;
    wireless.text1 = "ssid";
    wireless.number1 = 0x1FF;
    // Travels as the byte 0xFF. The sign is lost, so it reads back as 255.
    wireless.number3 = -1;
    wireless.byteValue = 9;
    wireless.text8 = "end";
    Wireless wirelessRead;
    N::DeviceNetworkConfigEthernet ethernet;
    N::DeviceNetworkConfigEthernet ethernetRead;
    N::HttpProxyServerSettings proxy;
    proxy.port = 0x1234;
    proxy.password = "pw";
    N::HttpProxyServerSettings proxyRead;
    RssFeedModelData feed;
    feed.feedFlag = true;
    feed.feedNumber = 0x01020304u;
    feed.feedSecondString = "u";
    RssFeedModelData feedRead;
    // The references point to the locals above, which the check lambdas also capture. That is how
    // a check sees what Deserialize wrote.
    struct Case {
        std::string name;
        const ISerialize& written;
        ISerialize& read;
        std::string bytes;
        std::function<void()> check;
    };
    // The tag's bytes are given with their length, 4 + 5 + 1 = 10, because the text contains zero
    // bytes and would otherwise end after the first character. It also pins the length prefix as
    // little-endian without using the Str helper.
    const Case cases[] = {
        {"tag", tag, tagRead, std::string("\x05\0\0\0Lobby\x07", 10), [&] { EXPECT_EQ(tagRead, tag); }},
        {"default wireless", defaults, wirelessRead, WirelessBytes("", 0, "", "", 0, 0, true),
         [&] { EXPECT_TRUE(wirelessRead.flag); }},
        {"wireless", wireless, wirelessRead,
         WirelessBytes("ssid", 0xFF, "", "", 0, 0xFF, true, "", "", 9, "", "", "end"),
         [&] {
             EXPECT_EQ(wirelessRead.number1, 0xFF);
             EXPECT_EQ(wirelessRead.number3, 0xFF) << "the byte, zero-extended";
             EXPECT_EQ(wirelessRead.text8, "end");
         }},
        {"ethernet", ethernet, ethernetRead, U8(1) + Str("") + Str("") + Str("") + Str("") + Str(""),
         [&] { EXPECT_TRUE(ethernetRead.dhcpEnabled); }},
        {"proxy", proxy, proxyRead, U8(0) + Str("") + "\x34\x12" + Str("") + Str("pw"),
         [&] {
             EXPECT_EQ(proxyRead.port, 0x1234);
             EXPECT_EQ(proxyRead.password, "pw");
         }},
        {"feed", feed, feedRead, U8(1) + Str("") + "\x04\x03\x02\x01" + Str("u"),
         [&] {
             EXPECT_TRUE(feedRead.feedFlag);
             EXPECT_EQ(feedRead.feedNumber, 0x01020304u);
             EXPECT_EQ(feedRead.feedSecondString, "u");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDataStream* raw = nullptr;
        ASSERT_EQ(CreateNetworkDataStream(&raw), RESULT_OK);
        RefHolder<IDataStream> stream;
        // The holder takes over the stream at once, so a failing assertion further down does not
        // leave it behind.
        stream.Attach(raw);
        ASSERT_EQ(c.written.Serialize(stream.Get()), RESULT_OK);
        std::string bytes;
        uint32_t length = 0;
        stream->ReadRemaining(bytes, length);
        EXPECT_EQ(Hex(bytes), Hex(c.bytes));

        // The stream is refilled with the expected bytes and not with those just written. A
        // mistake made alike in Serialize and Deserialize would cancel out in a plain round trip.
        stream->Reset();
        stream->WriteBytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        ASSERT_EQ(c.read.Deserialize(stream.Get()), RESULT_OK);
        c.check();

        // Only the first byte: the rest of the fields fail.
        stream->Reset();
        // One byte is enough for a leading flag, but not for a length prefix. So the feed reads
        // its flag and fails from the first string on, while the tag fails at once.
        stream->WriteBytes(c.bytes.data(), 1);
        EXPECT_EQ(c.read.Deserialize(stream.Get()), RESULT_FAIL);
        EXPECT_EQ(c.written.Serialize(nullptr), RESULT_INVALID_POINTER);
        EXPECT_EQ(c.read.Deserialize(nullptr), RESULT_INVALID_POINTER);
    }
}

// ---------------------------------------------------------------------------
// The wifi scan

TEST_F(NetworkCurationTest, ScanResultsArriveThroughTheResultsCall)
{
    // Starts with one entry: the results must replace it, as appending would give three networks
    // and not two.
    std::vector<Wireless> inRange{Wireless()};
    std::vector<Wireless> known;
    ASSERT_EQ(network->ScanForWifiNetworks(&inRange, &known), RESULT_OK);
    EXPECT_EQ(Names(inRange), (std::vector<std::string>{"Office", "Guest"}));
    EXPECT_EQ(Names(known), (std::vector<std::string>{"Office"}));
    EXPECT_EQ(inRange[1].number1, 40);
    EXPECT_EQ(inRange[1].text3, "00:11:22:33:44:66");
    EXPECT_EQ(inRange[1].number2, 11);

    // The results came as the display's call to the network object on the
    // callbacks connection, and the client accepted them.
    ASSERT_TRUE(sim->WaitForCall(SIM_IID_NETWORK_CURATION, SCAN_RESULTS, 10000));
    const auto results = sim->CallsTo(SIM_IID_NETWORK_CURATION, SCAN_RESULTS);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].port, SimPort::Callbacks);
    EXPECT_EQ(results[0].status, RESULT_OK);
    // The request consists of the object's id and no arguments.
    EXPECT_EQ(Requests(SIM_IID_NETWORK_CURATION, SCAN), (std::vector<std::string>{OwnId()}));

    // No networks at all.
    sim->Configure([](SimConfig& config) {
        config.wifiScanInRange.clear();
        config.wifiScanKnown.clear();
    });
    // Two empty lists are a valid result: the scan ends with success and clears the networks left
    // from the first scan.
    ASSERT_EQ(network->ScanForWifiNetworks(&inRange, &known), RESULT_OK);
    EXPECT_TRUE(inRange.empty());
    EXPECT_TRUE(known.empty());
}

// Results delivered before a scan began (a stray call, or the late results
// of a scan whose request failed) are never a later scan's results.
TEST_F(NetworkCurationTest, AScanTakesOnlyResultsDeliveredAfterItBegan)
{
    std::vector<Wireless> inRange;
    std::vector<Wireless> known;
    ASSERT_EQ(network->ScanForWifiNetworks(&inRange, &known), RESULT_OK);
    ASSERT_EQ(Names(inRange), (std::vector<std::string>{"Office", "Guest"}));

    // The request itself fails, so this scan ends without results. A successful scan came before
    // it, so there is also an older result that must not be reused.
    sim->ForceStatus(SIM_IID_NETWORK_CURATION, SCAN, RESULT_FAIL);
    EXPECT_EQ(network->ScanForWifiNetworks(&inRange, &known), RESULT_FAIL);
    sim->ClearForcedStatuses();
    const UUID callbacks = CallbacksConnection();
    ASSERT_FALSE(callbacks.IsNil());
    // The client accepts the call with RESULT_OK although no scan is waiting. Refusing stray
    // results is not how the rule is kept; the next scan has to ignore them.
    ASSERT_EQ(sim->PushObject(callbacks, SIM_IID_NETWORK_CURATION, SCAN_RESULTS,
                              ScanResultsBytes({{"Stale", 1, "", "", 1}}, {})),
              RESULT_OK);

    sim->Configure([](SimConfig& config) {
        config.wifiScanInRange = {{"Fresh", 90, "WPA3", "", 36}};
        // Holds the real results back for 300 ms. A scan that took the stale delivery would return
        // "Stale" in that time, long before "Fresh" arrives.
        config.wifiScanDelayMs = 300;
    });
    ASSERT_EQ(network->ScanForWifiNetworks(&inRange, &known), RESULT_OK);
    EXPECT_EQ(Names(inRange), (std::vector<std::string>{"Fresh"}));
}

TEST_F(NetworkCurationTest, ADisplayThatNeverDeliversGivesATimeOut)
{
    // The display accepts the scan request but does not make the results call, so the wait for it
    // has to run out.
    sim->Configure([](SimConfig& config) { config.wifiScanDelivers = false; });
    std::vector<Wireless> inRange{Wireless()};
    std::vector<Wireless> known;
    EXPECT_EQ(network->ScanForWifiNetworks(&inRange, &known), RESULT_TIMEOUT);
    EXPECT_EQ(inRange.size(), 1u) << "the caller's lists stay";
}

TEST_F(NetworkCurationTest, TwoScansAtOnceBothGetResults)
{
    // Each scan gets two lists of its own: 0 and 1 for this thread, 2 and 3 for the other, with
    // the networks in range at the even index. The results start as failures so that a scan which
    // does not report cannot pass.
    std::vector<Wireless> lists[4];
    RESULT results[2] = {RESULT_FAIL, RESULT_FAIL};
    std::thread other([&] { results[1] = network->ScanForWifiNetworks(&lists[2], &lists[3]); });
    results[0] = network->ScanForWifiNetworks(&lists[0], &lists[1]);
    // The other thread's lists and result may be read only after the join.
    other.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], RESULT_OK);
        EXPECT_EQ(Names(lists[2 * i]), (std::vector<std::string>{"Office", "Guest"}));
    }
}

// One receiver per connection: a second object cannot take the id, and
// letting it go takes nothing from the first.
TEST_F(NetworkCurationTest, OneResultsReceiverPerConnection)
{
    auto* kept = dynamic_cast<NetworkCurationImpl*>(network.get());
    ASSERT_NE(kept, nullptr);
    // A repeated Initialize is refused and must leave the object working, which the scan at the
    // end confirms.
    EXPECT_EQ(kept->Initialize(connection.get()), RESULT_ALREADY_INITIALIZED);
    {
        // The inner scope ends this object before the last scan. If its destruction withdrew the
        // first object's registration, that scan would get no results.
        RefHolder<NetworkCurationImpl> second;
        second.Attach(new NetworkCurationImpl());
        EXPECT_EQ(second->Initialize(connection.get()), RESULT_FAIL);
        uint16_t port = 0;
        // A failed Initialize leaves the object without a connection, so its calls report that and
        // reach no display.
        EXPECT_EQ(second->GetBasePort(&port), RESULT_NOT_INITIALIZED);
    }
    std::vector<Wireless> inRange;
    std::vector<Wireless> known;
    EXPECT_EQ(network->ScanForWifiNetworks(&inRange, &known), RESULT_OK);
    EXPECT_EQ(inRange.size(), 2u);
}

// A listener that scans from inside a connection event, which arrives on
// the thread that would have to deliver the scan's results.
class ScanningListener : public RecordingListener {
public:
    // The pointer is borrowed: the network object must live for as long as this listener can
    // receive events.
    explicit ScanningListener(INetworkCuration* network) : m_network(network) {}
    void OnRemoteViewEnabledChange(bool enabled) override
    {
        std::vector<Wireless> inRange;
        std::vector<Wireless> known;
        // The result is stored before the base class records the event, so whoever sees the event
        // recorded will also find the scan's result.
        scanResult.store(m_network->ScanForWifiNetworks(&inRange, &known));
        RecordingListener::OnRemoteViewEnabledChange(enabled);
    }
    // Atomic, because the event runs on the callbacks thread while the test reads the value on its
    // own.
    std::atomic<RESULT> scanResult{1};  // 1: no scan has returned

private:
    INetworkCuration* m_network;
};

TEST_F(NetworkCurationTest, AScanOnTheCallbacksThreadIsRefused)
{
    ScanningListener scanning(network.get());
    ASSERT_EQ(connection->AddNotify(&scanning), RESULT_OK);
    sim->ClearCalls();
    // Returns one status per client, and one client is connected. If the scan waited here, it
    // would block the very thread its results need and could end only by its time-out.
    const std::vector<RESULT> statuses = sim->PushRemoteViewEnabled(true);
    EXPECT_EQ(statuses, (std::vector<RESULT>{RESULT_OK})) << "the event was handled, not stuck";
    EXPECT_EQ(scanning.scanResult.load(), RESULT_WAIT_FAILED);
    // The refusal comes before anything is sent, so the display does not start a scan that nobody
    // waits for.
    EXPECT_TRUE(sim->CallsTo(SIM_IID_NETWORK_CURATION, SCAN).empty());
    // The listener is a local object, so it has to be taken off the connection before it goes out
    // of scope.
    connection->RemoveNotify(&scanning);

    // From any other thread the scan runs.
    std::vector<Wireless> inRange;
    std::vector<Wireless> known;
    EXPECT_EQ(network->ScanForWifiNetworks(&inRange, &known), RESULT_OK);
}

// A results call the client cannot read is refused, changes nothing and
// ends no scan.
TEST_F(NetworkCurationTest, MalformedResultsCallsAreRefused)
{
    const UUID callbacks = CallbacksConnection();
    ASSERT_FALSE(callbacks.IsNil());
    const std::string one = NetworkBytes({"X", 1, "", "", 1});
    struct Case {
        uint16_t method;
        std::string payload;
    };
    // In order: no counts, the second count absent, a count far beyond the bytes, a record short
    // by its last byte, and a second list that claims two records but holds one. The last case is
    // well formed but uses a method number other than SCAN_RESULTS.
    const Case cases[] = {
        {SCAN_RESULTS, ""},
        {SCAN_RESULTS, U32(0)},
        {SCAN_RESULTS, U32(0xFFFFFFFFu) + one + U32(0)},
        {SCAN_RESULTS, U32(1) + one.substr(0, one.size() - 1)},
        {SCAN_RESULTS, U32(1) + one + U32(2) + one},
        {78, U32(0) + U32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.payload));
        EXPECT_EQ(sim->PushObject(callbacks, SIM_IID_NETWORK_CURATION, c.method, c.payload), RESULT_FAIL);
    }
    // With the results delayed, anything a refused call had left behind would be picked up first.
    // Getting the display's own networks shows that nothing was left.
    sim->Configure([](SimConfig& config) { config.wifiScanDelayMs = 300; });
    std::vector<Wireless> inRange;
    std::vector<Wireless> known;
    ASSERT_EQ(network->ScanForWifiNetworks(&inRange, &known), RESULT_OK);
    EXPECT_EQ(Names(inRange), (std::vector<std::string>{"Office", "Guest"}));
}

TEST(ScanResultsReader, ReadsTwoListsWholeOrNothing)
{
    // The values differ from field to field, so two fields read in the wrong order would show. The
    // second record has the other flag value.
    const std::string a = WirelessBytes("a", 0x11, "b", "c", 2, 3, false, "d", "e", 4, "f", "g", "h");
    const std::string b = WirelessBytes("z", 0, "", "", 0, 0, true);
    struct Case {
        std::string bytes;
        RESULT result;
        size_t first;
        size_t second;
    };
    // 9 is the size both lists start with and stands for "untouched". The last case matters most:
    // its first list is complete and the second one's count is false, and still the first must not
    // be handed over.
    const Case cases[] = {
        {U32(2) + a + b + U32(1) + a, RESULT_OK, 2, 1},
        {U32(0) + U32(0), RESULT_OK, 0, 0},
        {U32(1) + a, RESULT_FAIL, 9, 9},
        {U32(2) + a + U32(0), RESULT_FAIL, 9, 9},
        {U32(1) + a + U32(0x10000000u) + b, RESULT_FAIL, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        IDataStream* raw = nullptr;
        ASSERT_EQ(CreateNetworkDataStream(&raw), RESULT_OK);
        RefHolder<IDataStream> stream;
        stream.Attach(raw);
        stream->WriteBytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        std::vector<Wireless> first(9);
        std::vector<Wireless> second(9);
        EXPECT_EQ(NetworkCurationImpl::ReadScanResults(stream.Get(), &first, &second), c.result);
        EXPECT_EQ(first.size(), c.first);
        EXPECT_EQ(second.size(), c.second);
        // Only the first case has two records to look at; indexing the empty lists of the second
        // would be out of range.
        if (c.result == RESULT_OK && c.first == 2) {
            EXPECT_EQ(first[0].text1, "a");
            EXPECT_EQ(first[0].number1, 0x11);
            EXPECT_FALSE(first[0].flag);
            EXPECT_EQ(first[0].byteValue, 4);
            EXPECT_EQ(first[0].text8, "h");
            EXPECT_TRUE(first[1].flag);
        }
    }
}

// The display keeps calling while the client lets go of its connection and
// network object: no call reaches the object once it is gone (AddressSanitizer
// watches), and each call is answered.
TEST_F(NetworkCurationTest, ResultsCallsWhileTheObjectGoes)
{
    const std::string payload = ScanResultsBytes({{"Office", 80, "WPA2", "", 6}}, {});
    // The fixture's own client has to go first, because CallbacksConnection gives an id only when
    // one client is connected. The listener is removed before the connection is let go.
    network.reset();
    curator.reset();
    connection->RemoveNotify(&listener);
    connection.reset();
    // The display notices the closing a little later. Without the wait the first cycle could still
    // count the old connection and get a nil id.
    ASSERT_TRUE(sim->WaitForOpenConnections(SimPort::Callbacks, 0, 10000));
    // Where the object's end falls within a running call is a matter of timing, so the sequence is
    // repeated to meet different moments.
    for (int cycle = 0; cycle < 10; ++cycle) {
        SCOPED_TRACE(cycle);
        Ref<IConnection> client;
        ASSERT_EQ(ConnectAndLogOn(client), RESULT_OK);
        Ref<ICuration> clientCurator;
        ASSERT_EQ(client->GetCurator(clientCurator.out()), RESULT_OK);
        Ref<INetworkCuration> clientNetwork;
        ASSERT_EQ(clientCurator->GetNetworkCuration(clientNetwork.out()), RESULT_OK);
        const UUID callbacks = CallbacksConnection();
        ASSERT_FALSE(callbacks.IsNil());

        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::thread display([&] {
            while (!stop.load()) {
                // The result is counted and not asserted, since calls made after the object or the
                // connection has gone are expected to fail. The loop goes on regardless until it
                // is stopped.
                const RESULT r = sim->PushObject(callbacks, SIM_IID_NETWORK_CURATION, SCAN_RESULTS, payload);
                if (r == RESULT_OK) {
                    answered.fetch_add(1);
                }
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits until calls are really being handled, so that the release below happens under
        // load. The deadline keeps a client that accepts nothing from hanging the test.
        while (answered.load() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        EXPECT_GE(answered.load(), 3) << "the object took the display's calls";
        // The network object is let go while its connection is still open and calls keep coming
        // in, which is the moment under test. Releasing the connection first would stop the calls
        // and miss it.
        clientNetwork.reset();
        clientCurator.reset();
        client.reset();
        ASSERT_TRUE(sim->WaitForOpenConnections(SimPort::Callbacks, 0, 10000));
        // Stopped only after the connection has closed, so the calls cover the whole release. The
        // join must come before the end of the cycle, because the thread uses its local variables.
        stop.store(true);
        display.join();
    }
}

}  // namespace
}  // namespace sdktest
