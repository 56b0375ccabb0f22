// The remote-call receive path: arbitrary payloads as requests from a peer,
// and as the reply to a call that is waiting for it.
#include "IRefCountImpl.h"
#include "NetworkDataStream.h"
#include "RpcImpl.h"

#include <cstdint>
#include <string>

using namespace tavrelo;

namespace {

std::string g_reply;  // the reply body the fake peer answers with
RpcImpl* g_rpc = nullptr;

// A transport with one peer that answers every request at once with
// g_reply under the request's call id.
class LoopbackTransport : public ITransport, public IRefCountImpl {
public:
    RESULT Initialize(bool, bool) override { return RESULT_OK; }
    RESULT SetEnabled(bool) override { return RESULT_OK; }
    RESULT ReleaseListenerPort() override { return RESULT_OK; }
    RESULT ChangeListenerPort(uint16_t) override { return RESULT_OK; }
    RESULT SetConnectionSocketDscp(UUID, int32_t) override { return RESULT_OK; }
    RESULT Finalize() override { return RESULT_OK; }
    RESULT SetEncryptionEnabled(bool) override { return RESULT_OK; }
    RESULT AddNotify(ITransportNotify*) override { return RESULT_OK; }
    RESULT SetKeepAlive(const UUID&, uint32_t, uint32_t) override { return RESULT_OK; }
    RESULT SetIdleConnectionPurgeEnabled(bool) override { return RESULT_OK; }
    RESULT RemoveNotify(ITransportNotify*) override { return RESULT_OK; }
    RESULT OpenConnection(uint32_t, uint16_t, UUID*, uint32_t) override { return RESULT_OK; }
    RESULT CloseConnection(const UUID&) override { return RESULT_OK; }
    RESULT CloseAllConnections() override { return RESULT_OK; }
    RESULT GetPeerIpv4(const UUID&, uint32_t*) override { return RESULT_OK; }
    RESULT BeginWrite() override { return RESULT_OK; }
    RESULT EndWrite() override { return RESULT_OK; }
    RESULT ConnectionReadyForWrite(const UUID&, bool*) override { return RESULT_OK; }
    RESULT WriteText(const UUID&, IDataStream*, uint32_t) override { return RESULT_OK; }
    RESULT WriteTextSynchronous(const UUID&, IDataStream*, uint32_t) override { return RESULT_OK; }
    RESULT GetStatistics(int32_t*) override { return RESULT_OK; }
    RESULT ResolveHostName(const std::string&, uint32_t*) override { return RESULT_OK; }
    RESULT GetPeerCertificateFingerprint(const UUID&, std::vector<uint8_t>*) override { return RESULT_NOT_AVAILABLE; }

    RESULT Write(const UUID& connectionId, const UUID&, IDataStream** parts, uint32_t count, uint32_t) override
    {
        std::string header;
        uint32_t length = 0;
        parts[0]->ReadRemaining(header, length);
        if (count != 2 || header.size() != RPC_REQUEST_HEADER_SIZE || header[0] != RPC_KIND_REQUEST) {
            return RESULT_OK;  // replies from the stub, one-way calls
        }
        std::string reply(1, static_cast<char>(RPC_KIND_REPLY));
        reply += header.substr(19, 16);
        reply += g_reply;
        IDataStream* stream = nullptr;
        CreateNetworkDataStream(&stream);
        stream->WriteBytes(reply.data(), static_cast<uint32_t>(reply.size()));
        g_rpc->OnDataReady(connectionId, RPC_MESSAGE_TYPE, stream);
        stream->Release();
        return RESULT_OK;
    }
};

// Reads typed arguments the way a proxy's stub would and answers.
class ReadingStub : public IRpc::IStub, public IRefCountImpl {
public:
    RESULT ExecuteStub(IRpc*, UUID, const UUID*, uint16_t methodId, IDataStream* request,
                       IDataStream* response) override
    {
        std::string text;
        uint32_t number = 0;
        request->ReadString(text);
        request->ReadUint32(number);
        response->WriteUint32(number);
        return methodId % 2 == 0 ? RESULT_OK : RESULT_FAIL;
    }
    RESULT GetObjectId(UUID* out) override
    {
        *out = UUID();
        return RESULT_OK;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LoopbackTransport* transport = new LoopbackTransport();
    static RpcImpl* rpc = [] {
        IRpc* created = nullptr;
        Rpc::CreateInstance(&created);
        created->Initialize(transport, true);
        created->RegisterStub(UUID(), new ReadingStub());  // the nil object id
        return static_cast<RpcImpl*>(created);
    }();
    g_rpc = rpc;
    const UUID connection(1, 2, 3, 4);

    // As a message from the peer.
    IDataStream* message = nullptr;
    CreateNetworkDataStream(&message);
    message->WriteBytes(data, static_cast<uint32_t>(size));
    rpc->OnDataReady(connection, RPC_MESSAGE_TYPE, message);
    message->Release();

    // As the tail of the reply (after kind and call id) to a waiting call.
    g_reply.assign(reinterpret_cast<const char*>(data), size);
    IDataStream* request = nullptr;
    IDataStream* response = nullptr;
    CreateNetworkDataStream(&request);
    CreateNetworkDataStream(&response);
    rpc->Execute(connection, UUID(), 7, request, response, 1);
    request->Release();
    response->Release();
    if (rpc->GetPendingCount() != 0) {
        __builtin_trap();
    }
    return 0;
}
