// The display's connection and discovery settings, messages, remote view,
// content types, tags, feeds, QoS marking and time service.

#include "NetworkCurationImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// Setters have the even number of their pair, getters the odd one.
constexpr uint16_t METHOD_SET_BROADCAST_NAME = 0;
constexpr uint16_t METHOD_GET_BROADCAST_NAME = 1;
constexpr uint16_t METHOD_SET_MAXIMUM_CONNECTIONS = 2;
constexpr uint16_t METHOD_GET_MAXIMUM_CONNECTIONS = 3;
constexpr uint16_t METHOD_SET_MAXIMUM_PUBLISHED = 4;
constexpr uint16_t METHOD_GET_MAXIMUM_PUBLISHED = 5;
constexpr uint16_t METHOD_SET_MAXIMUM_IMAGE_SIZE = 6;
constexpr uint16_t METHOD_GET_MAXIMUM_IMAGE_SIZE = 7;
constexpr uint16_t METHOD_SET_CONNECTION_SHOW_FLAGS = 8;
constexpr uint16_t METHOD_GET_CONNECTION_SHOW_FLAGS = 9;
constexpr uint16_t METHOD_SET_DISCOVERY_BROADCAST_ENABLED = 10;
constexpr uint16_t METHOD_GET_DISCOVERY_BROADCAST_ENABLED = 11;
constexpr uint16_t METHOD_SET_PUBLISH_TO_NAME_SERVER = 12;
constexpr uint16_t METHOD_GET_PUBLISH_TO_NAME_SERVER = 13;
constexpr uint16_t METHOD_SET_LOCAL_FILE_FOLDER = 14;
constexpr uint16_t METHOD_GET_LOCAL_FILE_FOLDER = 15;
constexpr uint16_t METHOD_SET_LOCAL_VIDEO_ENABLED = 16;
constexpr uint16_t METHOD_GET_LOCAL_VIDEO_ENABLED = 17;
constexpr uint16_t METHOD_SET_BASE_PORT = 18;
constexpr uint16_t METHOD_GET_BASE_PORT = 19;
constexpr uint16_t METHOD_SET_MAXIMUM_AIRPLAY_USERS = 20;
constexpr uint16_t METHOD_GET_MAXIMUM_AIRPLAY_USERS = 21;
constexpr uint16_t METHOD_SET_VDS_HOST_NAME = 22;
constexpr uint16_t METHOD_GET_VDS_HOST_NAME = 23;
// Apart from the run above, yet it still follows the even and odd rule.
constexpr uint16_t METHOD_SET_ENCRYPTION_ENABLED = 54;
constexpr uint16_t METHOD_GET_ENCRYPTION_ENABLED = 55;

