// The SDK's call replies, fed straight to their readers: the version reply,
// the authentication requirements, the user list, the statistics and every
// reading operation of the administration objects. The first byte picks the
// reader, the rest is the reply. The administration and statistics objects
// run through a connection whose remote calls answer at once with the
// reply, so no socket is involved.
#include "AuthenticationCurationImpl.h"
#include "CaptureSourceCurationImpl.h"
#include "ConnectionMessages.h"
#include "CurationImpl.h"
#include "GeneralCurationImpl.h"
#include "NetworkCurationImpl.h"
#include "NetworkDataStream.h"
#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "ReplyingConnection.h"
#include "ServerControlImpl.h"
#include "StatisticsImpl.h"
#include "UserGroupCurationImpl.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

namespace {

// Writes the bytes into a new network data stream and returns it as the sole owner. Callers use
// the temporary directly, as in Stream(reply).Get(): the stream then lives until the end of the
// full call expression, so the raw pointer stays valid while the reader runs but must not be kept
// after it.
RefHolder<IDataStream> Stream(const std::string& bytes)
{
    IDataStream* raw = nullptr;
    CreateNetworkDataStream(&raw);
    RefHolder<IDataStream> stream;
    // CreateNetworkDataStream hands over a reference through raw; Attach takes that one over, so
    // the holder's release is the one that frees the stream.
    stream.Attach(raw);
    stream->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return stream;
}

// Gives back the reference that a thumbnail call passed out. A null pointer means the call
// delivered no buffer, the usual outcome for a reply that does not parse, so callers must start
// their pointer at null.
void Drop(RefCountedBuffer* buffer)
{
    if (buffer != nullptr) {
        buffer->Release();
    }
}

// The client objects under test, all behind one ReplyingConnection. They keep no input of their
// own here: what changes from one input to the next is g_reply, which the connection's remote
// calls answer with.
struct Objects {
    RefHolder<ReplyingConnection> connection;
    RefHolder<ICuration> curation;
    RefHolder<IAuthenticationCuration> authentication;
    RefHolder<ICaptureSourceCuration> captureSources;
    RefHolder<IGeneralCuration> general;
    RefHolder<INetworkCuration> network;
    RefHolder<IUserGroupCuration> userGroups;
    RefHolder<IServerControl> serverControl;
    RefHolder<StatisticsImpl> statistics;

