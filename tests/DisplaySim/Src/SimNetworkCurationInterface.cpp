// The server side of the network administration interface: the connection,
// discovery and device network settings, messages, remote view, content
// types, tags, feeds, QoS marking values and the time service, and the
// wifi scan, whose results go to the client through its results call
// after a delay. Changes, the scan and reading secrets need a moderator.

#include "SimInterfaces.h"
#include "SimSettingsStore.h"

#include <algorithm>
#include <cctype>

namespace tavrelo {
namespace sim {

namespace {

// Numbers the code refers to by name. Plain pairs of setter and getter have theirs directly in the
// settings table.
constexpr uint16_t SET_MAXIMUM_CONNECTIONS = 2;
constexpr uint16_t GET_MAXIMUM_CONNECTIONS = 3;
constexpr uint16_t SET_MAXIMUM_PUBLISHED = 4;
constexpr uint16_t GET_MAXIMUM_PUBLISHED = 5;
constexpr uint16_t GET_SUPPORTED_POST_TYPES = 24;
constexpr uint16_t SET_SUPPORTED_POST_TYPES = 25;
constexpr uint16_t SET_RUNTIME_REMOTE_VIEW_ENABLED = 46;
constexpr uint16_t SCAN_FOR_WIFI_NETWORKS = 66;
constexpr uint16_t SET_HOST_NAME = 67;
constexpr uint16_t APPLY_NETWORKING_CHANGES = 76;
constexpr uint16_t WIFI_SCAN_RESULTS = 77;  // the display's call to the client
constexpr uint16_t SET_HTTP_PROXY = 78;
constexpr uint16_t GET_HTTP_PROXY = 79;
constexpr uint16_t TEST_HTTP_PROXY = 80;
constexpr uint16_t SET_AUDIO_QOS_DSCP = 83;
constexpr uint16_t GET_AUDIO_QOS_DSCP = 84;
constexpr uint16_t SET_VIDEO_QOS_DSCP = 85;
constexpr uint16_t GET_VIDEO_QOS_DSCP = 86;
constexpr uint16_t GET_TAGS = 87;
constexpr uint16_t SET_TAGS = 88;
constexpr uint16_t CLEAR_TAGS = 89;
constexpr uint16_t REMOVE_TAGS = 90;
constexpr uint16_t GET_RSS_FEED_LIST = 91;
constexpr uint16_t SET_RSS_FEED_LIST = 92;

// Pushed to clients after method 46 has changed the setting.
constexpr uint16_t CALLBACK_REMOTE_VIEW_ENABLED = 109;

// Selectors of the proxy getter: the settings in use, the factory ones.
constexpr uint8_t PROXY_CURRENT = 0;
constexpr uint8_t PROXY_DEFAULT = 1;

using F = SimField;
// Has to match WirelessBytes field for field, since that function makes the initial value of the
// setting that is described by this list.
const std::vector<SimField> WIRELESS_FIELDS = {F::String, F::Uint8,  F::String, F::String, F::Uint8,  F::Uint8, F::Bool,
                                               F::String, F::String, F::Uint8,  F::String, F::String, F::String};
// Shared by the stored proxy setting and the proxy test, which relies on the first three being the
// switch, the host and the port.
const std::vector<SimField> PROXY_FIELDS = {F::Bool, F::String, F::Uint16, F::String, F::String};

// Builds one network record in the order of WIRELESS_FIELDS. It serves both as the initial value
// of the Wireless setting and as an entry of the scan results, so a change here alters both.
std::string WirelessBytes(const SimWifiNetwork& network)
{
    SimPayload record;
    record->WriteString(network.ssid);
    record->WriteUint8(network.signal);
    record->WriteString(network.security);
    record->WriteString(network.bssid);
    record->WriteUint8(network.channel);
    record->WriteUint8(0);
    record->WriteBool(true);
    for (int i = 0; i < 2; ++i) {
        record->WriteString("");
    }
    record->WriteUint8(0);
    for (int i = 0; i < 3; ++i) {
        record->WriteString("");
    }
    return record.Bytes();
}

const std::vector<SimSetting>& NetworkSettings()
{
    // Each row gives the name, the set method, the get method, the field types and the initial
    // bytes, with a closing true for a secret. So 18 sets BasePort and 19 reads it, but some pairs
    // run the other way, such as 31 and 30. A get method of -1 means that the reply needs more
    // than the stored bytes, and Answer handles it.
    static const std::vector<SimSetting> table = {
        {"BroadcastName", 0, 1, {F::String}, SimStringBytes("Simulated Display")},
        {"MaximumConnections", SET_MAXIMUM_CONNECTIONS, -1, {F::Uint32}, SimUint32Bytes(25)},
        {"MaximumPublished", SET_MAXIMUM_PUBLISHED, -1, {F::Uint32}, SimUint32Bytes(16)},
        {"MaximumImageSize", 6, 7, {F::Uint32}, SimUint32Bytes(8192)},
        {"ConnectionShowFlags", 8, 9, {F::Uint32}, SimUint32Bytes(0)},
        {"DiscoveryBroadcastEnabled", 10, 11, {F::Bool}, SimBoolBytes(true)},
        {"PublishToNameServer", 12, 13, {F::Bool}, SimBoolBytes(false)},
        {"LocalFileFolder", 14, 15, {F::String}, SimStringBytes("/media")},
        {"LocalVideoEnabled", 16, 17, {F::Bool}, SimBoolBytes(true)},
        {"BasePort", 18, 19, {F::Uint16}, SimUint16Bytes(53100)},
        {"MaximumAirPlayUsers", 20, 21, {F::Uint32}, SimUint32Bytes(4)},
        {"VdsHostName", 22, 23, {F::String}, SimStringBytes("")},
        {"BonjourProxyEnabled", 31, 30, {F::Bool}, SimBoolBytes(false)},
        {"WiredEnabled", 42, 43, {F::Bool}, SimBoolBytes(true)},
        {"RemoteViewMode", 44, 45, {F::Uint16}, SimUint16Bytes(0)},
        {"RuntimeRemoteViewEnabled", SET_RUNTIME_REMOTE_VIEW_ENABLED, 47, {F::Bool}, SimBoolBytes(false)},
        {"AutoTimeEnabled", 50, 51, {F::Bool}, SimBoolBytes(true)},
        {"NTPServer", 52, 53, {F::String}, SimStringBytes("pool.ntp.org")},
        {"EncryptionEnabled", 54, 55, {F::Bool}, SimBoolBytes(false)},
        {"WifiMode", 56, 57, {F::Uint8}, SimUint8Bytes(0)},
        {"Ethernet",
         58,
         59,
         {F::Bool, F::String, F::String, F::String, F::String, F::String},
         SimBoolBytes(true) + SimStringBytes("") + SimStringBytes("") + SimStringBytes("") + SimStringBytes("") +
             SimStringBytes("")},
        {"AccessPoint",
         60,
         61,
         {F::String, F::Uint8, F::String},
         SimStringBytes("Display") + SimUint8Bytes(6) + SimStringBytes("")},
        {"Wireless", 62, 63, WIRELESS_FIELDS, WirelessBytes(SimWifiNetwork()), true},
        {"Firewall", 64, 65, {F::Uint8}, SimUint8Bytes(0)},
        {"BulletinMessageEnabled", 69, 68, {F::Bool}, SimBoolBytes(false)},
        {"BulletinMessageText", 71, 70, {F::String}, SimStringBytes("")},
        {"EmergencyMessageEnabled", 73, 72, {F::Bool}, SimBoolBytes(false)},
        {"EmergencyMessageText", 75, 74, {F::String}, SimStringBytes("")},
        {"HttpProxy", SET_HTTP_PROXY, -1, PROXY_FIELDS,
         SimBoolBytes(false) + SimStringBytes("") + SimUint16Bytes(0) + SimStringBytes("") + SimStringBytes(""), true},
        {"SplashScreenCustomizationOptions", 81, 82, {F::Rest}, ""},
    };
    return table;
}

// What a display accepts as its own host name: 1 to 63 letters, digits and
// inner hyphens.
bool IsHostName(const std::string& name)
{
    // Only a single label passes: "room-12" does, while "-room", "room-" and "room.local" do not.
    if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') {
        return false;
    }
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; });
}