// From here on the even and odd rule no longer holds throughout: post types and messages have the
// getter first, the splash screen has its setter on 81. Look each number up instead of deriving it
// from its partner.
constexpr uint16_t METHOD_GET_SUPPORTED_POST_TYPES = 24;
constexpr uint16_t METHOD_SET_SUPPORTED_POST_TYPES = 25;
constexpr uint16_t METHOD_SET_REMOTE_VIEW_MODE = 44;
constexpr uint16_t METHOD_GET_REMOTE_VIEW_MODE = 45;
constexpr uint16_t METHOD_SET_RUNTIME_REMOTE_VIEW_ENABLED = 46;
constexpr uint16_t METHOD_GET_RUNTIME_REMOTE_VIEW_ENABLED = 47;
constexpr uint16_t METHOD_SET_AUTO_TIME_ENABLED = 50;
constexpr uint16_t METHOD_GET_AUTO_TIME_ENABLED = 51;
constexpr uint16_t METHOD_SET_NTP_SERVER = 52;
constexpr uint16_t METHOD_GET_NTP_SERVER = 53;
constexpr uint16_t METHOD_GET_BULLETIN_MESSAGE_ENABLED = 68;
constexpr uint16_t METHOD_SET_BULLETIN_MESSAGE_ENABLED = 69;
constexpr uint16_t METHOD_GET_BULLETIN_MESSAGE_TEXT = 70;
constexpr uint16_t METHOD_SET_BULLETIN_MESSAGE_TEXT = 71;
constexpr uint16_t METHOD_GET_EMERGENCY_MESSAGE_ENABLED = 72;
constexpr uint16_t METHOD_SET_EMERGENCY_MESSAGE_ENABLED = 73;
constexpr uint16_t METHOD_GET_EMERGENCY_MESSAGE_TEXT = 74;
constexpr uint16_t METHOD_SET_EMERGENCY_MESSAGE_TEXT = 75;
constexpr uint16_t METHOD_SET_SPLASH_SCREEN_OPTIONS = 81;
constexpr uint16_t METHOD_GET_SPLASH_SCREEN_OPTIONS = 82;
// Audio comes before video here, and the two pairs differ in nothing but these numbers, so a
// mix-up would compile and mark the wrong stream.
constexpr uint16_t METHOD_SET_AUDIO_QOS_DSCP = 83;
constexpr uint16_t METHOD_GET_AUDIO_QOS_DSCP = 84;
constexpr uint16_t METHOD_SET_VIDEO_QOS_DSCP = 85;
constexpr uint16_t METHOD_GET_VIDEO_QOS_DSCP = 86;
constexpr uint16_t METHOD_GET_TAGS = 87;
constexpr uint16_t METHOD_SET_TAGS = 88;
constexpr uint16_t METHOD_CLEAR_TAGS = 89;
constexpr uint16_t METHOD_REMOVE_TAGS = 90;
constexpr uint16_t METHOD_GET_RSS_FEED_LIST = 91;
constexpr uint16_t METHOD_SET_RSS_FEED_LIST = 92;

// The tag lists' count travels in one byte.
constexpr size_t MAX_TAGS = 255;
// The smallest entries a count can announce: a tag (name count and colour),
// a feed (flag, two string counts and a number).
constexpr uint32_t MIN_TAG_BYTES = 5;
// 1 + 4 + 4 + 4 bytes, with both strings empty. It has to follow any change to the layout in
// RssFeedModelData.
constexpr uint32_t MIN_FEED_BYTES = 13;

// Used by the feed and DSCP operations, which differ from the default options in this one setting;
// SetQosDscp adds another on top.
CurationCallOptions NotConnectedUnlogged()
{
    CurationCallOptions options;
    options.logNotConnected = false;
    return options;
}

// The post-type operations write no log line at all.
CurationCallOptions Silent()
{
    CurationCallOptions options;
    options.logNotConnected = false;
    options.callFailureText = nullptr;
    options.logSuccess = false;
    // Says that the reader and writer see to logging their own failures. The post-type ones log
    // nothing, so a failed step stays quiet as well.
    options.stepsLogFailures = true;
    return options;
}

// The display sends a DSCP value as up to six binary digits, most
// significant first; only the first six characters count.
RESULT ParseDscpText(const std::string& text, INetworkCuration::DscpValue* value)
{
    // Longer text is cut to six characters without an error, and a seventh character is not even
    // checked for being a digit.
    const size_t n = text.size() < 6 ? text.size() : 6;
    INetworkCuration::DscpValue parsed;
    // The last character used is always bit 0, so short text counts as having leading zeros. For
    // "101110" the ones at i = 0, 2, 3 and 4 set bits 5, 3, 2 and 1, which is 32 + 8 + 4 + 2 = 46.
    // For "11", n is 2 and the result is 3.
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '0' && c != '1') {
            // Not a DSCP value: no marking rather than a guessed one.
            value->reset();
            return RESULT_FAIL;
        }
        if (c == '1') {
            parsed.set(n - 1 - i);
        }
    }
    *value = parsed;
    // Empty text also ends here: the loop does not run, and the value is all zeros with success.
    return RESULT_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection and discovery settings

RESULT NetworkCurationImpl::SetBasePort(uint16_t port)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_BASE_PORT, WriteValue(&IDataStream::WriteUint16, port),
                nullptr);
    FUNCTION_GUARD_END
}

