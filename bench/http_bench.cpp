// HTTP server on loopback: requests per second for a trivial handler, and
// resident memory before and after 10,000 requests of which every tenth is
// abandoned half-way (the client closes before its request is complete).
// Then 1,000 slow clients that open a request and send one byte of it a
// second: the threads and memory the process holds, the connections the
// server keeps, and a normal client's response time meanwhile against the
// same without them.
#include "HttpServer.h"
#include "LoopbackHttp.h"
#include "Rounds.h"
#include "TestPorts.h"
#include "TestProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using tavrelo::test::PickFreePort;
using tavrelo::test::ResidentKb;
using tavrelo::test::ThreadCount;
using Clock = std::chrono::steady_clock;
using bench::Median;

namespace {

int REQUESTS = 10000;  // `http_bench N` runs N instead
constexpr int CLIENTS = 4;

class TrivialHandler : public HttpServer::IUriHandler {
public:
    bool OnRequest(Request*, IDataStream* body, std::string* headerLines) override
    {
        body->WriteBytes("{\"result\":\"success\"}", 20);
        *headerLines = "Content-Type: application/json\r\n";
        return true;
    }
};

// One request on a fresh connection; true when a whole 200 reply came back.
bool OneRequest(uint16_t port, bool abandon)
{
    if (abandon) {
        return tavrelo::test::LoopbackHttpRequest(
            port, "POST /rc/x HTTP/1.1\r\nContent-Length: 1000\r\n\r\nonly a part", nullptr);
    }
    std::string reply;
    return tavrelo::test::LoopbackHttpRequest(
               port, "GET /rc/GetIsConnected HTTP/1.1\r\nAccept: application/json\r\n\r\n", &reply) &&
           reply.compare(0, 15, "HTTP/1.1 200 OK") == 0;
}

// Runs `count` requests on CLIENTS threads; returns completed 200 replies.
int RunRequests(uint16_t port, int count, bool withAbandoned, double* seconds)
{
    std::atomic<int> next{0};
    std::atomic<int> answered{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < CLIENTS; ++t) {
        threads.emplace_back([&] {
            int i = 0;
            while ((i = next++) < count) {
                const bool abandon = withAbandoned && i % 10 == 9;
                if (OneRequest(port, abandon) && !abandon) {
                    ++answered;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return answered.load();
}

// Milliseconds of one whole request on a fresh connection (-1: no 200).
double TimedRequest(uint16_t port)
{
    const auto start = Clock::now();
    const bool ok = OneRequest(port, false);
    return ok ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
}

// `count` connections, each with the start of a request that never ends.
std::vector<int> OpenSlowClients(uint16_t port, int count)
{
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        fds.push_back(fd);
    }
    for (int fd : fds) {
        pollfd entry{fd, POLLOUT, 0};
        ::poll(&entry, 1, 2000);
        const char start[] = "GET /rc/GetIsConnected HTTP/1.1\r\nX-Slow: ";
        ::send(fd, start, sizeof(start) - 1, MSG_NOSIGNAL);
    }
    return fds;
}

void BenchSlowClients(uint16_t port, HttpServer* server)
{
    constexpr int slowClients = 1000;
    constexpr int normalRequests = 20;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    std::vector<double> quiet;
    for (int i = 0; i < normalRequests; ++i) {
        quiet.push_back(TimedRequest(port));
    }
    const long threadsBefore = ThreadCount();
    const long rssBefore = ResidentKb();

    std::vector<int> fds = OpenSlowClients(port, slowClients);
    std::atomic<bool> stop{false};
    std::thread drip([&] {
        while (!stop.load()) {
            for (int fd : fds) {
                ::send(fd, "a", 1, MSG_NOSIGNAL);
            }
            for (int i = 0; i < 10 && !stop.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long threadsHeld = ThreadCount() - threadsBefore;
    const long rssHeld = ResidentKb() - rssBefore;
    const size_t kept = server->GetConnectionCount();

    std::vector<double> busy;
    int answered = 0;
    for (int i = 0; i < normalRequests; ++i) {
        const double ms = TimedRequest(port);
        if (ms >= 0) {
            busy.push_back(ms);
            ++answered;
        }
    }
    stop.store(true);
    drip.join();
    for (int fd : fds) {
        ::close(fd);
    }
    std::printf("http_slow_clients clients=%d server_connections=%zu threads_held=%ld rss_held_kb=%ld\n", slowClients,
                kept, threadsHeld, rssHeld);
    const double quietMedian = Median(quiet);
    std::printf("http_normal_client_under_slow answered=%d/%d p50_ms=%.2f max_ms=%.2f quiet_p50_ms=%.2f ratio=%.2f\n",
                answered, normalRequests, Median(busy),
                busy.empty() ? 0.0 : *std::max_element(busy.begin(), busy.end()), quietMedian,
                quietMedian > 0 ? Median(busy) / quietMedian : 0.0);
}

}  // namespace

// `http_bench --serve SECONDS` only serves the trivial handler for that
// long, printing the port, for an outside load generator such as wrk.
int main(int argc, char** argv)
{
    const uint16_t port = PickFreePort();
    HttpServer* server = new HttpServer(0x7F000001u, port, nullptr);
    TrivialHandler* handler = new TrivialHandler();
    server->RegisterHandler("/rc", handler);
    if (Failed(server->Start())) {
        std::fprintf(stderr, "http_bench: server did not start\n");
        return 1;
    }
    if (argc == 2) {
        REQUESTS = std::max(100, std::atoi(argv[1]));
    }
    if (argc == 3 && std::string(argv[1]) == "--serve") {
        std::printf("port=%u\n", port);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
        server->Stop();
        server->Release();
        handler->Release();
        return 0;
    }

    // Counted from the server's start: the threads, pools and caches its
    // first requests bring up are part of what a client meets.
    double seconds = 0;
    const long before = ResidentKb();

    const int answered = RunRequests(port, REQUESTS, true, &seconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the closes be seen
    const long after = ResidentKb();
    const size_t pending = server->GetPendingCount();

    double plainSeconds = 0;
    const int plain = RunRequests(port, REQUESTS, false, &plainSeconds);

    std::printf("http_trivial requests=%d answered=%d rps=%.0f clients=%d\n", REQUESTS, plain, plain / plainSeconds,
                CLIENTS);
    std::printf(
        "http_memory requests=%d abandoned=%d answered=%d rss_before_kb=%ld rss_after_kb=%ld "
        "growth_kb=%ld pending_after=%zu\n",
        REQUESTS, REQUESTS / 10, answered, before, after, after - before, pending);

    BenchSlowClients(port, server);

    server->Stop();
    server->Release();
    handler->Release();
    return 0;
}
