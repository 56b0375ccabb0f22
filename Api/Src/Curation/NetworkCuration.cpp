#include "NetworkCurationImpl.h"

#include "FunctionGuard.h"
#include "IDataStream.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_NETWORK_CURATION("21bed9a0-c89a-11e1-9b21-0800200c9a66");

namespace {

constexpr uint16_t METHOD_GET_AUDIO_QOS_DSCP = 84;
constexpr uint16_t METHOD_GET_VIDEO_QOS_DSCP = 86;

// The display sends a DSCP value as up to six binary digits, most
// significant first; only the first six characters count.
RESULT ParseDscpText(const std::string& text, INetworkCuration::DscpValue* value)
{
    const size_t n = text.size() < 6 ? text.size() : 6;
    INetworkCuration::DscpValue parsed;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '0' && c != '1') {
            return RESULT_FAIL;
        }
        if (c == '1') {
            parsed.set(n - 1 - i);
        }
    }
    *value = parsed;
    return RESULT_OK;
}

}  // namespace

RESULT NetworkCurationImpl::GetQosDscp(const CurationSite& site, uint16_t method, DscpValue* value)
{
    CurationCallOptions options;
    options.logNotConnected = false;
    return Call(
        site, IID_NETWORK_CURATION, method, nullptr,
        [&](IDataStream* reply) {
            std::string text;
            reply->ReadString(text);
            return ParseDscpText(text, value);
        },
        options);
}

RESULT NetworkCurationImpl::GetVideoQosDscp(DscpValue* value)
{
    FUNCTION_GUARD_BEGIN
    return GetQosDscp(CURATION_SITE, METHOD_GET_VIDEO_QOS_DSCP, value);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetAudioQosDscp(DscpValue* value)
{
    FUNCTION_GUARD_BEGIN
    return GetQosDscp(CURATION_SITE, METHOD_GET_AUDIO_QOS_DSCP, value);
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Records

RESULT INetworkCuration::Tag::Deserialize(IDataStream* stream)
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return stream->ReadString(name) | stream->ReadUint8(colorIndex);
}

RESULT INetworkCuration::Tag::Serialize(IDataStream* stream) const
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return stream->WriteString(name) | stream->WriteUint8(colorIndex);
}

RESULT INetworkCuration::DeviceNetworkConfigWireless::Deserialize(IDataStream* stream)
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    auto readByte = [stream](int32_t& target) {
        uint8_t byte = 0;
        RESULT r = stream->ReadUint8(byte);
        if (Succeeded(r)) {
            target = byte;
        }
        return r;
    };
    RESULT r = stream->ReadString(text1);
    r |= readByte(number1);
    r |= stream->ReadString(text2);
    r |= stream->ReadString(text3);
    r |= readByte(number2);
    r |= readByte(number3);
    r |= stream->ReadBool(flag);
    r |= stream->ReadString(text4);
    r |= stream->ReadString(text5);
    r |= stream->ReadUint8(byteValue);
    r |= stream->ReadString(text6);
    r |= stream->ReadString(text7);
    r |= stream->ReadString(text8);
    return r;
}

RESULT INetworkCuration::DeviceNetworkConfigWireless::Serialize(IDataStream* stream) const
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    RESULT r = stream->WriteString(text1);
    r |= stream->WriteUint8(static_cast<uint8_t>(number1 & 0xFF));
    r |= stream->WriteString(text2);
    r |= stream->WriteString(text3);
    r |= stream->WriteUint8(static_cast<uint8_t>(number2 & 0xFF));
    r |= stream->WriteUint8(static_cast<uint8_t>(number3 & 0xFF));
    r |= stream->WriteBool(flag);
    r |= stream->WriteString(text4);
    r |= stream->WriteString(text5);
    r |= stream->WriteUint8(byteValue);
    r |= stream->WriteString(text6);
    r |= stream->WriteString(text7);
    r |= stream->WriteString(text8);
    return r;
}

// The display defines the ethernet and proxy records' contents; until the
// SDK carries their operations they hold nothing of their own.
RESULT INetworkCuration::DeviceNetworkConfigEthernet::Deserialize(IDataStream* stream)
{
    return stream == nullptr ? RESULT_INVALID_POINTER : RESULT_OK;
}

RESULT INetworkCuration::DeviceNetworkConfigEthernet::Serialize(IDataStream* stream) const
{
    return stream == nullptr ? RESULT_INVALID_POINTER : RESULT_OK;
}

RESULT INetworkCuration::HttpProxyServerSettings::Deserialize(IDataStream* stream)
{
    return stream == nullptr ? RESULT_INVALID_POINTER : RESULT_OK;
}

RESULT INetworkCuration::HttpProxyServerSettings::Serialize(IDataStream* stream) const
{
    return stream == nullptr ? RESULT_INVALID_POINTER : RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo

tavrelo::RESULT RssFeedModelData::Deserialize(tavrelo::IDataStream* stream)
{
    if (stream == nullptr) {
        return tavrelo::RESULT_INVALID_POINTER;
    }
    stream->ReadBool(feedFlag);
    stream->ReadString(feedFirstString);
    stream->ReadUint32(feedNumber);
    stream->ReadString(feedSecondString);
    return tavrelo::RESULT_OK;
}

tavrelo::RESULT RssFeedModelData::Serialize(tavrelo::IDataStream* stream) const
{
    if (stream == nullptr) {
        return tavrelo::RESULT_INVALID_POINTER;
    }
    stream->WriteBool(feedFlag);
    stream->WriteString(feedFirstString);
    stream->WriteUint32(feedNumber);
    stream->WriteString(feedSecondString);
    return tavrelo::RESULT_OK;
}
