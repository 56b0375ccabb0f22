// Round trips of empty remote calls with 1, 8 and 32 callers sharing one
// connection, each beside a plain TCP ping-pong of the same bytes (request
// frame 27 + 35, reply frame 27 + 25) with one caller (the goal's reference),
// the same callers sharing one TCP socket the way remote calls share a
// connection (the floor of that design), and as many TCP callers each on a
// socket of its own. Rounds interleave the variants (the order rotating), so
// a busy moment of the machine hits them all; each line gives the medians
// over the rounds and the median and min-max of the per-round ratios, with
// the CPU time the whole process spent per call beside the lone ping-pong's
// (a caller can meet its latency goal by spending CPU; this shows what).
//   rpc_bench [rounds [callers [rpc|crowded]]]
// With "rpc" after the caller count only the remote calls run, round after
// round, and the line gives the process's CPU time and context switches per
// call: the figures to profile against (perf, strace). With "crowded" the
// case runs beside busy processes, two more than the cores the bench may
// use: more to run than cores, as beside a build.
#include "BusyProcesses.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "NativeThread.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "Rounds.h"
#include "TestPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using tavrelo::test::PickFreePort;
using Clock = std::chrono::steady_clock;
using bench::Median;
using bench::Percentile;

namespace {

// Busy processes beside the case (the "crowded" argument).
int g_busyProcesses = 0;

constexpr size_t REQUEST_BYTES = 27 + 35;
constexpr size_t REPLY_BYTES = 27 + 25;
constexpr uint32_t LOOPBACK = 0x7F000001u;
// Calls each caller makes in a round.
int CallsPerCaller(int callers)
{
    return std::max(250, 2000 / callers);
}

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

// One round of one variant: every call's time, the wall time of all and
// the CPU time of this process meanwhile (both ends of every variant run
// here; the busy processes are children and not counted).
struct Round {
    std::vector<double> samples;
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = true;
};

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs call(caller) `calls` times on each of `callers` threads started
// together; call returns false on failure.
Round RunCallers(int callers, int calls, const std::function<bool(int)>& call)
{
    Round round;
    std::vector<std::vector<double>> perCaller(static_cast<size_t>(callers));
    std::atomic<bool> failed{false};
    std::mutex startLock;
    std::condition_variable startCv;
    bool go = false;
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
        threads.emplace_back([&, c] {
            {
                std::unique_lock<std::mutex> lock(startLock);
                startCv.wait(lock, [&] { return go; });
            }
            auto& mine = perCaller[static_cast<size_t>(c)];
            mine.reserve(static_cast<size_t>(calls));
            for (int i = 0; i < calls && !failed.load(); ++i) {
                const auto start = Clock::now();
                if (!call(c)) {
                    failed = true;
                    break;
                }
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        });
    }
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    {
        std::lock_guard<std::mutex> lock(startLock);
        go = true;
    }
    startCv.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
    round.cpuSeconds = ProcessCpuSeconds() - cpuStart;
    round.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    round.ok = !failed.load();
    for (auto& mine : perCaller) {
        round.samples.insert(round.samples.end(), mine.begin(), mine.end());
    }
    return round;
}

// A transport listening on loopback `port` and a client transport, both
// initialised; false when either does not start.
bool StartTransports(uint16_t port, RefHolder<ITransport>* server, RefHolder<ITransport>* client)
{
    ITransport* raw = nullptr;
    NetworkTransport::CreateInstance(LOOPBACK, port, &raw);
    server->Attach(raw);
    NetworkTransport::CreateInstance(0, 0, &raw);
    client->Attach(raw);
    return !Failed((*server)->Initialize(true, true)) && !Failed((*client)->Initialize(true, true));
}

// Two remote-call objects on a connected pair of transports, with an empty
// stub on the server side; kept for all rounds.
class RpcPair {
public:
    bool Start()
    {
        const uint16_t port = PickFreePort();
        if (!StartTransports(port, &m_server, &m_client)) {
            return false;
        }
        IRpc* rpc = nullptr;
        Rpc::CreateInstance(&rpc);
        m_serverRpc.Attach(rpc);
        Rpc::CreateInstance(&rpc);
        m_clientRpc.Attach(rpc);
        m_serverRpc->Initialize(m_server.Get(), true);
        m_clientRpc->Initialize(m_client.Get(), true);
        m_stub.Attach(new EmptyStub());
        m_serverRpc->RegisterStub(m_object, m_stub.Get());
        return !Failed(m_client->OpenConnection(LOOPBACK, port, &m_connection, 5000));
    }
    ~RpcPair()
    {
        if (m_clientRpc) {
            m_clientRpc->Finalize();
        }
        if (m_serverRpc) {
            m_serverRpc->Finalize();
        }
        if (m_client) {
            m_client->Finalize();
        }
        if (m_server) {
            m_server->Finalize();
        }
    }
    bool Call()
    {
        IDataStream* request = nullptr;
        IDataStream* response = nullptr;
        CreateNetworkDataStream(&request);
        CreateNetworkDataStream(&response);
        const RESULT r = m_clientRpc->Execute(m_connection, m_object, 1, request, response, 5000);
        request->Release();
        response->Release();
        return r == RESULT_OK;
    }

private:
    RefHolder<ITransport> m_server;
    RefHolder<ITransport> m_client;
    RefHolder<IRpc> m_serverRpc;
    RefHolder<IRpc> m_clientRpc;
    RefHolder<EmptyStub> m_stub;
    const UUID m_object{1, 2, 3, 4};
    UUID m_connection;
};

// The same sizes through the transport alone, one caller: what the
// remote-call layer adds is the difference to the remote call.
class EchoPair {
public:
    bool Start()
    {
        const uint16_t port = PickFreePort();
        if (!StartTransports(port, &m_server, &m_client)) {
            return false;
        }
        m_echo.Attach(new EchoListener(m_server.Get()));
        m_server->AddNotify(m_echo.Get());
        m_waiter.Attach(new EchoWaiter());
        m_client->AddNotify(m_waiter.Get());
        return !Failed(m_client->OpenConnection(LOOPBACK, port, &m_connection, 5000));
    }
    ~EchoPair()
    {
        if (m_client) {
            m_client->RemoveNotify(m_waiter.Get());
            m_client->Finalize();
        }
        if (m_server) {
            m_server->RemoveNotify(m_echo.Get());
            m_server->Finalize();
        }
    }
    bool Call()
    {
        IDataStream* stream = nullptr;
        CreateNetworkDataStream(&stream);
        stream->WriteBytes(m_payload.data(), static_cast<uint32_t>(m_payload.size()));
        IDataStream* parts[1] = {stream};
        m_client->Write(m_connection, m_type, parts, 1, 0);
        stream->Release();
        return m_waiter->Wait();
    }

private:
    RefHolder<ITransport> m_server;
    RefHolder<ITransport> m_client;
    RefHolder<EchoListener> m_echo;
    RefHolder<EchoWaiter> m_waiter;
    UUID m_connection;
    const UUID m_type{9, 9, 9, 9};
    const std::string m_payload = std::string(35, '\0');
};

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

// `callers` TCP connections on loopback, each with an echo thread that
// answers every request with a reply of the remote call's size.
class TcpPingPong {
public:
    bool Start(int callers)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            ::listen(m_listener, callers) != 0) {
            return false;
        }
        for (int c = 0; c < callers; ++c) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
                ::close(fd);
                return false;
            }
            NoDelay(fd);
            m_clients.push_back(fd);
            int served = ::accept(m_listener, nullptr, nullptr);
            if (served < 0) {
                return false;
            }
            NoDelay(served);
            m_servers.emplace_back([served] {
                char in[REQUEST_BYTES];
                char out[REPLY_BYTES] = {};
                while (ReadAll(served, in, sizeof(in))) {
                    ::send(served, out, sizeof(out), 0);
                }
                ::close(served);
            });
        }
        return true;
    }
    ~TcpPingPong()
    {
        for (int fd : m_clients) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
        for (auto& thread : m_servers) {
            thread.join();
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }
    bool Call(int caller)
    {
        const int fd = m_clients[static_cast<size_t>(caller)];
        char out[REQUEST_BYTES] = {};
        char in[REPLY_BYTES];
        return ::send(fd, out, sizeof(out), 0) == static_cast<ssize_t>(sizeof(out)) && ReadAll(fd, in, sizeof(in));
    }

private:
    static void NoDelay(int fd)
    {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }

    int m_listener = -1;
    std::vector<int> m_clients;
    std::vector<std::thread> m_servers;
};