// This getter and GetBroadcastName pass ReadingReplyOnFailure, unlike the others in this part. Do
// not count on the target being untouched after a failed call.
RESULT NetworkCurationImpl::GetBasePort(uint16_t* port)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_BASE_PORT, nullptr,
                ReadValue(&IDataStream::ReadUint16, port), ReadingReplyOnFailure());
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetBroadcastName(std::string name)
{
    // The name arrives by value, so this method owns it and can move it into the writer instead of
    // copying it again.
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_BROADCAST_NAME,
                WriteValue(&IDataStream::WriteString, std::move(name)), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetBroadcastName(std::string* name)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_BROADCAST_NAME, nullptr,
                ReadValue(&IDataStream::ReadString, name), ReadingReplyOnFailure());
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetMaximumConnections(uint32_t value)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_MAXIMUM_CONNECTIONS,
                WriteValue(&IDataStream::WriteUint32, value), nullptr);
    FUNCTION_GUARD_END
}

// The first value is input as well as output: it is read before the call, so the caller must set
// it. The second is output only.
RESULT NetworkCurationImpl::GetMaximumConnections(uint32_t* first, uint32_t* second)
{
    FUNCTION_GUARD_BEGIN
    // The first value goes out as the caller set it and comes back replaced.
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_MAXIMUM_CONNECTIONS,
                WriteValue(&IDataStream::WriteUint32, *first), [first, second](IDataStream* reply) {
                    // The reply holds the two numbers in this order. The results of the reads are
                    // dropped, so a short reply still ends in success.
                    ReadWhole(reply, &IDataStream::ReadUint32, first);
                    ReadWhole(reply, &IDataStream::ReadUint32, second);
                    return RESULT_OK;
                });
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetMaximumPublished(uint32_t value)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_MAXIMUM_PUBLISHED,
                WriteValue(&IDataStream::WriteUint32, value), nullptr);
    FUNCTION_GUARD_END
}

// The target is sent in the request before it is overwritten by the reply, so the caller has to
// give it a value first. GetMaximumAirPlayUsers below sends nothing and has no such need.
RESULT NetworkCurationImpl::GetMaximumPublished(uint32_t* maximum)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_MAXIMUM_PUBLISHED,
                WriteValue(&IDataStream::WriteUint32, *maximum), ReadValue(&IDataStream::ReadUint32, maximum));
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetMaximumAirPlayUsers(uint32_t value)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_MAXIMUM_AIRPLAY_USERS,
                WriteValue(&IDataStream::WriteUint32, value), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetMaximumAirPlayUsers(uint32_t* value)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_MAXIMUM_AIRPLAY_USERS, nullptr,
                ReadValue(&IDataStream::ReadUint32, value));
    FUNCTION_GUARD_END
}

// One of the few setters that pass ReturningCallResult; the DSCP setters ask for the same through
// their options. Keep that when aligning it with its neighbours, as callers may depend on which
// result they get.
RESULT NetworkCurationImpl::SetMaximumImageSize(uint32_t value)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_MAXIMUM_IMAGE_SIZE,
                WriteValue(&IDataStream::WriteUint32, value), nullptr, ReturningCallResult());
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetMaximumImageSize(uint32_t* value)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_MAXIMUM_IMAGE_SIZE, nullptr,
                ReadValue(&IDataStream::ReadUint32, value));
    FUNCTION_GUARD_END
}

// The flags go out as one 32-bit number without a check of single bits. To change one flag, a
// caller reads the current value, alters it and sends the whole back.
RESULT NetworkCurationImpl::SetConnectionShowFlags(uint32_t flags)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_CONNECTION_SHOW_FLAGS,
                WriteValue(&IDataStream::WriteUint32, flags), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetConnectionShowFlags(uint32_t* flags)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_CONNECTION_SHOW_FLAGS, nullptr,
                ReadValue(&IDataStream::ReadUint32, flags));
    FUNCTION_GUARD_END
}

