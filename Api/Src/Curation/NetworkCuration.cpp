// The network administration object, the display's device network
// configuration, the wifi scan with its results call, and the records.

#include "NetworkCurationImpl.h"

#include "FunctionGuard.h"
#include "IDataStream.h"
#include "ITransport.h"

#include <chrono>

namespace tavrelo {
namespace vantorra {
namespace client {

// Turns calls on the network object into numbered remote calls to the display, and receives the
// display's scan results through a stub registered under this same id on the callbacks connection.
// Setters hand Call a writer that fills the request, getters a reader that unpacks the reply, and
// the records at the end fix the field order on the wire. The wifi scan spans two calls:
// ScanForWifiNetworks sends the request and waits, while HandleCallback stores the later delivery
// under m_scanLock and raises a generation number that ends the wait. Initialize has to register
// the stub before results can arrive.
const UUID IID_NETWORK_CURATION("21bed9a0-c89a-11e1-9b21-0800200c9a66");

namespace {

// These numbers go over the wire and share one range with the constants in
// NetworkCurationSettings.cpp, because both files call under the same id. A new number must be
// free in both. The order inside a pair varies: here the setter is the higher one, in the wired
// pair below the lower one.
constexpr uint16_t METHOD_SET_BONJOUR_PROXY_ENABLED = 31;
constexpr uint16_t METHOD_GET_BONJOUR_PROXY_ENABLED = 30;
constexpr uint16_t METHOD_SET_WIRED_ENABLED = 42;
constexpr uint16_t METHOD_GET_WIRED_ENABLED = 43;
constexpr uint16_t METHOD_SET_WIFI_MODE = 56;
constexpr uint16_t METHOD_GET_WIFI_MODE = 57;
constexpr uint16_t METHOD_SET_ETHERNET = 58;
constexpr uint16_t METHOD_GET_ETHERNET = 59;
constexpr uint16_t METHOD_SET_ACCESS_POINT = 60;
constexpr uint16_t METHOD_GET_ACCESS_POINT = 61;
constexpr uint16_t METHOD_SET_WIRELESS = 62;
constexpr uint16_t METHOD_GET_WIRELESS = 63;
constexpr uint16_t METHOD_SET_FIREWALL = 64;
constexpr uint16_t METHOD_GET_FIREWALL = 65;
constexpr uint16_t METHOD_SCAN_FOR_WIFI_NETWORKS = 66;
constexpr uint16_t METHOD_SET_HOST_NAME = 67;
constexpr uint16_t METHOD_APPLY_NETWORKING_CHANGES = 76;
constexpr uint16_t METHOD_WIFI_SCAN_RESULTS = 77;  // the display's call to us
constexpr uint16_t METHOD_SET_HTTP_PROXY = 78;
constexpr uint16_t METHOD_GET_HTTP_PROXY = 79;
constexpr uint16_t METHOD_TEST_HTTP_PROXY = 80;

// The request limit and the wait for results run one after the other, so a scan can hold its
// caller for about 30 + 30 = 60 seconds.
constexpr uint32_t SCAN_REQUEST_TIMEOUT_MS = 30000;
constexpr auto SCAN_RESULTS_WAIT = std::chrono::seconds(30);
constexpr uint32_t PROXY_TEST_TIMEOUT_MS = 60000;
// Eight strings (their counts at least) and five single bytes.
constexpr uint32_t MIN_WIRELESS_RECORD_BYTES = 8 * 4 + 5;

// Keeps the low eight bits: 0 to 255 pass unchanged, 300 (0x12C) becomes 44 and -1 becomes 255. A
// value that does not fit raises no error.
uint8_t LowByte(int32_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

// A record's own serialisation makes the request; a failed write sends nothing.
CurationCallFrame::Writer WriteRecord(const ISerialize& record)
{
    // The lambda holds a reference, not a copy, so the record must live until the writer has run.
    // The setters meet this by passing their own parameter straight into Call.
    return [&record](IDataStream* request) { return record.Serialize(request); };
}

// A record reads the reply and its result is the operation's.
CurationCallFrame::Reader ReadRecord(ISerialize* record)
{
    // Unlike with ReadLowByte, a failed read fails the operation, and the record may then be
    // partly filled because its fields are read in place.
    return [record](IDataStream* reply) { return record->Deserialize(reply); };
}

// A Uint8 widened to a 32-bit setting; a missing byte leaves the setting.
CurationCallFrame::Reader ReadLowByte(int32_t* target)
{
    return [target](IDataStream* reply) {
        uint8_t byte = 0;
        if (Succeeded(reply->ReadUint8(byte))) {
            *target = byte;
        }
        // Success even without a byte, so a caller who must notice a missing value has to preset
        // the target to something a byte cannot hold, such as -1.
        return RESULT_OK;
    };
}

// Stops at the first record that fails to read, but that record is already in the list by then.
// After RESULT_FAIL the list is therefore not usable, and ReadScanResults discards it.
RESULT ReadScanList(IDataStream* request, std::vector<INetworkCuration::DeviceNetworkConfigWireless>* list)
{
    uint32_t count = 0;
    RESULT r = request->ReadUint32(count);
    // Checked before the loop, so an absurd count costs neither time nor memory. With 100 bytes
    // left, 100 / 37 = 2 records can fit and a count of 3 is refused. Dividing the bytes left
    // avoids the wrap-around that count * 37 could suffer in 32 bits.
    if (Succeeded(r) && count > CurationBytesLeft(request) / MIN_WIRELESS_RECORD_BYTES) {
        r = RESULT_FAIL;
    }
    for (uint32_t i = 0; i < count && Succeeded(r); ++i) {
        INetworkCuration::DeviceNetworkConfigWireless record;
        r = record.Deserialize(request);
        list->push_back(record);
    }
    return Failed(r) ? RESULT_FAIL : RESULT_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// The object and the display's results call

NetworkCurationImpl::~NetworkCurationImpl()
{
    // Unregistering goes by id alone and would remove whichever stub holds it. Initialize clears
    // the flag when its registration is refused, so such an object leaves the other holder's stub
    // in place.
    if (m_initialized) {
        IRpc* rpc = m_connection->GetCallbacksRpc();
        if (rpc != nullptr) {
            rpc->UnregisterStub(IID_NETWORK_CURATION);
        }
    }
    // A results call already under way finishes before this returns; later
    // ones reach nobody.
    if (m_callbackStub) {
        // HandleCallback uses m_scanLock and the scan lists, so the stub has to let go of this
        // object before those members are destroyed.
        m_callbackStub->Detach();
    }
    m_callbackStub.Reset();
}

// The base class goes first because m_connection is needed right afterwards to reach the callbacks
// connection. If it fails, no stub is created and its result is returned unchanged.
RESULT NetworkCurationImpl::Initialize(IConnection* connection)
{
    FUNCTION_GUARD_BEGIN
    const RESULT r = CurationObject::Initialize(connection);
    if (Failed(r)) {
        return r;
    }
    // Not handed out yet: nobody sees the flag before it is final.
    m_callbackStub.Attach(new CallbackStub(this, &NetworkCurationImpl::HandleCallback, IID_NETWORK_CURATION));
    IRpc* rpc = m_connection->GetCallbacksRpc();
    // From a successful registration on, a delivery can arrive on another thread, so whatever
    // HandleCallback needs must be ready before this line.
    if (rpc == nullptr || Failed(rpc->RegisterStub(IID_NETWORK_CURATION, m_callbackStub.Get()))) {
        // Undoes what the base class set up as ready. Left true, the flag would make the
        // destructor unregister an id this object never got.
        m_initialized = false;
        return RESULT_FAIL;
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Reads into local lists and hands them over at the end, so a message that breaks off in the
// second list leaves both of the caller's lists as they were.
RESULT NetworkCurationImpl::ReadScanResults(IDataStream* request, std::vector<DeviceNetworkConfigWireless>* first,
                                            std::vector<DeviceNetworkConfigWireless>* second)
{
    std::vector<DeviceNetworkConfigWireless> readFirst;
    std::vector<DeviceNetworkConfigWireless> readSecond;
    // The second list starts where the first one ends, so the order of the two reads matters, and
    // the second is not tried once the first has failed.
    if (Failed(ReadScanList(request, &readFirst)) || Failed(ReadScanList(request, &readSecond))) {
        return RESULT_FAIL;
    }
    first->swap(readFirst);
    second->swap(readSecond);
    return RESULT_OK;
}

// Runs under the receiver's lock, on the callbacks connection's notification thread.
RESULT NetworkCurationImpl::HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request,
                                           IDataStream* response)
{
    FUNCTION_GUARD_BEGIN
    static_cast<void>(connectionId);
    // Nothing is written to the response; the display learns the outcome from the returned result
    // alone.
    static_cast<void>(response);
    if (methodId != METHOD_WIFI_SCAN_RESULTS) {
        return RESULT_FAIL;
    }
    // Parsing works on locals before m_scanLock is taken, so a slow or broken message does not
    // hold up a scan that needs the lock.
    std::vector<DeviceNetworkConfigWireless> first;
    std::vector<DeviceNetworkConfigWireless> second;
    // A delivery that cannot be read changes nothing and wakes nobody.
    if (Failed(ReadScanResults(request, &first, &second))) {
        return RESULT_FAIL;
    }
    {
        // Swapping keeps the locked part short. The previous results move into first and second,
        // which are freed only after this inner block has released the lock.
        std::lock_guard<std::mutex> lock(m_scanLock);
        m_scanFirst.swap(first);
        m_scanSecond.swap(second);
        // Raised under the same lock as the lists, so a scan that sees a new number also sees the
        // lists that belong to it.
        ++m_scanGeneration;
    }
    // Several scans may be waiting at once, and one delivery satisfies them all.
    m_scanDelivered.notify_all();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Answers false when the connection, its callbacks RPC or the transport cannot be had, so
// ScanForWifiNetworks then goes on to its request instead of refusing.
bool NetworkCurationImpl::OnCallbacksNotificationThread() const
{
    IRpc* rpc = m_connection ? m_connection->GetCallbacksRpc() : nullptr;
    ITransport* transport = nullptr;
    if (rpc == nullptr || Failed(rpc->GetTransport(&transport)) || transport == nullptr) {
        return false;
    }
    const bool on = transport->IsNotificationThread();
    // GetTransport handed out a reference, which is given back once the answer has been taken.
    transport->Release();
    return on;
}

// The reply to the request carries no networks; they come in a separate call from the display. The
// method sends the request, then sleeps until HandleCallback has stored a delivery newer than the
// generation noted beforehand. Both output lists are written only on success.
RESULT NetworkCurationImpl::ScanForWifiNetworks(std::vector<DeviceNetworkConfigWireless>* first,
                                                std::vector<DeviceNetworkConfigWireless>* second)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    RESULT r = CheckReady(site);
    if (Failed(r)) {
        return r;
    }
    // The results come on that very thread, which would wait here instead.
    if (OnCallbacksNotificationThread()) {
        return CurationStep(site, RESULT_WAIT_FAILED, "Wifi scan refused on the thread that delivers its results");
    }
    // Must be noted before the request goes out, since the results may arrive before Call returns.
    // Noted afterwards, the number would already include that delivery and the wait would run into
    // its timeout. If it is 4 here, the delivery makes it 5 and the wait ends.
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_scanLock);
        generation = m_scanGeneration;
    }
    CurationCallOptions options;
    options.timeoutMs = SCAN_REQUEST_TIMEOUT_MS;
    // An accepted request is only half the operation; the final success goes through
    // CurationReturn once the results are there.
    options.logSuccess = false;
    r = Call(site, IID_NETWORK_CURATION, METHOD_SCAN_FOR_WIFI_NETWORKS, nullptr, nullptr, options);
    if (Failed(r)) {
        return r;
    }
    {
        std::unique_lock<std::mutex> lock(m_scanLock);
        // The condition is tested before sleeping and after each wake-up, which covers results
        // that came early as well as spurious wake-ups. The number does not say whose scan a
        // delivery answers, so one caused by a parallel scan also counts. The lists are then
        // copied, not swapped out, because other waiting scans need them too.
        if (!m_scanDelivered.wait_for(lock, SCAN_RESULTS_WAIT, [&] { return m_scanGeneration != generation; })) {
            // Released before reporting, so that HandleCallback is not kept waiting while the
            // timeout is logged.
            lock.unlock();
            return CurationStep(site, RESULT_TIMEOUT, "No wifi scan results from the display");
        }
        *first = m_scanFirst;
        *second = m_scanSecond;
    }
    return CurationReturn(site, RESULT_OK);
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Device network configuration

RESULT NetworkCurationImpl::SetBonjourProxyEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_BONJOUR_PROXY_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetBonjourProxyEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_BONJOUR_PROXY_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

// The mode travels as one byte, so 256 would go out as 0. ReturningCallResult is passed here but
// not by the other setters in this part.
RESULT NetworkCurationImpl::SetDeviceNetworkConfigWifiMode(int32_t mode)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_WIFI_MODE,
                WriteValue(&IDataStream::WriteUint8, LowByte(mode)), nullptr, ReturningCallResult());
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetDeviceNetworkConfigWifiMode(int32_t* mode)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_WIFI_MODE, nullptr, [mode](IDataStream* reply) {
        uint8_t byte = 0;
        // The read's result is dropped on purpose: without a byte the zero above is what the
        // caller gets, whereas the firewall getter leaves the old value.
        reply->ReadUint8(byte);
        *mode = byte;  // 0 when the reply holds none
        return RESULT_OK;
    });
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetWiredEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_WIRED_ENABLED,
                WriteValue(&IDataStream::WriteBool, enabled), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetWiredEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_WIRED_ENABLED, nullptr,
                ReadValue(&IDataStream::ReadBool, enabled));
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetDeviceNetworkConfigEthernet(const DeviceNetworkConfigEthernet& config)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_ETHERNET, WriteRecord(config), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetDeviceNetworkConfigEthernet(DeviceNetworkConfigEthernet* config)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_ETHERNET, nullptr, ReadRecord(config));
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetDeviceNetworkConfigAccessPoint(const DeviceNetworkConfigAccessPoint& config)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_ACCESS_POINT,
        [&config](IDataStream* request) {
            // Written field by field because the number shrinks to a byte on the way. The getter
            // below has to read the same three fields in the same order.
            return InOrder({request->WriteString(config.text1), request->WriteUint8(LowByte(config.number)),
                            request->WriteString(config.text2)});
        },
        nullptr);
    FUNCTION_GUARD_END
}