// Many callers on one loopback TCP socket, shaped as remote calls share a
// connection but with nothing else: a caller sends its request under a write
// lock and sleeps until a reader thread hands it its reply; the server's
// reader passes each request to a second thread, which sends the reply. The
// floor of that design on this machine.
class TcpMultiplexed {
public:
    bool Start(int callers)
    {
        m_waiters = std::vector<Waiter>(static_cast<size_t>(callers));
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(m_listener, 1) != 0) {
            return false;
        }
        m_client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(m_client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            return false;
        }
        m_server = ::accept(m_listener, nullptr, nullptr);
        if (m_server < 0) {
            return false;
        }
        int one = 1;
        ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        ::setsockopt(m_server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        m_threads.emplace_back([this] { ServerReader(); });
        m_threads.emplace_back([this] { ServerReplier(); });
        m_threads.emplace_back([this] { ClientReader(); });
        return true;
    }
    ~TcpMultiplexed()
    {
        for (int fd : {m_client, m_server}) {
            if (fd >= 0) {
                ::shutdown(fd, SHUT_RDWR);
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            m_stop = true;
        }
        m_queueCv.notify_one();
        for (auto& thread : m_threads) {
            thread.join();
        }
        for (int fd : {m_client, m_server, m_listener}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    bool Call(int caller)
    {
        char out[REQUEST_BYTES] = {};
        std::memcpy(out, &caller, sizeof(caller));
        {
            std::lock_guard<std::mutex> lock(m_writeLock);
            if (::send(m_client, out, sizeof(out), 0) != static_cast<ssize_t>(sizeof(out))) {
                return false;
            }
        }
        Waiter& waiter = m_waiters[static_cast<size_t>(caller)];
        std::unique_lock<std::mutex> lock(waiter.lock);
        const bool done = waiter.cv.wait_for(lock, std::chrono::seconds(5), [&] { return waiter.done; });
        waiter.done = false;
        return done;
    }

private:
    struct Waiter {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
    };

    void ServerReader()
    {
        char in[REQUEST_BYTES];
        while (ReadAll(m_server, in, sizeof(in))) {
            int caller = 0;
            std::memcpy(&caller, in, sizeof(caller));
            {
                std::lock_guard<std::mutex> lock(m_queueLock);
                m_queue.push_back(caller);
            }
            m_queueCv.notify_one();
        }
    }
    void ServerReplier()
    {
        for (;;) {
            std::vector<int> batch;
            {
                std::unique_lock<std::mutex> lock(m_queueLock);
                m_queueCv.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty()) {
                    return;
                }
                batch.swap(m_queue);
            }
            for (int caller : batch) {
                char out[REPLY_BYTES] = {};
                std::memcpy(out, &caller, sizeof(caller));
                ::send(m_server, out, sizeof(out), 0);
            }
        }
    }
    void ClientReader()
    {
        char in[REPLY_BYTES];
        while (ReadAll(m_client, in, sizeof(in))) {
            int caller = 0;
            std::memcpy(&caller, in, sizeof(caller));
            if (caller < 0 || static_cast<size_t>(caller) >= m_waiters.size()) {
                continue;
            }
            Waiter& waiter = m_waiters[static_cast<size_t>(caller)];
            {
                std::lock_guard<std::mutex> lock(waiter.lock);
                waiter.done = true;
            }
            waiter.cv.notify_one();
        }
    }

    int m_listener = -1;
    int m_client = -1;
    int m_server = -1;
    std::mutex m_writeLock;
    std::vector<Waiter> m_waiters;
    std::mutex m_queueLock;
    std::condition_variable m_queueCv;
    std::vector<int> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// Per-round figures of one variant.
struct Series {
    std::vector<double> p50;
    std::vector<double> p99;
    std::vector<double> callsPerSecond;
    std::vector<double> cpuUsPerCall;
    void Add(const Round& round)
    {
        const double calls = static_cast<double>(round.samples.size());
        p50.push_back(Percentile(round.samples, 50));
        p99.push_back(Percentile(round.samples, 99));
        callsPerSecond.push_back(calls / round.seconds);
        cpuUsPerCall.push_back(calls > 0 ? round.cpuSeconds * 1e6 / calls : 0);
    }
};

// `name=median name_min= name_max=` of the per-round quotients.
std::string RatioRange(const char* name, const std::vector<double>& ours, const std::vector<double>& reference)
{
    const bench::Spread ratios = bench::SpreadOf(bench::Ratios(ours, reference));
    char text[160];
    std::snprintf(text, sizeof(text), "%s=%.2f %s_min=%.2f %s_max=%.2f", name, ratios.median, name, ratios.min, name,
                  ratios.max);
    return text;
}

// A TCP ping-pong round with `callers` callers, each on a socket of its own.
Round TcpRound(int callers, int calls)
{
    TcpPingPong pingPong;
    if (!pingPong.Start(callers)) {
        Round failed;
        failed.ok = false;
        return failed;
    }
    return RunCallers(callers, calls, [&](int c) { return pingPong.Call(c); });
}

// Runs each variant once per round, the order rotating from round to round,
// so that a busy moment of the machine does not fall on one side only.
// Every round counts, the first too. Empty when a round failed.
std::vector<Series> Interleave(int rounds, const std::vector<std::function<Round()>>& variants)
{
    std::vector<Series> series(variants.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t turn = 0; turn < variants.size(); ++turn) {
            const size_t v = (turn + static_cast<size_t>(round)) % variants.size();
            const Round result = variants[v]();
            if (!result.ok) {
                return {};
            }
            series[v].Add(result);
        }
    }
    return series;
}

// The remote call with `callers` callers; the goal's reference is the lone
// TCP ping-pong, and TCP with as many callers on sockets of their own shows
// what the machine does in parallel.
bool RunCase(int callers, int rounds)
{
    RpcPair rpc;
    if (!rpc.Start()) {
        return false;
    }
    const int calls = CallsPerCaller(callers);
    std::vector<std::function<Round()>> variants = {
        [&] { return RunCallers(callers, calls, [&](int) { return rpc.Call(); }); },
        [&] { return TcpRound(1, CallsPerCaller(1)); },
    };
    variants.push_back([&] {
        TcpMultiplexed multiplexed;
        if (!multiplexed.Start(callers)) {
            Round failed;
            failed.ok = false;
            return failed;
        }
        return RunCallers(callers, calls, [&](int c) { return multiplexed.Call(c); });
    });
    if (callers > 1) {
        variants.push_back([&] { return TcpRound(callers, calls); });
    }
    const std::vector<Series> series = Interleave(rounds, variants);
    if (series.empty()) {
        return false;
    }
    const Series& ours = series[0];
    const Series& tcp = series[1];
    std::printf(
        "rpc_empty_call callers=%d rounds=%d busy_processes=%d p50_us=%.1f p99_us=%.1f calls_per_s=%.0f %s "
        "tcp_pingpong_p50_us=%.1f tcp_pingpong_p99_us=%.1f tcp_pingpong_calls_per_s=%.0f "
        "tcp_pingpong_cpu_us_per_call=%.1f %s %s %s",
        callers, rounds, g_busyProcesses, Median(ours.p50), Median(ours.p99), Median(ours.callsPerSecond),
        bench::Field("cpu_us_per_call", bench::SpreadOf(ours.cpuUsPerCall), "%.1f").c_str(), Median(tcp.p50),
        Median(tcp.p99), Median(tcp.callsPerSecond), Median(tcp.cpuUsPerCall),
        RatioRange("ratio_p50", ours.p50, tcp.p50).c_str(),
        RatioRange("speed_of_ref", ours.callsPerSecond, tcp.callsPerSecond).c_str(),
        RatioRange("cpu_ratio", ours.cpuUsPerCall, tcp.cpuUsPerCall).c_str());
    const Series& multiplexed = series[2];
    std::printf(" tcp_multiplexed_p50_us=%.1f tcp_multiplexed_calls_per_s=%.0f %s", Median(multiplexed.p50),
                Median(multiplexed.callsPerSecond),
                RatioRange("ratio_to_multiplexed_p50", ours.p50, multiplexed.p50).c_str());
    if (callers > 1) {
        const Series& parallel = series[3];
        std::printf(" tcp_%d_sockets_p50_us=%.1f tcp_%d_sockets_calls_per_s=%.0f", callers, Median(parallel.p50),
                    callers, Median(parallel.callsPerSecond));
    }
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

// Only the remote calls with `callers` callers, `rounds` rounds one after
// the other, with what the whole process spent per call.
bool RunRpcOnly(int callers, int rounds)
{
    RpcPair rpc;
    if (!rpc.Start()) {
        return false;
    }
    const int calls = CallsPerCaller(callers);
    std::vector<double> samples;
    double seconds = 0;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (int round = 0; round < rounds; ++round) {
        const Round result = RunCallers(callers, calls, [&](int) { return rpc.Call(); });
        if (!result.ok) {
            return false;
        }
        samples.insert(samples.end(), result.samples.begin(), result.samples.end());
        seconds += result.seconds;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto micros = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    const double cpu =
        micros(after.ru_utime) - micros(before.ru_utime) + micros(after.ru_stime) - micros(before.ru_stime);
    const double switches = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw + after.ru_nivcsw - before.ru_nivcsw);
    const double count = static_cast<double>(samples.size());
    std::printf(
        "rpc_only callers=%d calls=%zu p50_us=%.1f p99_us=%.1f calls_per_s=%.0f cpu_us_per_call=%.1f "
        "context_switches_per_call=%.2f\n",
        callers, samples.size(), Percentile(samples, 50), Percentile(samples, 99), count / seconds, cpu / count,
        switches / count);
    std::fflush(stdout);
    return true;
}

// The same sizes through the transport alone, one caller.
bool RunEchoCase(int rounds)
{
    EchoPair echo;
    if (!echo.Start()) {
        return false;
    }
    const std::vector<Series> series =
        Interleave(rounds, {
                               [&] { return RunCallers(1, CallsPerCaller(1), [&](int) { return echo.Call(); }); },
                               [&] { return TcpRound(1, CallsPerCaller(1)); },
                           });
    if (series.empty()) {
        return false;
    }
    std::printf("transport_echo callers=1 rounds=%d p50_us=%.1f p99_us=%.1f tcp_pingpong_p50_us=%.1f %s\n", rounds,
                Median(series[0].p50), Median(series[0].p99), Median(series[1].p50),
                RatioRange("ratio_p50", series[0].p50, series[1].p50).c_str());
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // A caller count as the second argument runs that case alone (to profile it).
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    const int cores = static_cast<int>(tavrelo::platform::GetAvailableCores());
    g_busyProcesses = only > 0 && argc > 3 && std::string(argv[3]) == "crowded" ? cores + 2 : 0;
    const tavrelo::test::BusyProcesses busy(g_busyProcesses);
    if (only > 0 && argc > 3 && std::string(argv[3]) == "rpc") {
        if (!RunRpcOnly(only, rounds)) {
            std::fprintf(stderr, "rpc_bench: a round trip with %d callers failed\n", only);
            return 1;
        }
        return 0;
    }
    if (only == 0 && !RunEchoCase(rounds)) {
        std::fprintf(stderr, "rpc_bench: a transport round trip failed\n");
        return 1;
    }
    for (int callers : {1, 8, 32}) {
        if (only != 0 && callers != only) {
            continue;
        }
        if (!RunCase(callers, rounds)) {
            std::fprintf(stderr, "rpc_bench: a round trip with %d callers failed\n", callers);
            return 1;
        }
    }
    return 0;
}