// The plain pairs that follow share one pattern: a method number and a stream function for the
// value's type. The write function of a setter and the read function of its getter must name the
// same type, or the two sides disagree about the bytes.
RESULT NetworkCurationImpl::SetDiscoveryBroadcastEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_DISCOVERY_BROADCAST_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetDiscoveryBroadcastEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_DISCOVERY_BROADCAST_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetPublishToNameServer(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_PUBLISH_TO_NAME_SERVER,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetPublishToNameServer(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_PUBLISH_TO_NAME_SERVER, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

// The text is sent as given; neither an empty folder nor a malformed one is caught on this side.
RESULT NetworkCurationImpl::SetLocalFileFolder(const std::string& folder)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_LOCAL_FILE_FOLDER,
                WriteValue(&IDataStream::WriteString, folder), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetLocalFileFolder(std::string* folder)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_LOCAL_FILE_FOLDER, nullptr,
                ReadValue(&IDataStream::ReadString, folder));
    FUNCTION_GUARD_END
}

// The reference is used only while the request is being built within this call, and the host name
// is not looked up or checked here.
RESULT NetworkCurationImpl::SetVdsHostName(const std::string& host)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_VDS_HOST_NAME,
                WriteValue(&IDataStream::WriteString, host), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetVdsHostName(std::string* host)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_VDS_HOST_NAME, nullptr,
                ReadValue(&IDataStream::ReadString, host));
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetLocalVideoEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_LOCAL_VIDEO_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetLocalVideoEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_LOCAL_VIDEO_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

// A successful return tells how the call went and nothing about connections already open; the
// object keeps no copy of the setting, and the getter asks the display each time.
RESULT NetworkCurationImpl::SetEncryptionEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_ENCRYPTION_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetEncryptionEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_ENCRYPTION_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Messages and the splash screen

RESULT NetworkCurationImpl::SetSplashScreenCustomizationOptions(const ISerialize& options)
{
    // The options object decides its own layout, and its result is the writer's, so options that
    // fail to serialise fail the operation.
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_SPLASH_SCREEN_OPTIONS,
        [&options](IDataStream* request) { return options.Serialize(request); }, nullptr);
    FUNCTION_GUARD_END
}

// The caller supplies an object whose type matches what the display sends, since nothing here
// checks the layout.
RESULT NetworkCurationImpl::GetSplashScreenCustomizationOptions(ISerialize* options)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_SPLASH_SCREEN_OPTIONS, nullptr,
                [options](IDataStream* reply) {
                    // The result is dropped and success reported, unlike with ReadRecord in
                    // NetworkCuration.cpp. Options that could not be read whole are not signalled
                    // to the caller.
                    options->Deserialize(reply);
                    return RESULT_OK;
                });
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetBulletinMessageEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_BULLETIN_MESSAGE_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

// Switch and text are separate calls, and each can fail alone. A caller who changes both has to
// check both results.
RESULT NetworkCurationImpl::SetBulletinMessageEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_BULLETIN_MESSAGE_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetBulletinMessageText(std::string* text)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_BULLETIN_MESSAGE_TEXT, nullptr,
                ReadValue(&IDataStream::ReadString, text));
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetBulletinMessageText(const std::string& text)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_BULLETIN_MESSAGE_TEXT,
                WriteValue(&IDataStream::WriteString, text), nullptr);
    FUNCTION_GUARD_END
}

// The emergency message repeats the bulletin's four operations under numbers 72 to 75. The two
// messages are independent, and nothing here switches one off when the other goes on.
RESULT NetworkCurationImpl::GetEmergencyMessageEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_EMERGENCY_MESSAGE_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetEmergencyMessageEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_EMERGENCY_MESSAGE_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetEmergencyMessageText(std::string* text)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_EMERGENCY_MESSAGE_TEXT, nullptr,
                ReadValue(&IDataStream::ReadString, text));
    FUNCTION_GUARD_END
}