// The results of the reads are not passed on, so a short reply still counts as success and the
// caller cannot tell it from a whole one.
RESULT NetworkCurationImpl::GetDeviceNetworkConfigAccessPoint(DeviceNetworkConfigAccessPoint* config)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_ACCESS_POINT, nullptr, [config](IDataStream* reply) {
        ReadWhole(reply, &IDataStream::ReadString, &config->text1);
        // ReadLowByte builds a reader, and the second pair of brackets runs it at once on this
        // reply.
        ReadLowByte (&config->number)(reply);
        ReadWhole(reply, &IDataStream::ReadString, &config->text2);
        return RESULT_OK;
    });
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetDeviceNetworkConfigWireless(const DeviceNetworkConfigWireless& config)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_WIRELESS, WriteRecord(config), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetDeviceNetworkConfigWireless(DeviceNetworkConfigWireless* config)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_WIRELESS, nullptr, ReadRecord(config));
    FUNCTION_GUARD_END
}

// Sends the low byte only; the getter widens it again, so values from 0 to 255 survive the round
// trip.
RESULT NetworkCurationImpl::SetDeviceNetworkConfigFirewall(const int32_t& setting)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_FIREWALL,
                WriteValue(&IDataStream::WriteUint8, LowByte(setting)), nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::GetDeviceNetworkConfigFirewall(int32_t* setting)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_FIREWALL, nullptr, ReadLowByte(setting));
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::ApplyNetworkingChanges()
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_APPLY_NETWORKING_CHANGES, nullptr, nullptr);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetHttpProxyServerSettings(const HttpProxyServerSettings& settings)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_HTTP_PROXY, WriteRecord(settings), nullptr);
    FUNCTION_GUARD_END
}

