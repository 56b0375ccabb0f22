// The remote-call receive path, driven by a script: the input is a series of
// steps, each a request from the peer or a call of ours that the peer
// answers, leaves to time out and answers late, cuts off by closing the
// connection, refuses at the write, or answers twice. An oracle checks each
// call's result and result bytes, and that no call stays pending.
#include "IRefCountImpl.h"
#include "NetworkDataStream.h"
#include "QuietTransport.h"
#include "RpcImpl.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace tavrelo;

namespace {

const UUID CONNECTION(1, 2, 3, 4);
const UUID OTHER_CONNECTION(5, 6, 7, 8);

// What the peer does with the next request of ours.
enum class PeerAction { Answer, Silent, Close, CloseOther, FailWrite };

// Reads the script; past its end every read yields zeros.
class Script {
public:
    Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string Bytes()
    {
        const size_t wanted = Byte();
        const size_t n = std::min(wanted, m_size - std::min(m_at, m_size));
        std::string out(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

RefHolder<IDataStream> Stream(const std::string& bytes)
{
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    RefHolder<IDataStream> holder;
    holder.Attach(stream);
    stream->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return holder;
}

std::string Unread(IDataStream* stream)
{
    std::string bytes;
    uint32_t length = 0;
    stream->ReadRemaining(bytes, length);
    return bytes;
}

uint32_t Le32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void Check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// A transport whose one peer acts on each request as the script says, on
// the writing thread (before the caller starts to wait).
class ScriptedTransport : public QuietTransport {
public:
    RESULT OpenConnection(uint32_t, uint16_t, UUID*, uint32_t) override { return RESULT_OK; }
    RESULT GetPeerIpv4(const UUID&, uint32_t*) override { return RESULT_OK; }

    RESULT Write(const UUID&, const UUID& messageType, IDataStream** parts, uint32_t count, uint32_t) override
    {
        Check(messageType == RPC_MESSAGE_TYPE && count >= 1 && count <= 2);
        const std::string header = Unread(parts[0]);
        if (!header.empty() && header[0] == RPC_KIND_REPLY) {
            // A stub's reply to the peer: its header, then as many result
            // bytes as the header says, none after a failure.
            Check(header.size() == RPC_REPLY_HEADER_SIZE);
            const size_t result = count == 2 ? Unread(parts[1]).size() : 0;
            Check(Le32(header, 21) == result);
            Check(static_cast<int32_t>(Le32(header, 17)) >= 0 || result == 0);
            return RESULT_OK;
        }
        Check(count == 2 && header.size() == RPC_REQUEST_HEADER_SIZE);
        lastCallId = header.substr(19, 16);
        switch (action) {
        case PeerAction::Answer:
            if (header[0] == RPC_KIND_REQUEST) {
                Reply(lastCallId, tail);
            }
            return RESULT_OK;
        case PeerAction::Silent:
            return RESULT_OK;
        case PeerAction::Close:
            rpc->OnEvent(CONNECTION, TRANSPORT_EVENT_CLOSED);
            return RESULT_OK;
        case PeerAction::CloseOther:
            rpc->OnEvent(OTHER_CONNECTION, TRANSPORT_EVENT_CLOSED);
            Reply(lastCallId, tail);
            return RESULT_OK;
        case PeerAction::FailWrite:
            return RESULT_WRITE_FAILED;
        }
        return RESULT_OK;
    }

    // A message from the peer, handed over as the transport does: offered on
    // the reader thread first, queued for the notification thread unless
    // taken there.
    void Deliver(const std::string& payload)
    {
        auto message = Stream(payload);
        if (!rpc->OnReaderThreadData(CONNECTION, RPC_MESSAGE_TYPE, message.Get())) {
            message->Rewind();
            rpc->OnDataReady(CONNECTION, RPC_MESSAGE_TYPE, message.Get());
        }
    }

    // The peer's reply under a call id, with `rest` after the id.
    void Reply(const std::string& callId, const std::string& rest)
    {
        Deliver(std::string(1, static_cast<char>(RPC_KIND_REPLY)) + callId + rest);
    }

    RpcImpl* rpc = nullptr;
    PeerAction action = PeerAction::Answer;
    std::string tail;  // the reply after kind and call id
    std::string lastCallId;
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

// What a call answered with `tail` must return and hold.
void CheckAnswered(const std::string& tail, RESULT result, IDataStream* response)
{
    if (tail.size() < 4) {
        Check(result == RESULT_FAIL);  // cut inside the status
        Check(Unread(response).empty());
        return;
    }
    Check(result == static_cast<RESULT>(Le32(tail, 0)));
    // Whatever the status, the bytes present up to the length are kept.
    const size_t available = tail.size() < 8 ? 0 : std::min<size_t>(Le32(tail, 4), tail.size() - 8);
    Check(Unread(response) == tail.substr(std::min<size_t>(8, tail.size()), available));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScriptedTransport* transport = new ScriptedTransport();
    static RpcImpl* rpc = [] {
        IRpc* created = nullptr;
        Rpc::CreateInstance(&created);
        created->Initialize(transport, true);
        created->RegisterStub(UUID(), new ReadingStub());  // the nil object id
        transport->rpc = static_cast<RpcImpl*>(created);
        return static_cast<RpcImpl*>(created);
    }();

    Script script(data, size);
    // Each time-out costs a millisecond of waiting: a few per input.
    int waits = 0;
    for (int step = 0; step < 32 && !script.AtEnd(); ++step) {
        const uint8_t op = script.Byte() % 7;
        if (op == 0) {
            // A request (or anything else) from the peer.
            transport->Deliver(script.Bytes());
            continue;
        }
        static const PeerAction actions[] = {PeerAction::Answer,    PeerAction::Answer, PeerAction::Silent,
                                             PeerAction::Close,     PeerAction::Silent, PeerAction::FailWrite,
                                             PeerAction::CloseOther};
        transport->action = actions[op];
        transport->tail = script.Bytes();
        const bool oneWay = op == 4;
        if (transport->action == PeerAction::Silent && !oneWay && ++waits > 4) {
            continue;
        }
        auto request = Stream(script.Bytes());
        auto response = Stream("");
        const uint32_t timeoutMs = oneWay ? 0 : transport->action == PeerAction::Silent ? 1 : 60000;
        const RESULT result = rpc->Execute(CONNECTION, UUID(), 7, request.Get(), response.Get(), timeoutMs);
        Check(rpc->GetPendingCount() == 0);
        switch (op) {
        case 1:
        case 6:
            CheckAnswered(transport->tail, result, response.Get());
            break;
        case 2:
            Check(result == RESULT_TIMEOUT);
            break;
        case 3:
            Check(result == RESULT_CONNECTION_NOT_FOUND);
            break;
        case 4:
            Check(result == RESULT_OK);
            break;
        case 5:
            Check(result == RESULT_WRITE_FAILED);
            break;
        }
        // The peer answers after the call has ended, once or again: dropped,
        // and nothing more reaches the ended call's stream.
        const std::string held = Unread(response.Get());
        transport->Reply(transport->lastCallId, transport->tail);
        Check(Unread(response.Get()) == held && rpc->GetPendingCount() == 0);
    }
    return 0;
}