// As with the bulletin, the text alone is sent; the switch stays whatever the display last had.
RESULT NetworkCurationImpl::SetEmergencyMessageText(const std::string& text)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_EMERGENCY_MESSAGE_TEXT,
                WriteValue(&IDataStream::WriteString, text), nullptr);
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Remote view

RESULT NetworkCurationImpl::SetRemoteViewMode(uint32_t mode)
{
    // The mode is 32 bits wide in the interface but 16 on the wire. The mask drops the upper half,
    // so 0x10001 goes out as 1 without an error.
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_REMOTE_VIEW_MODE,
                WriteValue(&IDataStream::WriteUint16, static_cast<uint16_t>(mode & 0xFFFF)), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetRemoteViewMode(uint32_t* mode)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_REMOTE_VIEW_MODE, nullptr, [mode](IDataStream* reply) {
        // A 16-bit local is needed because the caller's target is 32 bits wide. It starts at 0 so
        // that a missing value gives a defined result and not the caller's old one.
        uint16_t value = 0;
        ReadWhole(reply, &IDataStream::ReadUint16, &value);
        *mode = value;  // 0 when the reply holds none
        return RESULT_OK;
    });
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetRuntimeRemoteViewEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_RUNTIME_REMOTE_VIEW_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

// The writer slot serves as a hook that presets the answer. If the call is turned down before the
// writer runs, the target keeps the caller's value.
RESULT NetworkCurationImpl::GetRuntimeRemoteViewEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_RUNTIME_REMOTE_VIEW_ENABLED,
        // Runs once the checks have passed: a failed call reports off.
        [enabled](IDataStream*) {
            *enabled = false;
            // Nothing was written, so the request goes out without data; success is needed here
            // for the call to go ahead.
            return RESULT_OK;
        },
        ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Content types, tags and feeds

RESULT NetworkCurationImpl::GetSupportedPostTypes(std::set<int32_t>* postTypes)
{
    FUNCTION_GUARD_BEGIN
    postTypes->clear();
    // The caller's set was emptied before the call, so any failure leaves it empty, not filled
    // with codes from an earlier query. GetTags and GetRssFeedList keep the old list instead.
    return Call(
        CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_SUPPORTED_POST_TYPES, nullptr,
        [postTypes](IDataStream* reply) {
            const uint32_t count = ReadListCount(reply, &IDataStream::ReadUint32);
            // One byte per code: no more codes than the reply holds bytes.
            RESULT r = count > CurationBytesLeft(reply) ? RESULT_FAIL : RESULT_OK;
            // Collected apart from the caller's set, so a reply that breaks off halfway does not
            // deliver half a list.
            std::set<int32_t> types;
            for (uint32_t i = 0; i < count && Succeeded(r); ++i) {
                uint8_t code = 0;
                r = reply->ReadUint8(code);
                // Repeated codes merge in the set: a count of 3 with the bytes 1, 2, 2 yields {1,
                // 2}. A code whose read failed is put in as 0, but that set is then dropped.
                types.insert(code);
            }
            if (Succeeded(r)) {
                postTypes->swap(types);
            }
            return r;
        },
        Silent());
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetSupportedPostTypes(const std::set<int32_t>& postTypes)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_SUPPORTED_POST_TYPES,
        [&postTypes](IDataStream* request) {
            // The reply of the getter has the same layout, a 32-bit count and then one byte per
            // code.
            RESULT r = request->WriteUint32(static_cast<uint32_t>(postTypes.size()));
            for (int32_t code : postTypes) {
                // Codes outside 0 to 255 are cut to their low byte, so 258 goes out as 2. The
                // number of bytes still matches the count, even when two codes end up equal.
                r |= request->WriteUint8(static_cast<uint8_t>(code & 0xFF));
            }
            return r;
        },
        nullptr, Silent());
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetTags(std::vector<Tag>* tags)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    CurationCallOptions options;
    // The reader reports its own failures through CurationStep, which is why the site is taken
    // once above and shared with the lambda.
    options.stepsLogFailures = true;
    return Call(
        site, IID_NETWORK_CURATION, METHOD_GET_TAGS, nullptr,
        [&site, tags](IDataStream* reply) {
            // The count is a single byte, so a reply names at most 255 tags. It is then held
            // against the bytes left: with 12 bytes, 12 / 5 = 2 tags can fit and a count of 3
            // fails.
            const uint8_t count = ReadListCount(reply, &IDataStream::ReadUint8);
            // A tag the reply does not hold whole is not made up.
            RESULT r = count > CurationBytesLeft(reply) / MIN_TAG_BYTES ? RESULT_FAIL : RESULT_OK;
            std::vector<Tag> read;
            for (uint32_t i = 0; i < count && Succeeded(r); ++i) {
                Tag tag;
                r = tag.Deserialize(reply);
                read.push_back(tag);
            }
            // The caller's list is replaced as a whole or not at all. A tag that failed to read is
            // already in the local list, which is why that list must not be handed over after a
            // failure.
            if (Succeeded(r)) {
                tags->swap(read);
            }
            return CurationStep(site, r, "Unable to read tags from stream");
        },
        options);
    FUNCTION_GUARD_END
}