// The selector goes out in the request and decides nothing locally. If the reply breaks off, the
// operation fails and settings may be partly overwritten.
RESULT NetworkCurationImpl::GetHttpProxyServerSettings(uint8_t selector, HttpProxyServerSettings* settings)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_GET_HTTP_PROXY,
                WriteValue(&IDataStream::WriteUint8, selector), ReadRecord(settings));
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::TestProxyServerSettings(const HttpProxyServerSettings& settings)
{
    FUNCTION_GUARD_BEGIN
    CurationCallOptions options;
    // Twice the limit of a scan request. The settings to test travel in the request, in the same
    // layout SetHttpProxyServerSettings sends.
    options.timeoutMs = PROXY_TEST_TIMEOUT_MS;
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_TEST_HTTP_PROXY, WriteRecord(settings), nullptr, options);
    FUNCTION_GUARD_END
}

RESULT NetworkCurationImpl::SetHostName(std::string hostName)
{
    FUNCTION_GUARD_BEGIN
    return Call(CURATION_SITE, IID_NETWORK_CURATION, METHOD_SET_HOST_NAME,
                WriteValue(&IDataStream::WriteString, hostName), nullptr);
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Records

RESULT INetworkCuration::Tag::Deserialize(IDataStream* stream)
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // A braced list is evaluated from left to right, which the language does not promise for
    // ordinary call arguments, so the order written here is the wire order. Both reads run before
    // InOrder sees a result; a failed name does not skip the colour.
    return InOrder({stream->ReadString(name), stream->ReadUint8(colorIndex)});
}

