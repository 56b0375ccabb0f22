// Round trip of empty remote calls over loopback, next to a plain TCP
// ping-pong that moves the same bytes (request frame 27 + 35, reply frame
// 27 + 25). Prints p50 and p99 in microseconds and the p50 ratio.
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "TestPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace tavrelo;
using tavrelo::test::PickFreePort;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int CALLS = 10000;
constexpr int WARMUP = 500;
constexpr size_t REQUEST_BYTES = 27 + 35;
constexpr size_t REPLY_BYTES = 27 + 25;

class EmptyStub : public IRpc::IStub, public IRefCountImpl {
public:
    RESULT ExecuteStub(IRpc*, UUID, const UUID*, uint16_t, IDataStream*, IDataStream*) override { return RESULT_OK; }
    RESULT GetObjectId(UUID* out) override
    {
        *out = UUID(1, 2, 3, 4);
        return RESULT_OK;
    }
};

// Echoes every framed message back on the connection it came from, from
// the notification thread, as a stub's reply would go.
class EchoListener : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    explicit EchoListener(ITransport* transport) : m_transport(transport) {}
    RESULT OnDataReady(UUID connectionId, UUID messageType, IDataStream* data) override
    {
        IDataStream* parts[1] = {data};
        m_transport->Write(connectionId, messageType, parts, 1, 0);
        return RESULT_OK;
    }
    RESULT OnEvent(const UUID&, int32_t) override { return RESULT_OK; }

private:
    ITransport* m_transport;
};

// Wakes the waiting client when the echo arrives.
class EchoWaiter : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    RESULT OnDataReady(UUID, UUID, IDataStream*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrived = true;
        m_cv.notify_one();
        return RESULT_OK;
    }
    RESULT OnEvent(const UUID&, int32_t) override { return RESULT_OK; }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool ok = m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_arrived; });
        m_arrived = false;
        return ok;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_arrived = false;
};

struct Figures {
    double p50 = 0;
    double p99 = 0;
};

Figures Percentiles(std::vector<double>& samples)
{
    std::sort(samples.begin(), samples.end());
    Figures f;
    f.p50 = samples[samples.size() / 2];
    f.p99 = samples[samples.size() * 99 / 100];
    return f;
}

// A transport listening on loopback `port` and a client transport, both
// initialised; false when either does not start.
bool StartTransports(uint16_t port, RefHolder<ITransport>* server, RefHolder<ITransport>* client)
{
    ITransport* raw = nullptr;
    NetworkTransport::CreateInstance(0x7F000001u, port, &raw);
    server->Attach(raw);
    NetworkTransport::CreateInstance(0, 0, &raw);
    client->Attach(raw);
    return !Failed((*server)->Initialize(true, true)) && !Failed((*client)->Initialize(true, true));
}

