/*
 * Talks to the directory service over two connections: requests go out on one, display lists come
 * back as remote calls on the other. Initialize resolves a host, opens both channels, registers
 * the callback stub and then gives the service the notifications connection's id; the requests and
 * the observer methods are refused until that has succeeded. A display list enters through
 * HandleCallback, is decoded by DecodeNotification and goes out to the observers. Two atomic flags
 * steer teardown: one records that registration succeeded, the other that the connections are
 * still up.
 */
#include "DirectoryServiceProxy.h"

#include "DataStreamPair.h"
#include "DirectoryServiceDefaults.h"
#include "FunctionGuard.h"
#include "Logger.h"
#include "RpcChannel.h"

#include <cstring>
#include <new>

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_DIRECTORY_SERVICE("a0a14dd0-daad-11e3-9c1a-0800200c9a66");
// DecodeNotification compares exactly 36 bytes with this text, so its length must stay equal to
// that buffer's.
const std::string DIRECTORY_NOTIFICATION_MARKER = "70c61d80-58b3-4b56-822a-35ed79be5840";

namespace {

constexpr uint32_t CALL_TIMEOUT_MS = 5000;
constexpr uint32_t CONNECT_TIMEOUT_MS = 2000;
constexpr uint32_t KEEPALIVE_INTERVAL_MS = 2000;
// Room for 60 keep-alive intervals of 2000 ms.
constexpr uint32_t KEEPALIVE_TIMEOUT_MS = 120000;

}  // namespace

// Only builds the proxy; no name is looked up and no connection opened until Initialize. When the
// allocation fails, *out stays null.
RESULT DirectoryServiceProxy::CreateInstance(IDirectoryService** out, uint16_t callPort,
                                             const std::vector<std::string>& defaultHostNames)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = nullptr;
    DirectoryServiceProxy* proxy = new (std::nothrow)
        DirectoryServiceProxy(callPort == 0 ? DIRECTORY_SERVICE_PORT : callPort,
                              defaultHostNames.empty() ? DirectoryServiceDefaultHostNames() : defaultHostNames);
    if (proxy == nullptr) {
        return RESULT_FAIL;
    }
    *out = proxy;
    return RESULT_OK;
}

DirectoryServiceProxy::DirectoryServiceProxy(uint16_t callPort, std::vector<std::string> defaultHostNames)
    : m_callPort(callPort), m_defaultHostNames(std::move(defaultHostNames))
{
}

DirectoryServiceProxy::~DirectoryServiceProxy()
{
    // The stub is a counted object of its own that may outlive the proxy, so its link back is cut
    // before anything else is torn down.
    if (m_callbackStub) {
        m_callbackStub->Detach();
    }
    if (m_initialized.load()) {
        if (m_notifications.Rpc() != nullptr) {
            m_notifications.Rpc()->UnregisterStub(IID_DIRECTORY_SERVICE);
        }
        // The unregister call needs a live call connection, so it is skipped once a close event
        // has cleared m_connected, and it must come before the channels are finalized. Its result
        // is ignored, since a destructor has nobody to report it to.
        if (m_call.Exists() && m_connected.load()) {
            DataStreamPair streams;
            if (streams.GetRequest() != nullptr) {
                m_notifications.Id().Serialize(streams.GetRequest());
                Call(DIRECTORY_METHOD_UNREGISTER, streams.GetRequest());
            }
        }
    }
    m_call.Finalize();
    m_notifications.Finalize();
    m_callbackStub.Reset();
}

// Uses a short-lived transport just for name lookup. The given address is tried first, then the
// default names in order, and the first that resolves wins; m_address is left as it was when none
// does.
RESULT DirectoryServiceProxy::ResolveAddress(const std::string& address)
{
    ITransport* raw = nullptr;
    RESULT r = NetworkTransport::CreateInstance(0, 0, &raw);
    if (Failed(r)) {
        return r;
    }
    RefHolder<ITransport> resolver;
    resolver.Attach(raw);
    resolver->Initialize(true, true);

    std::vector<std::string> candidates;
    if (!address.empty()) {
        candidates.push_back(address);
    }
    candidates.insert(candidates.end(), m_defaultHostNames.begin(), m_defaultHostNames.end());
    r = RESULT_FAIL;
    for (const std::string& name : candidates) {
        uint32_t resolved = 0;
        if (Succeeded(resolver->ResolveHostName(name, &resolved))) {
            m_address = resolved;
            r = RESULT_OK;
            break;
        }
    }
    resolver->Finalize();
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SPEW, 0, "Unable to resolve directory service name");
    }
    return r;
}