    // The order matters: the connection comes first, the factory is initialized with it, and only
    // then are the interfaces asked for. Each getter passes out a reference through a raw pointer,
    // which Attach takes over without adding another.
    Objects()
    {
        connection.Attach(new ReplyingConnection());
        RefHolder<CurationImpl> factory;
        factory.Attach(new CurationImpl());
        factory->Initialize(connection.Get());
        // Assigned rather than attached, because factory still owns its reference and gives it up
        // when the constructor ends; curation needs one of its own to outlive it.
        curation = factory.Get();
        IAuthenticationCuration* a = nullptr;
        curation->GetAuthenticationCuration(&a);
        authentication.Attach(a);
        ICaptureSourceCuration* c = nullptr;
        curation->GetCaptureSourceCuration(&c);
        captureSources.Attach(c);
        IGeneralCuration* g = nullptr;
        curation->GetGeneralCuration(&g);
        general.Attach(g);
        INetworkCuration* n = nullptr;
        curation->GetNetworkCuration(&n);
        network.Attach(n);
        IUserGroupCuration* u = nullptr;
        curation->GetUserGroupCuration(&u);
        userGroups.Attach(u);
        IServerControl* s = nullptr;
        curation->GetServerControl(&s);
        serverControl.Attach(s);
        // Statistics do not come from the curation factory, so this object is made directly and
        // given the same connection, which makes it answer from g_reply as well.
        statistics.Attach(new StatisticsImpl());
        statistics->Initialize(connection.Get());
    }
};

// Built on the first call and then shared. The object is reached through a pointer that is not
// deleted, so no destructor runs at exit and the reference that the readers capture stays valid to
// the end.
Objects& TheObjects()
{
    static Objects* objects = new Objects();  // lives for the whole run
    return *objects;
}

using Reader = std::function<void(const std::string& reply)>;

// Builds the table that the first input byte indexes: entries 0 to 2 parse a stream directly, 3 to
// 14 are the groups of remote calls, and 15 reads scan results. Inserting or reordering entries
// changes which reader a saved input reaches, so a corpus loses its meaning when the order
// changes.
std::vector<Reader> Readers()
{
    Objects& o = TheObjects();
    // A fixed id for the operations that take one. It goes into the request only, so the outcome
    // still depends on the input alone.
    const UUID id("0b1c3d5e-7f80-4a1b-9c2d-3e4f5a6b7c8d");
    std::vector<Reader> readers = {
        [](const std::string& reply) {
            uint32_t version = 0;
            DisplayInformation info;
            // The address argument is the loopback address as a host-order number. It is not part
            // of the reply, so it is a constant here.
            ConnectionMessages::ReadVersionReply(Stream(reply).Get(), 0x7F000001u, &version, &info);
        },
        [](const std::string& reply) {
            IConnection::AuthenticationInfoStruct info;
            ConnectionMessages::ReadAuthenticationRequirements(Stream(reply).Get(), &info);
        },
        [](const std::string& reply) {
            std::vector<IConnection::UserInfoStruct> users;
            ConnectionMessages::ReadConnectedUsers(Stream(reply).Get(), &users);
        },
    };
    // The rest answer through the remote-call object, which hands back g_reply.
    const std::vector<std::function<void()>> calls = {
        [&o] {
            IStatistics::StatisticsStruct s;
            o.statistics->GetStatistics(&s);
        },
        [&o] {
            // The variables start unset and are not read afterwards: a reply that is too short can
            // leave them untouched, and only the decoding itself is being exercised. The result
            // codes are ignored for the same reason, here and in the groups below.
            uint32_t v;
            o.authentication->GetAuthenticationMode(&v);
            o.authentication->GetRuntimeAuthenticationMode(&v);
            bool b;
            o.authentication->GetLocked(&b);
        },
        [&o, id] {
            // g_reply is not changed between the calls of a group, so one input is offered to
            // flags, lists, text and number triples alike, whatever layout it was shaped for.
            bool b;
            o.captureSources->GetCaptureSourceFeatureEnabled(&b);
            std::vector<ICaptureSourceCuration::CaptureSource> sources;
            o.captureSources->GetCaptureSources(&sources);
            std::vector<ICaptureSourceCuration::VideoCapability> capabilities;
            o.captureSources->GetCaptureSourceVideoCapabilities(id, &capabilities);
            o.captureSources->GetCaptureSourceEnabled(id, &b);
            std::string text;
            o.captureSources->GetCaptureSourceNickname(id, &text);
            int32_t first;
            int32_t second;
            uint32_t third;
            o.captureSources->GetCaptureSourceVideoFormat(id, &first, &second, &third);
            o.captureSources->GetCaptureSourceAudioEnabled(id, &b);
        },
        [&o] {
            std::string format;
            // Must start at null, since Drop uses that to tell whether a buffer was handed over.
            RefCountedBuffer* data = nullptr;
            o.general->GetServerImageThumbnailEncoded(0, &format, &data);
            Drop(data);
            uint32_t w;
            uint32_t h;
            uint32_t stride;
            RefCountedBuffer* pixels = nullptr;
            o.general->GetServerImageThumbnail(0, &w, &h, &stride, &pixels);
            // Without this release, each input that yields pixels would leave a buffer behind, and
            // memory would grow over a long run.
            Drop(pixels);
        },
        [&o] {
            uint64_t u64;
            o.general->GetModificationTimestamp(&u64);
            bool b;
            bool b2;
            o.general->GetLaunchOnSystemStartup(&b);
            std::string text;
            o.general->GetServerImageFilename(0, &text);
            // Five elements because GetWindowMode fills five values; the single-value getters
            // reuse the first.
            uint32_t v[5];
            o.general->GetIconAlignment(&v[0]);
            o.general->GetLaunchOnClientConnect(&b);
            o.general->GetHideOnLastClientDisconnect(&b);
            o.general->GetMediaAlignmentOnExitMode(&v[0]);
            o.general->GetWindowMode(&v[0], &v[1], &v[2], &v[3], &v[4]);
            o.general->GetVantorraEnabled(&b, &b2);
            o.general->GetMinimumDashboardVersionRequired(&text);
            o.general->GetLocalConfigurationEnabled(&b);
            o.general->GetBrowserConfigurationEnabled(&b);
            o.general->GetTheme(&v[0]);
            o.general->GetSplashScreenEnabled(&b);
            o.general->GetAdvancedRenderingEnabled(&b);
            o.general->GetAutoConnectOnClientLaunchEnabled(&b);
            o.general->GetLanguage(&text);
            o.general->GetTimeZone(&text);
            int64_t time;
            o.general->GetTime(&time);
            o.general->Get24HourTime(&b);
        },
        [&o] {
            IGeneralCuration::Resolution resolution;
            o.general->GetResolution(&resolution);
            uint32_t w;
            uint32_t h;
            o.general->GetResolutionDimensions(&w, &h);
            // The lists are local to the call, so entries decoded from one input do not carry over
            // to the next.
            std::vector<IGeneralCuration::Resolution> resolutions;
            o.general->GetAvailableResolutions(&resolutions);
            std::vector<IGeneralCuration::TimeZone> zones;
            o.general->GetAllTimeZones(&zones, "");
        },
        [&o] {
            uint16_t port;
            o.network->GetBasePort(&port);
            std::string text;
            o.network->GetBroadcastName(&text);
            uint32_t v;
            // Needed only by GetMaximumConnections, which returns two numbers from one reply.
            uint32_t v2;
            o.network->GetMaximumConnections(&v, &v2);
            o.network->GetMaximumPublished(&v);
            o.network->GetMaximumAirPlayUsers(&v);
            o.network->GetMaximumImageSize(&v);
            o.network->GetConnectionShowFlags(&v);
            bool b;
            o.network->GetDiscoveryBroadcastEnabled(&b);
            o.network->GetPublishToNameServer(&b);
            o.network->GetLocalFileFolder(&text);
            o.network->GetVdsHostName(&text);
            o.network->GetLocalVideoEnabled(&b);
            o.network->GetEncryptionEnabled(&b);
            o.network->GetBulletinMessageEnabled(&b);
            o.network->GetBulletinMessageText(&text);
            o.network->GetEmergencyMessageEnabled(&b);
            o.network->GetEmergencyMessageText(&text);
            o.network->GetRemoteViewMode(&v);
            o.network->GetRuntimeRemoteViewEnabled(&b);
            o.network->GetBonjourProxyEnabled(&b);
            int32_t mode;
            o.network->GetDeviceNetworkConfigWifiMode(&mode);
            o.network->GetWiredEnabled(&b);
            o.network->GetDeviceNetworkConfigFirewall(&mode);
            o.network->GetAutoTimeEnabled(&b);
            o.network->GetNTPServer(&text);
        },
        [&o] {
            // The splash screen options are returned in the same struct type as the wireless
            // configuration, so a change to that struct affects both readers.
            INetworkCuration::DeviceNetworkConfigWireless options;
            o.network->GetSplashScreenCustomizationOptions(&options);
            std::set<int32_t> types;
            o.network->GetSupportedPostTypes(&types);
            std::vector<INetworkCuration::Tag> tags;
            o.network->GetTags(&tags);
            INetworkCuration::DscpValue dscp;
            o.network->GetVideoQosDscp(&dscp);
            o.network->GetAudioQosDscp(&dscp);
            std::vector<RssFeedModelData> feeds;
            o.network->GetRssFeedList(&feeds);
        },
        [&o] {
            INetworkCuration::DeviceNetworkConfigEthernet ethernet;
            o.network->GetDeviceNetworkConfigEthernet(&ethernet);
            INetworkCuration::DeviceNetworkConfigAccessPoint accessPoint;
            o.network->GetDeviceNetworkConfigAccessPoint(&accessPoint);
            INetworkCuration::DeviceNetworkConfigWireless wireless;
            o.network->GetDeviceNetworkConfigWireless(&wireless);
            INetworkCuration::HttpProxyServerSettings proxy;
            o.network->GetHttpProxyServerSettings(0, &proxy);
        },
        [&o, id] {
            std::string text;
            o.userGroups->GetUserNameW(id, &text);
            UUID other;
            // The names given to the two lookups only shape the request; the id written to other
            // is decoded from the reply.
            o.userGroups->GetUserId("user", &other);
            int32_t length;
            o.userGroups->GetUserPasswordLength(id, &length);
            o.userGroups->GetGroupName(id, &text);
            o.userGroups->GetGroupId("group", &other);
            bool b;
            o.userGroups->GetAnonymousAuthenticationEnabled(&b);
        },
        [&o, id] {
            // The same vector goes through all four calls without being cleared here, so a later
            // read can start with entries left by an earlier one.
            std::vector<IUserGroupCuration::UserGroupInfo> list;
            o.userGroups->GetUsers(&list);
            o.userGroups->GetGroups(&list);
            o.userGroups->GetUserGroups(id, &list);
            o.userGroups->GetGroupUsers(id, &list);
        },
        [&o] {
            bool inProgress;
            uint32_t progress;
            std::string text;
            o.serverControl->GetServerUpgradeStatus(&inProgress, &progress, &text);
        },
    };
    for (const auto& call : calls) {
        // Copies call into the new function, because the calls vector is destroyed when Readers
        // returns. The reference to the objects inside it remains good, as those outlive the
        // table.
        readers.push_back([call](const std::string& reply) {
            // Has to be set before the call runs; otherwise the objects would decode the reply of
            // an earlier input.
            g_reply = reply;
            call();
        });
    }
    // The display's wifi scan results call to the network object.
    readers.push_back([](const std::string& request) {
        // These bytes are a request from the display, not the answer to a remote call, so they
        // bypass g_reply and go to the static parser as a stream. It sorts what it reads into two
        // lists.
        std::vector<INetworkCuration::DeviceNetworkConfigWireless> first;
        std::vector<INetworkCuration::DeviceNetworkConfigWireless> second;
        NetworkCurationImpl::ReadScanResults(Stream(request).Get(), &first, &second);
    });
    return readers;
}

}  // namespace

// Runs one input through one reader. An empty input has no byte to choose a reader with and is
// skipped; a single byte is valid and gives that reader an empty reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once, on the first non-skipped or skipped call alike, so the objects are reused across
    // inputs rather than set up again for each.
    static const std::vector<Reader> readers = Readers();
    if (size == 0) {
        return 0;
    }
    // The size check above keeps size - 1 from wrapping around. The length is passed explicitly,
    // so zero bytes inside the reply are kept.
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    // With 16 readers, a first byte of 19 gives 19 % 16 = 3, the statistics call, and each reader
    // is reached by 16 of the 256 byte values.
    readers[data[0] % readers.size()](reply);
    return 0;
}
