// The remote-control handler on loopback. Each request is a fresh
// connection, as curl makes it, with this user's Host line.
//   rc_GetIsConnected: round-trip p50 and p99 over sequential requests,
//     against the same HTTP server with a handler that answers at once (the
//     reference: the cost of the checks, the owner look-up and the reply).
//   rc_concurrent_100: 100 clients sending at once, requests per second,
//     against the same reference. Build with TAVRELO_SANITIZE=thread to see
//     that the concurrent requests raise no report.
// `remotecontrol_bench N` runs N sequential requests (default 2000).
#include "ClientRemoteControlHandler.h"
#include "HttpServer.h"
#include "LoopbackHttp.h"
#include "RecordingSession.h"
#include "Rounds.h"
#include "TestPorts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using tavrelo::vantorra::client::ClientRemoteControlHandler;
using Clock = std::chrono::steady_clock;
using bench::Percentile;

namespace {

class TrivialHandler : public HttpServer::IUriHandler {
public:
    bool OnRequest(Request*, IDataStream* body, std::string* headerLines) override
    {
        static const char kBody[] =
            "{\"function\":\"GetIsConnected\",\"isConnected\":\"false\",\"result\":\"success\"}";
        body->WriteBytes(kBody, sizeof(kBody) - 1);
        *headerLines = "Content-Type: application/json\r\n";
        return true;
    }
};

// One request on a fresh connection, as a local program sends it; true
// when a whole 200 reply came back.
bool OneRequest(uint16_t port)
{
    std::string reply;
    return test::LoopbackHttpRequest(port,
                                     "GET /rc/GetIsConnected HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                         "\r\nAccept: application/json\r\n\r\n",
                                     &reply) &&
           reply.compare(0, 15, "HTTP/1.1 200 OK") == 0;
}

struct Server {
    RefHolder<HttpServer> http;
    uint16_t port = 0;
};

Server StartTrivial()
{
    Server server;
    server.port = test::PickFreePort();
    server.http.Attach(new HttpServer(0x7F000001u, server.port, nullptr));
    RefHolder<TrivialHandler> handler;
    handler.Attach(new TrivialHandler());
    server.http->RegisterHandler("/rc", handler.Get());
    server.http->Start();
    return server;
}

// Round-trip times in microseconds; failed requests are counted.
std::vector<double> RoundTrips(uint16_t port, int count, int* failures)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!OneRequest(port)) {
            ++*failures;
        }
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return times;
}

// 100 clients released together; requests per second over the whole burst.
double ConcurrentRate(uint16_t port, int clients, int rounds, int* failures)
{
    std::atomic<int> failed{0};
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                if (!OneRequest(port)) {
                    failed.fetch_add(1);
                }
            });
        }
        go.store(true);
        for (auto& thread : threads) {
            thread.join();
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *failures += failed.load();
    return clients * rounds / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    test::RecordingSession session;
    Server rc;
    rc.port = test::PickFreePort();
    if (Failed(ClientRemoteControlHandler::CreateServer(rc.port, &session, &rc.http))) {
        std::fprintf(stderr, "remote-control server did not start\n");
        return 1;
    }
    Server trivial = StartTrivial();

    int failures = 0;
    // Interleaved halves, so that machine load falls on both alike.
    std::vector<double> rcTimes;
    std::vector<double> refTimes;
    for (int half = 0; half < 2; ++half) {
        const std::vector<double> a = RoundTrips(rc.port, count / 2, &failures);
        const std::vector<double> b = RoundTrips(trivial.port, count / 2, &failures);
        rcTimes.insert(rcTimes.end(), a.begin(), a.end());
        refTimes.insert(refTimes.end(), b.begin(), b.end());
        session.TakeCalls();
    }
    const double p50 = Percentile(rcTimes, 50);
    const double p99 = Percentile(rcTimes, 99);
    const double refP50 = Percentile(refTimes, 50);
    const double refP99 = Percentile(refTimes, 99);
    std::printf(
        "rc_GetIsConnected p50_us=%.0f p99_us=%.0f trivial_handler_p50_us=%.0f trivial_handler_p99_us=%.0f "
        "ratio=%.2f\n",
        p50, p99, refP50, refP99, refP50 / p50);

    const int rounds = 10;
    const double rate = ConcurrentRate(rc.port, 100, rounds, &failures);
    const double refRate = ConcurrentRate(trivial.port, 100, rounds, &failures);
    std::printf("rc_concurrent_100 requests_per_s=%.0f trivial_handler_requests_per_s=%.0f ratio=%.2f failures=%d\n",
                rate, refRate, rate / refRate, failures);

    rc.http->Stop();
    trivial.http->Stop();
    return failures == 0 ? 0 : 1;
}