// Stops at the first step that fails and leaves the channel as far as it got; Initialize then
// cleans up through InitializeFailureHelper.
RESULT DirectoryServiceProxy::OpenChannel(RpcChannel& channel, uint16_t port)
{
    RESULT r = channel.Create(m_address, this);
    if (Succeeded(r)) {
        r = channel.Open(port, CONNECT_TIMEOUT_MS);
    }
    if (Succeeded(r)) {
        r = channel.SetKeepAlive(KEEPALIVE_INTERVAL_MS, KEEPALIVE_TIMEOUT_MS);
    }
    return r;
}

void DirectoryServiceProxy::InitializeFailureHelper()
{
    m_call.CloseConnection();
    m_call.RemoveListener();
    m_notifications.CloseConnection();
    // Initialize may have failed on the call channel, before the notifications channel was
    // created, so there may be no remote-call object to unregister from.
    if (m_notifications.Rpc() != nullptr) {
        m_notifications.Rpc()->UnregisterStub(IID_DIRECTORY_SERVICE);
    }
    m_notifications.RemoveListener();
}

RESULT DirectoryServiceProxy::Initialize(std::string address)
{
    FUNCTION_GUARD_BEGIN
    if (m_initialized.load()) {
        return RESULT_ALREADY_INITIALIZED;
    }
    RESULT r = ResolveAddress(address);
    if (Failed(r)) {
        return r;
    }

    r = OpenChannel(m_call, m_callPort);
    if (Succeeded(r)) {
        // With the default call port 53200 this one is 53201.
        r = OpenChannel(m_notifications, static_cast<uint16_t>(m_callPort + 1));
    }
    if (Succeeded(r)) {
        // The stub has to be in place before the register call below: once registered, the service
        // may call back at once, even before that call returns.
        m_callbackStub.Attach(new (std::nothrow)
                                  CallbackStub(this, &DirectoryServiceProxy::HandleCallback, IID_DIRECTORY_SERVICE));
        if (!m_callbackStub ||
            Failed(m_notifications.Rpc()->RegisterStub(IID_DIRECTORY_SERVICE, m_callbackStub.Get()))) {
            r = RESULT_FAIL;
        }
    }
    if (Succeeded(r)) {
        DataStreamPair streams;
        if (streams.GetRequest() == nullptr) {
            r = RESULT_OUT_OF_MEMORY;
        } else {
            // The service is told the id of the notifications connection, although the call itself
            // travels on the other one, so that it knows where to deliver; the interface id names
            // the object to call there.
            m_notifications.Id().Serialize(streams.GetRequest());
            IID_DIRECTORY_SERVICE.Serialize(streams.GetRequest());
            r = Call(DIRECTORY_METHOD_REGISTER, streams.GetRequest());
        }
    }
    if (Failed(r)) {
        InitializeFailureHelper();
        return LOG_RETURN(r, "Unable to connect to the directory service.");
    }
    // Set only after the service has accepted the registration, so a failed attempt leaves both
    // flags false: Initialize can be called again, and the destructor sends no unregister call.
    m_initialized.store(true);
    m_connected.store(true);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT DirectoryServiceProxy::Call(uint16_t method, IDataStream* request)
{
    if (m_call.Rpc() == nullptr) {
        return RESULT_NOT_INITIALIZED;
    }
    // Execute needs a stream for the response, but its contents are not read: callers learn only
    // whether the call succeeded.
    DataStreamPair reply;
    if (reply.GetResponse() == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    return m_call.Rpc()->Execute(m_call.Id(), IID_DIRECTORY_SERVICE, method, request, reply.GetResponse(),
                                 CALL_TIMEOUT_MS);
}

RESULT DirectoryServiceProxy::AddNotify(INotify* notify)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (notify == nullptr) {
        return RESULT_INVALID_ARG;
    }
    m_observers.Add(notify);
    return RESULT_OK;
}

RESULT DirectoryServiceProxy::RemoveNotify(INotify* notify)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (notify == nullptr) {
        return RESULT_INVALID_ARG;
    }
    bool last = false;
    if (!m_observers.Remove(notify, &last)) {
        return RESULT_FAIL;
    }
    // Only the removal that empties the set tells the service to stop. The observer is already
    // gone by then, so an error from here on does not mean that it is still registered.
    if (last) {
        DataStreamPair streams;
        if (streams.GetRequest() == nullptr) {
            return RESULT_OUT_OF_MEMORY;
        }
        m_clientId.Serialize(streams.GetRequest());
        m_notifications.Id().Serialize(streams.GetRequest());
        RESULT r = Call(DIRECTORY_METHOD_UNREGISTER, streams.GetRequest());
        if (Failed(r)) {
            return r;
        }
    }
    return RESULT_OK;
}