bool RpcRoundTrips(std::vector<double>& samples)
{
    const uint16_t port = PickFreePort();
    RefHolder<ITransport> server;
    RefHolder<ITransport> client;
    if (!StartTransports(port, &server, &client)) {
        return false;
    }
    IRpc* rpc = nullptr;
    Rpc::CreateInstance(&rpc);
    RefHolder<IRpc> serverRpc;
    serverRpc.Attach(rpc);
    Rpc::CreateInstance(&rpc);
    RefHolder<IRpc> clientRpc;
    clientRpc.Attach(rpc);
    serverRpc->Initialize(server.Get(), true);
    clientRpc->Initialize(client.Get(), true);
    RefHolder<EmptyStub> stub;
    stub.Attach(new EmptyStub());
    const UUID object(1, 2, 3, 4);
    serverRpc->RegisterStub(object, stub.Get());
    UUID connection;
    if (Failed(client->OpenConnection(0x7F000001u, port, &connection, 5000))) {
        return false;
    }

    bool ok = true;
    for (int i = 0; i < WARMUP + CALLS; ++i) {
        IDataStream* request = nullptr;
        IDataStream* response = nullptr;
        CreateNetworkDataStream(&request);
        CreateNetworkDataStream(&response);
        const auto start = Clock::now();
        const RESULT r = clientRpc->Execute(connection, object, 1, request, response, 5000);
        const auto end = Clock::now();
        request->Release();
        response->Release();
        if (r != RESULT_OK) {
            ok = false;
            break;
        }
        if (i >= WARMUP) {
            samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    clientRpc->Finalize();
    serverRpc->Finalize();
    client->Finalize();
    server->Finalize();
    return ok;
}

// The same sizes through the transport alone: what the remote-call layer
// adds is the difference to RpcRoundTrips.
bool TransportRoundTrips(std::vector<double>& samples)
{
    const uint16_t port = PickFreePort();
    RefHolder<ITransport> server;
    RefHolder<ITransport> client;
    if (!StartTransports(port, &server, &client)) {
        return false;
    }
    RefHolder<EchoListener> echo;
    echo.Attach(new EchoListener(server.Get()));
    server->AddNotify(echo.Get());
    RefHolder<EchoWaiter> waiter;
    waiter.Attach(new EchoWaiter());
    client->AddNotify(waiter.Get());
    UUID connection;
    if (Failed(client->OpenConnection(0x7F000001u, port, &connection, 5000))) {
        return false;
    }
    const UUID type(9, 9, 9, 9);
    const std::string payload(35, '\0');
    bool ok = true;
    for (int i = 0; i < WARMUP + CALLS; ++i) {
        IDataStream* stream = nullptr;
        CreateNetworkDataStream(&stream);
        stream->WriteBytes(payload.data(), static_cast<uint32_t>(payload.size()));
        IDataStream* parts[1] = {stream};
        const auto start = Clock::now();
        client->Write(connection, type, parts, 1, 0);
        const bool arrived = waiter->Wait();
        const auto end = Clock::now();
        stream->Release();
        if (!arrived) {
            ok = false;
            break;
        }
        if (i >= WARMUP) {
            samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    client->RemoveNotify(waiter.Get());
    server->RemoveNotify(echo.Get());
    client->Finalize();
    server->Finalize();
    return ok;
}

bool ReadAll(int fd, char* buffer, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, buffer + got, n - got, 0);
        if (r <= 0) {
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

bool TcpPingPong(std::vector<double>& samples)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(listener, 1);

    std::thread server([listener] {
        int fd = ::accept(listener, nullptr, nullptr);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        char in[REQUEST_BYTES];
        char out[REPLY_BYTES] = {};
        while (ReadAll(fd, in, sizeof(in))) {
            ::send(fd, out, sizeof(out), 0);
        }
        ::close(fd);
    });

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    char out[REQUEST_BYTES] = {};
    char in[REPLY_BYTES];
    bool ok = true;
    for (int i = 0; i < WARMUP + CALLS; ++i) {
        const auto start = Clock::now();
        ::send(fd, out, sizeof(out), 0);
        if (!ReadAll(fd, in, sizeof(in))) {
            ok = false;
            break;
        }
        const auto end = Clock::now();
        if (i >= WARMUP) {
            samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    ::close(fd);
    server.join();
    ::close(listener);
    return ok;
}

}  // namespace

int main()
{
    std::vector<double> rpcSamples;
    std::vector<double> transportSamples;
    std::vector<double> tcpSamples;
    if (!RpcRoundTrips(rpcSamples) || !TransportRoundTrips(transportSamples) || !TcpPingPong(tcpSamples)) {
        std::fprintf(stderr, "rpc_bench: a round trip failed\n");
        return 1;
    }
    const Figures rpc = Percentiles(rpcSamples);
    const Figures transport = Percentiles(transportSamples);
    const Figures tcp = Percentiles(tcpSamples);
    std::printf("transport_echo calls=%d p50_us=%.1f p99_us=%.1f tcp_pingpong_p50_us=%.1f ratio_p50=%.2f\n", CALLS,
                transport.p50, transport.p99, tcp.p50, transport.p50 / tcp.p50);
    std::printf(
        "rpc_empty_call calls=%d p50_us=%.1f p99_us=%.1f tcp_pingpong_p50_us=%.1f tcp_pingpong_p99_us=%.1f "
        "ratio_p50=%.2f\n",
        CALLS, rpc.p50, rpc.p99, tcp.p50, tcp.p99, rpc.p50 / tcp.p50);
    return 0;
}
