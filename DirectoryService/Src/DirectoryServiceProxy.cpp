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
const std::string DIRECTORY_NOTIFICATION_MARKER = "70c61d80-58b3-4b56-822a-35ed79be5840";

namespace {

constexpr uint32_t CALL_TIMEOUT_MS = 5000;
constexpr uint32_t CONNECT_TIMEOUT_MS = 2000;
constexpr uint32_t KEEPALIVE_INTERVAL_MS = 2000;
constexpr uint32_t KEEPALIVE_TIMEOUT_MS = 120000;

}  // namespace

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
    if (m_callbackStub) {
        m_callbackStub->Detach();
    }
    if (m_initialized.load()) {
        if (m_notificationsRpc) {
            m_notificationsRpc->UnregisterStub(IID_DIRECTORY_SERVICE);
        }
        if (m_callTransport) {
            if (m_connected.load()) {
                DataStreamPair streams;
                if (streams.GetRequest() != nullptr) {
                    m_notificationsId.Serialize(streams.GetRequest());
                    Call(DIRECTORY_METHOD_UNREGISTER, streams.GetRequest());
                }
            }
            m_callTransport->RemoveNotify(this);
            m_callTransport->CloseConnection(m_callId);
        }
        if (m_notificationsTransport) {
            m_notificationsTransport->RemoveNotify(this);
            m_notificationsTransport->CloseConnection(m_notificationsId);
        }
    }
    m_callbackStub.Reset();
    for (RefHolder<IRpc>* rpc : {&m_notificationsRpc, &m_callRpc}) {
        if (*rpc) {
            (*rpc)->Finalize();
            rpc->Reset();
        }
    }
    for (RefHolder<ITransport>* transport : {&m_notificationsTransport, &m_callTransport}) {
        if (*transport) {
            (*transport)->Finalize();
            transport->Reset();
        }
    }
}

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

RESULT DirectoryServiceProxy::OpenChannel(RefHolder<ITransport>& transport, RefHolder<IRpc>& rpc, uint16_t port,
                                          UUID& id)
{
    RESULT r = RpcChannel::CreateClient(m_address, this, transport, rpc);
    if (Failed(r)) {
        return r;
    }
    r = transport->OpenConnection(m_address, port, &id, CONNECT_TIMEOUT_MS);
    if (Failed(r)) {
        id = UUID();
        return r;
    }
    return transport->SetKeepAlive(id, KEEPALIVE_INTERVAL_MS, KEEPALIVE_TIMEOUT_MS);
}

void DirectoryServiceProxy::InitializeFailureHelper()
{
    if (m_callTransport) {
        if (!m_callId.IsNil()) {
            m_callTransport->CloseConnection(m_callId);
        }
        m_callTransport->RemoveNotify(this);
    }
    if (m_notificationsTransport) {
        if (!m_notificationsId.IsNil()) {
            m_notificationsTransport->CloseConnection(m_notificationsId);
        }
        if (m_notificationsRpc) {
            m_notificationsRpc->UnregisterStub(IID_DIRECTORY_SERVICE);
        }
        m_notificationsTransport->RemoveNotify(this);
    }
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

    r = OpenChannel(m_callTransport, m_callRpc, m_callPort, m_callId);
    if (Succeeded(r)) {
        r = OpenChannel(m_notificationsTransport, m_notificationsRpc, static_cast<uint16_t>(m_callPort + 1),
                        m_notificationsId);
    }
    if (Succeeded(r)) {
        m_callbackStub.Attach(new (std::nothrow) CallbackStub(this));
        if (!m_callbackStub || Failed(m_notificationsRpc->RegisterStub(IID_DIRECTORY_SERVICE, m_callbackStub.Get()))) {
            r = RESULT_FAIL;
        }
    }
    if (Succeeded(r)) {
        DataStreamPair streams;
        if (streams.GetRequest() == nullptr) {
            r = RESULT_OUT_OF_MEMORY;
        } else {
            m_notificationsId.Serialize(streams.GetRequest());
            IID_DIRECTORY_SERVICE.Serialize(streams.GetRequest());
            r = Call(DIRECTORY_METHOD_REGISTER, streams.GetRequest());
        }
    }
    if (Failed(r)) {
        InitializeFailureHelper();
        return LOG_RETURN(r, "Unable to connect to the directory service.");
    }
    m_initialized.store(true);
    m_connected.store(true);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT DirectoryServiceProxy::Call(uint16_t method, IDataStream* request)
{
    if (!m_callRpc) {
        return RESULT_NOT_INITIALIZED;
    }
    DataStreamPair reply;
    if (reply.GetResponse() == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    return m_callRpc->Execute(m_callId, IID_DIRECTORY_SERVICE, method, request, reply.GetResponse(), CALL_TIMEOUT_MS);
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
    if (last) {
        DataStreamPair streams;
        if (streams.GetRequest() == nullptr) {
            return RESULT_OUT_OF_MEMORY;
        }
        m_clientId.Serialize(streams.GetRequest());
        m_notificationsId.Serialize(streams.GetRequest());
        RESULT r = Call(DIRECTORY_METHOD_UNREGISTER, streams.GetRequest());
        if (Failed(r)) {
            return r;
        }
    }
    return RESULT_OK;
}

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
    id.Serialize(request);
    request->WriteString(extraText);
    request->WriteString(name);
    request->WriteUint32(ipv4);
    request->WriteUint16(port);
    request->WriteUint32(flags);
    request->WriteString(attributes);
    return Call(DIRECTORY_METHOD_UPDATE_DISPLAY, request);
}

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
    if (event == TRANSPORT_EVENT_CLOSED && m_connected.exchange(false)) {
        if (m_callTransport) {
            m_callTransport->CloseConnection(m_callId);
        }
        if (m_notificationsTransport) {
            m_notificationsTransport->CloseConnection(m_notificationsId);
        }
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
            return true;
        }
        if (version != 0 && Failed(stream->ReadString(record.attributes))) {
            return true;
        }
        records->push_back(std::move(record));
    }
    bool finalFlag = false;
    if (Succeeded(stream->ReadBool(finalFlag))) {
        *final = finalFlag;
    }
    return true;
}

void DirectoryServiceProxy::Deliver(const std::vector<DisplayRecord>& records, bool final)
{
    m_observers.ForEach([&](INotify* observer) { observer->OnDisplayEnumeration(records, final); });
}

// ---------------------------------------------------------------------------
// CallbackStub

RESULT DirectoryServiceProxy::CallbackStub::ExecuteStub(IRpc* rpc, UUID connectionId, const UUID* objectId,
                                                        uint16_t methodId, IDataStream* request, IDataStream* response)
{
    FUNCTION_GUARD_BEGIN
    static_cast<void>(rpc);
    (void)connectionId;
    (void)objectId;
    (void)response;
    if (methodId != DIRECTORY_CALLBACK_DISPLAY_LIST) {
        return RESULT_OK;
    }
    std::vector<DisplayRecord> records;
    bool final = false;
    if (!DecodeNotification(request, &records, &final)) {
        return RESULT_OK;
    }
    std::lock_guard<std::mutex> lock(m_proxyLock);
    if (m_proxy != nullptr) {
        m_proxy->Deliver(records, final);
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT DirectoryServiceProxy::CallbackStub::GetObjectId(UUID* out)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = IID_DIRECTORY_SERVICE;
    return RESULT_OK;
}

void DirectoryServiceProxy::CallbackStub::Detach()
{
    std::lock_guard<std::mutex> lock(m_proxyLock);
    m_proxy = nullptr;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