// Six characters, each 0 or 1.
bool IsDscpText(const std::string& text)
{
    // "101110" passes; "10111" and "46" do not. The text is stored and returned as it came,
    // without being turned into a number.
    return text.size() == 6 && text.find_first_not_of("01") == std::string::npos;
}

// Answers in two ways: methods found in the settings table are read or stored generically, and the
// others go through the switch in Answer. Both run inside SimAnswerUser, which supplies the
// configuration and is told whether the call needs a moderator.
class SimNetworkCurationInterface : public SimInterface {
public:
    explicit SimNetworkCurationInterface(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_NETWORK_CURATION) {}

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
        // The table comes first, so a method number listed there never reaches Answer.
        if (const SimSetting* setting = SimFindSetting(NetworkSettings(), method)) {
            // The last argument asks for a moderator on each set, and on reading a setting marked
            // secret, such as Wireless.
            return SimAnswerUser(
                m_sim, connectionId, request,
                [&](SimConfig& config) {
                    const RESULT r = SimAnswerSetting(*setting, config, method, request, reply);
                    // The getter finds the same setting, so the method is compared to keep a mere
                    // read from pushing. The value is taken after the set, so clients are told
                    // what is now stored.
                    if (Succeeded(r) && method == SET_RUNTIME_REMOTE_VIEW_ENABLED) {
                        m_sim.QueuePushToAll(CALLBACK_REMOTE_VIEW_ENABLED, SimSettingValue(*setting, config));
                    }
                    return r;
                },
                setting->setMethod == method || setting->secret);
        }
        // Methods open to users who are not moderators. GET_HTTP_PROXY is left out because it
        // reveals a secret setting, and therefore has to be named again below among the calls that
        // change nothing. A number Answer does not know counts as a change here, too, and asks for
        // a moderator.
        const bool reads = method == GET_MAXIMUM_CONNECTIONS || method == GET_MAXIMUM_PUBLISHED ||
                           method == GET_SUPPORTED_POST_TYPES || method == GET_AUDIO_QOS_DSCP ||
                           method == GET_VIDEO_QOS_DSCP || method == GET_TAGS || method == GET_RSS_FEED_LIST;
        return SimAnswerUser(
            m_sim, connectionId, request,
            [&](SimConfig& config) {
                const RESULT r = Answer(config, connectionId, method, request, reply);
                // Only a successful change moves the timestamp. A new method that changes nothing
                // must be added to this condition or to the reads above, or each call of it will
                // look like a change.
                if (Succeeded(r) && !reads && method != SCAN_FOR_WIFI_NETWORKS && method != TEST_HTTP_PROXY &&
                    method != GET_HTTP_PROXY) {
                    ++config.modificationTimestamp;
                }
                return r;
            },
            !reads);
    }