// Success means only that the request went through; the displays arrive separately, through
// OnDisplayEnumeration.
RESULT DirectoryServiceProxy::RequestDisplayEnumeration()
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    DataStreamPair streams;
    if (streams.GetRequest() == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    streams.GetRequest()->WriteBool(true);
    return Call(DIRECTORY_METHOD_REQUEST_DISPLAYS, streams.GetRequest());
}

RESULT DirectoryServiceProxy::UpdateDisplay(const UUID& id, const std::string& extraText, const std::string& name,
                                            const uint32_t& ipv4, uint16_t port, uint32_t flags, std::string attributes)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    DataStreamPair streams;
    IDataStream* request = streams.GetRequest();
    if (request == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    // The fields go out in the order in which DecodeNotification reads a record, but attributes is
    // always written here, with no version in front.
    id.Serialize(request);
    request->WriteString(extraText);
    request->WriteString(name);
    request->WriteUint32(ipv4);
    request->WriteUint16(port);
    request->WriteUint32(flags);
    request->WriteString(attributes);
    return Call(DIRECTORY_METHOD_UPDATE_DISPLAY, request);
}

// Nothing is consumed here: replies come back through Execute, and the service's calls through the
// registered stub.
RESULT DirectoryServiceProxy::OnDataReady(UUID connectionId, UUID messageType, IDataStream* data)
{
    (void)connectionId;
    (void)messageType;
    (void)data;
    return RESULT_OK;
}

RESULT DirectoryServiceProxy::OnEvent(const UUID& connectionId, int32_t event)
{
    (void)connectionId;
    // Losing either connection closes both, as neither is of use alone. The exchange lets just one
    // event do this, so further close events, including those the closing itself may raise, fall
    // through. During Initialize the flag is still false and cleanup is left to the failure path.
    if (event == TRANSPORT_EVENT_CLOSED && m_connected.exchange(false)) {
        m_call.CloseConnection();
        m_notifications.CloseConnection();
    }
    return RESULT_OK;
}

bool DirectoryServiceProxy::DecodeNotification(IDataStream* stream, std::vector<DisplayRecord>* records, bool* final)
{
    if (stream == nullptr || records == nullptr || final == nullptr) {
        return false;
    }
    records->clear();
    *final = false;

    uint32_t start = 0;
    // Without the marker the same bytes are the count and the first records, so the position is
    // kept to read them again as version 0.
    stream->GetPosition(start);
    char marker[36];
    uint32_t markerRead = 0;
    uint16_t version = 0;
    if (Succeeded(stream->ReadBytes(marker, sizeof(marker), markerRead)) && markerRead == sizeof(marker) &&
        std::memcmp(marker, DIRECTORY_NOTIFICATION_MARKER.data(), sizeof(marker)) == 0) {
        if (Failed(stream->ReadUint16(version))) {
            return false;
        }
    } else {
        // A short read leaves the stream failed; start over from the mark.
        stream->SetPosition(start);
        version = 0;
    }

    uint32_t count = 0;
    if (Failed(stream->ReadUint32(count))) {
        return false;
    }
    // The count is the sender's word only: records are read while the data
    // lasts, never reserved up front.
    for (uint32_t i = 0; i < count; ++i) {
        DisplayRecord record;
        if (Failed(record.id.Deserialize(stream)) || Failed(stream->ReadString(record.extraText)) ||
            Failed(stream->ReadString(record.name)) || Failed(stream->ReadUint32(record.ipv4)) ||
            Failed(stream->ReadUint16(record.port)) || Failed(stream->ReadUint32(record.flags))) {
            // The record cut short is dropped and final stays false. With a count of 3 and data
            // for two and a half records, the caller gets true and two records.
            return true;
        }
        if (version != 0 && Failed(stream->ReadString(record.attributes))) {
            return true;
        }
        records->push_back(std::move(record));
    }
    bool finalFlag = false;
    // A list that ends before this flag still counts as decoded, just not as final.
    if (Succeeded(stream->ReadBool(finalFlag))) {
        *final = finalFlag;
    }
    return true;
}

RESULT DirectoryServiceProxy::HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request,
                                             IDataStream* response)
{
    FUNCTION_GUARD_BEGIN(void)
    connectionId;
    (void)response;
    // Other method numbers are answered with success and otherwise ignored.
    if (methodId != DIRECTORY_CALLBACK_DISPLAY_LIST) {
        return RESULT_OK;
    }
    std::vector<DisplayRecord> records;
    bool final = false;
    if (DecodeNotification(request, &records, &final)) {
        // The observer takes the list by value, so each one gets a copy of its own and may change
        // it. A list cut short is delivered too; one without a readable count reaches nobody.
        m_observers.ForEach([&](INotify* observer) { observer->OnDisplayEnumeration(records, final); });
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