// An empty list is valid and sends a count of 0 with nothing after it.
RESULT NetworkCurationImpl::SetTags(const std::vector<Tag>& tags)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    CurationCallOptions options;
    options.stepsLogFailures = true;
    return Call(
        site, IID_NETWORK_CURATION, METHOD_SET_TAGS,
        [&site, &tags](IDataStream* request) {
            // Must come before the cast below, which would turn 256 into 0 and announce an empty
            // list. Failing in the writer means that nothing is sent.
            if (tags.size() > MAX_TAGS) {
                return CurationStep(site, RESULT_INVALID_ARG, "More than 255 tags");
            }
            RESULT r = request->WriteUint8(static_cast<uint8_t>(tags.size()));
            for (const Tag& tag : tags) {
                // A failed tag does not stop the loop, but its failure stays in the joined result,
                // so the request is given up at the end.
                r |= tag.Serialize(request);
            }
            return CurationStep(site, r, "");
        },
        nullptr, options);
    FUNCTION_GUARD_END
}

// Sends names without colours, so the entries are shorter than those of SetTags and the two
// layouts must not be mixed. A name is sent as often as it occurs in the list.
RESULT NetworkCurationImpl::RemoveTags(const std::vector<std::string>& tagNames)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    CurationCallOptions options;
    options.stepsLogFailures = true;
    return Call(
        site, IID_NETWORK_CURATION, METHOD_REMOVE_TAGS,
        [&site, &tagNames](IDataStream* request) {
            // The same one-byte limit as for SetTags, and again checked before the cast can cut
            // the number.
            if (tagNames.size() > MAX_TAGS) {
                return CurationStep(site, RESULT_INVALID_ARG, "More than 255 tags");
            }
            RESULT r = request->WriteUint8(static_cast<uint8_t>(tagNames.size()));
            for (const std::string& name : tagNames) {
                r |= request->WriteString(name);
            }
            return CurationStep(site, r, "");
        },
        nullptr, options);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::ClearTags()
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_CLEAR_TAGS, nullptr, nullptr);
    FUNCTION_GUARD_END
}

// Neither feed operation has the exception guard: an exception reaches the
// caller as it is.
RESULT NetworkCurationImpl::SetRssFeedList(const std::vector<RssFeedModelData>& feeds)
{
    return Call(
        CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_RSS_FEED_LIST,
        [&feeds](IDataStream* request) {
            // The count has 32 bits here, so the limit of 255 that applies to tags does not apply
            // to feeds.
            RESULT r = request->WriteUint32(static_cast<uint32_t>(feeds.size()));
            for (const RssFeedModelData& feed : feeds) {
                r |= feed.Serialize(request);
            }
            return r;
        },
        nullptr, NotConnectedUnlogged());
}