private:
    RESULT Answer(SimConfig& config, const UUID& connectionId, uint16_t method, IDataStream* in, IDataStream* out)
    {
        switch (method) {
        case GET_MAXIMUM_CONNECTIONS:
        case GET_MAXIMUM_PUBLISHED: {
            // The value the client sends is only its own guess; the answer
            // is the display's limit (and, for connections, how many there are).
            uint32_t guess = 0;
            // The guess is not used, but a request without it is refused.
            if (Failed(in->ReadUint32(guess))) {
                return RESULT_INVALID_ARG;
            }
            // Can be dereferenced without a test because both set methods have a row in the table;
            // removing one would break this.
            const SimSetting* limit = SimFindSetting(
                NetworkSettings(), method == GET_MAXIMUM_CONNECTIONS ? SET_MAXIMUM_CONNECTIONS : SET_MAXIMUM_PUBLISHED);
            const std::string bytes = SimSettingValue(*limit, config);
            RESULT r = out->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
            if (method == GET_MAXIMUM_CONNECTIONS) {
                // The count follows the limit: with a limit of 25 and three users the reply is 25,
                // then 3. The results are ORed so that a failed write is not hidden by a later
                // good one.
                r |= out->WriteUint32(static_cast<uint32_t>(m_sim.UsersLocked().size()));
            }
            return r;
        }
        case GET_SUPPORTED_POST_TYPES: {
            RESULT r = out->WriteUint32(static_cast<uint32_t>(config.supportedPostTypes.size()));
            // The codes are kept in a set, so they go out in ascending order, whatever order the
            // client sent them in.
            for (uint8_t code : config.supportedPostTypes) {
                r |= out->WriteUint8(code);
            }
            return r;
        }
        case SET_SUPPORTED_POST_TYPES:
            return SetPostTypes(config, in);
        case SCAN_FOR_WIFI_NETWORKS:
            return Scan(config, connectionId);
        case SET_HOST_NAME: {
            std::string name;
            if (Failed(in->ReadString(name)) || !IsHostName(name)) {
                return RESULT_INVALID_ARG;
            }
            config.display.hostName = name;
            return RESULT_OK;
        }
        case APPLY_NETWORKING_CHANGES:
            // Nothing is left to apply, since each set call has already stored its value. The call
            // still counts as a change and moves the timestamp.
            return RESULT_OK;
        case GET_HTTP_PROXY: {
            uint8_t selector = 0;
            // The factory selector is the highest one, so this refuses everything from 2 up.
            if (Failed(in->ReadUint8(selector)) || selector > PROXY_DEFAULT) {
                return RESULT_INVALID_ARG;
            }
            const SimSetting& proxy = *SimFindSetting(NetworkSettings(), SET_HTTP_PROXY);
            // The factory answer comes from the table's row, which no set call alters.
            const std::string bytes = selector == PROXY_CURRENT ? SimSettingValue(proxy, config) : proxy.initial;
            return out->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        case TEST_HTTP_PROXY:
            return TestProxy(in);
        case SET_AUDIO_QOS_DSCP:
        case SET_VIDEO_QOS_DSCP: {
            std::string text;
            if (Failed(in->ReadString(text)) || !IsDscpText(text)) {
                return RESULT_INVALID_ARG;
            }
            (method == SET_AUDIO_QOS_DSCP ? config.audioDscpText : config.videoDscpText) = text;
            return RESULT_OK;
        }
        case GET_AUDIO_QOS_DSCP:
            return out->WriteString(config.audioDscpText);
        case GET_VIDEO_QOS_DSCP:
            return out->WriteString(config.videoDscpText);
        case GET_TAGS: {
            // The one-byte count holds because SetTags refuses a list of more than 255.
            RESULT r = out->WriteUint8(static_cast<uint8_t>(config.displayTags.size()));
            for (const SimTag& tag : config.displayTags) {
                r |= out->WriteString(tag.name);
                r |= out->WriteUint8(tag.color);
            }
            return r;
        }
        case SET_TAGS:
            return SetTags(config, in);
        case CLEAR_TAGS:
            // Both lists have to be emptied together, as StoreTags fills them together.
            config.displayTags.clear();
            config.display.tags.clear();
            return RESULT_OK;
        case REMOVE_TAGS:
            return RemoveTags(config, in);
        case GET_RSS_FEED_LIST: {
            RESULT r = out->WriteUint32(static_cast<uint32_t>(config.feeds.size()));
            for (const SimFeed& feed : config.feeds) {
                r |= out->WriteBool(feed.flag);
                r |= out->WriteString(feed.first);
                r |= out->WriteUint32(feed.number);
                r |= out->WriteString(feed.second);
            }
            return r;
        }
        case SET_RSS_FEED_LIST:
            return SetFeeds(config, in);
        default:
            return RESULT_NOT_IMPLEMENTED;
        }
    }

    // Answers at once; the results follow on the requester's callbacks
    // connection.
    RESULT Scan(const SimConfig& config, const UUID& connectionId)
    {
        DisplaySimulator::Session* session = m_sim.FindSession(connectionId);
        // The results are sent on the callbacks connection, not as part of this reply, so without
        // one the scan fails at once.
        if (session == nullptr || session->callbacksConnectionId.IsNil()) {
            return RESULT_FAIL;
        }
        // The client is told that the scan was accepted, and then no results call comes.
        if (!config.wifiScanDelivers) {
            return RESULT_OK;
        }
        SimPayload results;
        // Networks in range come first, then the known ones, each list behind its own count. With
        // two in range and one known the bytes are 2, two records, 1, one record.
        for (const auto* list : {&config.wifiScanInRange, &config.wifiScanKnown}) {
            results->WriteUint32(static_cast<uint32_t>(list->size()));
            for (const SimWifiNetwork& network : *list) {
                const std::string record = WirelessBytes(network);
                results->WriteBytes(record.data(), static_cast<uint32_t>(record.size()));
            }
        }
        // The bytes are complete at this point, so a change to the configured networks during the
        // delay does not show in these results.
        m_sim.QueuePushObject(session->callbacksConnectionId, SIM_IID_NETWORK_CURATION, WIFI_SCAN_RESULTS,
                              results.Bytes(), config.wifiScanDelayMs);
        return RESULT_OK;
    }

    // Settings that could reach a proxy: switched on, with a host and a port.
    static RESULT TestProxy(IDataStream* in)
    {
        std::string bytes;
        // Checks that the whole record has the right shape before any of it is judged. A malformed
        // one is an invalid argument, unlike well-formed settings that could not work, which fail
        // below.
        if (!SimReadFields(in, PROXY_FIELDS, &bytes)) {
            return RESULT_INVALID_ARG;
        }
        // The checked bytes are read again from a payload of their own, where the first three
        // fields are known to be present.
        SimPayload value;
        value->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        bool enabled = false;
        std::string host;
        uint16_t port = 0;
        value->ReadBool(enabled);
        value->ReadString(host);
        value->ReadUint16(port);
        // No connection is tried and nothing is stored. Switched on with host "proxy" and port
        // 8080 succeeds; the same with port 0 fails.
        return enabled && !host.empty() && port != 0 ? RESULT_OK : RESULT_FAIL;
    }

    static RESULT SetPostTypes(SimConfig& config, IDataStream* in)
    {
        uint32_t count = 0;
        // 256 is the number of different values a one-byte code can have, so a longer list could
        // only repeat itself.
        if (Failed(in->ReadUint32(count)) || count > 256) {
            return RESULT_INVALID_ARG;
        }
        // Repeated codes collapse: 3, 3, 5 is stored as 3 and 5.
        std::set<uint8_t> types;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t code = 0;
            if (Failed(in->ReadUint8(code))) {
                return RESULT_INVALID_ARG;
            }
            types.insert(code);
        }
        // Replaces the former set as a whole, and only once every code has been read, so a request
        // that is cut short changes nothing.
        config.supportedPostTypes = types;
        return RESULT_OK;
    }

    // Adds the tags, or gives one that is there its new colour.
    static RESULT SetTags(SimConfig& config, IDataStream* in)
    {
        uint8_t count = 0;
        if (Failed(in->ReadUint8(count))) {
            return RESULT_INVALID_ARG;
        }
        // Works on a copy, so a bad entry in the middle leaves the stored tags as they were.
        std::vector<SimTag> tags = config.displayTags;
        for (uint32_t i = 0; i < count; ++i) {
            SimTag tag;
            if (Failed(in->ReadString(tag.name)) || Failed(in->ReadUint8(tag.color)) || tag.name.empty()) {
                return RESULT_INVALID_ARG;
            }
            // Names are compared exactly, letter case included. Tags added earlier in the same
            // request are found as well, so a name sent twice ends up once, with the later colour.
            auto same = std::find_if(tags.begin(), tags.end(), [&](const SimTag& t) { return t.name == tag.name; });
            if (same != tags.end()) {
                same->color = tag.color;
            } else {
                tags.push_back(tag);
            }
        }
        // The list travels with a one-byte count.
        if (tags.size() > 255) {
            return RESULT_INVALID_ARG;
        }
        StoreTags(config, tags);
        return RESULT_OK;
    }

    static RESULT RemoveTags(SimConfig& config, IDataStream* in)
    {
        uint8_t count = 0;
        if (Failed(in->ReadUint8(count))) {
            return RESULT_INVALID_ARG;
        }
        std::vector<SimTag> tags = config.displayTags;
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (Failed(in->ReadString(name))) {
                return RESULT_INVALID_ARG;
            }
            // A name that is not in the list is passed over without an error.
            tags.erase(std::remove_if(tags.begin(), tags.end(), [&](const SimTag& t) { return t.name == name; }),
                       tags.end());
        }
        StoreTags(config, tags);
        return RESULT_OK;
    }

    // The tags are also what the display tells about itself.
    static void StoreTags(SimConfig& config, const std::vector<SimTag>& tags)
    {
        // Keeps the two lists in step: the full tags for the tag getter, and the names alone, in
        // the same order, in the display's own description.
        config.displayTags = tags;
        config.display.tags.clear();
        for (const SimTag& tag : tags) {
            config.display.tags.push_back(tag.name);
        }
    }

    static RESULT SetFeeds(SimConfig& config, IDataStream* in)
    {
        uint32_t count = 0;
        if (Failed(in->ReadUint32(count))) {
            return RESULT_INVALID_ARG;
        }
        std::vector<SimFeed> feeds;
        // The count has no upper limit, but nothing is reserved from it: if it exceeds the feeds
        // sent, the first missing field ends the loop with an error.
        for (uint32_t i = 0; i < count; ++i) {
            SimFeed feed;
            if (Failed(in->ReadBool(feed.flag)) || Failed(in->ReadString(feed.first)) ||
                Failed(in->ReadUint32(feed.number)) || Failed(in->ReadString(feed.second))) {
                return RESULT_INVALID_ARG;
            }
            feeds.push_back(feed);
        }
        // Replaces the whole list, so a count of 0 empties it.
        config.feeds = feeds;
        return RESULT_OK;
    }
};

}  // namespace

SimInterface* CreateSimNetworkCurationInterface(DisplaySimulator& sim)
{
    // The class is local to this source, so this function is how other code gets one. The object
    // comes from new as a bare pointer, and deleting it is up to the caller.
    return new SimNetworkCurationInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
