// HTTP server on loopback: requests per second for a trivial handler, and
// resident memory before and after 10,000 requests of which every tenth is
// abandoned half-way (the client closes before its request is complete).
#include "HttpServer.h"
#include "TestPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using tavrelo::test::PickFreePort;
using Clock = std::chrono::steady_clock;

namespace {

int REQUESTS = 10000;  // `http_bench N` runs N instead
constexpr int CLIENTS = 4;

long ResidentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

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
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return false;
    }
    if (abandon) {
        const char partial[] = "POST /rc/x HTTP/1.1\r\nContent-Length: 1000\r\n\r\nonly a part";
        ::send(fd, partial, sizeof(partial) - 1, MSG_NOSIGNAL);
        ::close(fd);
        return true;
    }
    const char request[] = "GET /rc/GetIsConnected HTTP/1.1\r\nAccept: application/json\r\n\r\n";
    ::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
    std::string reply;
    char buffer[1024];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply.compare(0, 15, "HTTP/1.1 200 OK") == 0;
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

    double seconds = 0;
    RunRequests(port, 1000, true, &seconds);  // warm-up: threads, pools, caches
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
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

    server->Stop();
    server->Release();
    handler->Release();
    return 0;
}