RESULT INetworkCuration::Tag::Serialize(IDataStream* stream) const
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return InOrder({stream->WriteString(name), stream->WriteUint8(colorIndex)});
}

// The field order is the wire format, shared by the wireless getter and the scan results. A field
// added or removed here must also change Serialize and MIN_WIRELESS_RECORD_BYTES.
RESULT INetworkCuration::DeviceNetworkConfigWireless::Deserialize(IDataStream* stream)
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // The numbers are 32 bits wide in memory but one byte on the wire, so they need a detour
    // through a byte. The target changes only when the read succeeds.
    auto readByte = [stream](int32_t& target) {
        uint8_t byte = 0;
        RESULT r = stream->ReadUint8(byte);
        if (Succeeded(r)) {
            target = byte;
        }
        return r;
    };
    // Results are joined with |= so that a later success cannot wipe out an earlier failure. The
    // reads carry on after a failure, which can leave a mix of new and old fields.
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

// Mirrors Deserialize field for field. The three numbers lose everything above their low byte,
// while byteValue is a byte already.
RESULT INetworkCuration::DeviceNetworkConfigWireless::Serialize(IDataStream* stream) const
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    RESULT r = stream->WriteString(text1);
    r |= stream->WriteUint8(LowByte(number1));
    r |= stream->WriteString(text2);
    r |= stream->WriteString(text3);
    r |= stream->WriteUint8(LowByte(number2));
    r |= stream->WriteUint8(LowByte(number3));
    r |= stream->WriteBool(flag);
    r |= stream->WriteString(text4);
    r |= stream->WriteString(text5);
    r |= stream->WriteUint8(byteValue);
    r |= stream->WriteString(text6);
    r |= stream->WriteString(text7);
    r |= stream->WriteString(text8);
    return r;
}