// The caller's list changes only after every announced feed was read. With a failed call, a count
// that is too high or a broken feed, it keeps its earlier content.
RESULT NetworkCurationImpl::GetRssFeedList(std::vector<RssFeedModelData>* feeds)
{
    return Call(
        CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_RSS_FEED_LIST, nullptr,
        [feeds](IDataStream* reply) {
            const uint32_t count = ReadListCount(reply, &IDataStream::ReadUint32);
            // With 30 bytes left, 30 / 13 = 2 feeds can fit, so a count of 3 fails before the
            // first one is read.
            RESULT r = count > CurationBytesLeft(reply) / MIN_FEED_BYTES ? RESULT_FAIL : RESULT_OK;
            std::vector<RssFeedModelData> read;
            for (uint32_t i = 0; i < count && Succeeded(r); ++i) {
                RssFeedModelData feed;
                r = feed.Deserialize(reply);
                read.push_back(feed);
            }
            if (Succeeded(r)) {
                *feeds = read;
            }
            return r;
        },
        NotConnectedUnlogged());
}

// ---------------------------------------------------------------------------
// QoS marking values

RESULT NetworkCurationImpl::GetQosDscp(const CurationSite& site, uint16_t method, DscpValue* value)
{
    // Carries no guard of its own; the public getters put theirs around it and pass their site in.
    return Call(
        site, IID_NETWORK_CURATION, method, nullptr,
        [value](IDataStream* reply) {
            std::string text;
            // The result is not looked at. If the text stays empty, ParseDscpText turns it into an
            // all-zero value and reports success.
            reply->ReadString(text);
            return ParseDscpText(text, value);
        },
        NotConnectedUnlogged());
}

RESULT NetworkCurationImpl::SetQosDscp(const CurationSite& site, uint16_t method, const DscpValue& value)
{
    CurationCallOptions options = NotConnectedUnlogged();
    // Set on top of the shared options, so the DSCP setters differ from their getters in this
    // point.
    options.returnCallResult = true;
    // Six characters, bit 5 first.
    return Call(site, IID_NETWORK_CURATION, method, WriteValue(&IDataStream::WriteString, value.to_string()), nullptr,
                options);
}

// The public DSCP methods exist to choose the number and to expand CURATION_SITE in their own
// body. Expanded in the helper, it would name the helper in the logs.
RESULT NetworkCurationImpl::SetVideoQosDscp(const DscpValue& value)
{
    FUNCTION_GUARD_BEGIN
    return SetQosDscp(CURATION_SITE, METHOD_SET_VIDEO_QOS_DSCP, value);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetVideoQosDscp(DscpValue* value)
{
    FUNCTION_GUARD_BEGIN
    return GetQosDscp(CURATION_SITE, METHOD_GET_VIDEO_QOS_DSCP, value);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetAudioQosDscp(const DscpValue& value)
{
    FUNCTION_GUARD_BEGIN
    return SetQosDscp(CURATION_SITE, METHOD_SET_AUDIO_QOS_DSCP, value);
    FUNCTION_GUARD_END
}

// Text that is not binary digits makes this fail and clears the value, so after such a failure the
// caller's earlier marking is gone.
RESULT NetworkCurationImpl::GetAudioQosDscp(DscpValue* value)
{
    FUNCTION_GUARD_BEGIN
    return GetQosDscp(CURATION_SITE, METHOD_GET_AUDIO_QOS_DSCP, value);
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Time service

RESULT NetworkCurationImpl::SetAutoTimeEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_AUTO_TIME_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

// The switch and the server name are separate settings with separate calls, so reading both gives
// two snapshots that may be from different moments.
RESULT NetworkCurationImpl::GetAutoTimeEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_AUTO_TIME_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

// The name goes out unchecked, and this call does not turn automatic time on; that takes
// SetAutoTimeEnabled.
RESULT NetworkCurationImpl::SetNTPServer(const std::string& server)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_NTP_SERVER,
                WriteValue(&IDataStream::WriteString, server), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetNTPServer(std::string* server)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_NTP_SERVER, nullptr,
                ReadValue(&IDataStream::ReadString, server));
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