RESULT INetworkCuration::DeviceNetworkConfigEthernet::Deserialize(IDataStream* stream)
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // The addresses travel as text and are not checked here for being valid ones.
    return InOrder({stream->ReadBool(dhcpEnabled), stream->ReadString(address), stream->ReadString(subnetMask),
                    stream->ReadString(gateway), stream->ReadString(primaryDns), stream->ReadString(secondaryDns)});
}

RESULT INetworkCuration::DeviceNetworkConfigEthernet::Serialize(IDataStream* stream) const
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return InOrder({stream->WriteBool(dhcpEnabled), stream->WriteString(address), stream->WriteString(subnetMask),
                    stream->WriteString(gateway), stream->WriteString(primaryDns), stream->WriteString(secondaryDns)});
}

RESULT INetworkCuration::HttpProxyServerSettings::Deserialize(IDataStream* stream)
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return InOrder({stream->ReadBool(enabled), stream->ReadString(host), stream->ReadUint16(port),
                    stream->ReadString(userName), stream->ReadString(password)});
}

RESULT INetworkCuration::HttpProxyServerSettings::Serialize(IDataStream* stream) const
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    return InOrder({stream->WriteBool(enabled), stream->WriteString(host), stream->WriteUint16(port),
                    stream->WriteString(userName), stream->WriteString(password)});
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo

tavrelo::RESULT RssFeedModelData::Deserialize(tavrelo::IDataStream* stream)
{
    if (stream == nullptr) {
        return tavrelo::RESULT_INVALID_POINTER;
    }
    using tavrelo::vantorra::client::InOrder;
    // This type lives outside the tavrelo namespaces, hence the using line for InOrder. The flag,
    // two string counts and the number make up the 13 bytes that GetRssFeedList assumes as the
    // least per feed.
    return InOrder({stream->ReadBool(feedFlag), stream->ReadString(feedFirstString), stream->ReadUint32(feedNumber),
                    stream->ReadString(feedSecondString)});
}

tavrelo::RESULT RssFeedModelData::Serialize(tavrelo::IDataStream* stream) const
{
    if (stream == nullptr) {
        return tavrelo::RESULT_INVALID_POINTER;
    }
    using tavrelo::vantorra::client::InOrder;
    return InOrder({stream->WriteBool(feedFlag), stream->WriteString(feedFirstString), stream->WriteUint32(feedNumber),
                    stream->WriteString(feedSecondString)});
}
