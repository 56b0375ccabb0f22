// The HTTP server on a real raw transport, driven by curl and raw sockets.
#include "HttpServer.h"
#include "IRefCountImpl.h"
#include "JsonText.h"
#include "NetworkDataStream.h"
#include "TestFiles.h"
#include "TestPorts.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavrelo;
using tavrelo::test::PickFreePort;
using tavrelo::test::RunCommand;
using Request = HttpServer::IUriHandler::Request;

namespace {

constexpr char NOT_FOUND[] =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 24\r\n\r\nHTTP/1.1 404 Not Found\r\n";

// A plain TCP client: sends pieces with pauses between them and reads what
// comes back until the server closes or `expected` bytes have arrived.
class RawClient {
public:
    explicit RawClient(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~RawClient() { Close(); }
    void Close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    void Send(const std::string& bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void SendInPieces(const std::vector<std::string>& pieces)
    {
        for (const auto& piece : pieces) {
            Send(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    // True when something (bytes or the end) can be read within ms.
    bool Readable(int ms)
    {
        pollfd entry{m_fd, POLLIN, 0};
        return ::poll(&entry, 1, ms) == 1;
    }
    std::string Read(size_t expected = SIZE_MAX)
    {
        std::string out;
        char buffer[4096];
        while (out.size() < expected) {
            const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof(buffer), expected - out.size()), 0);
            if (n <= 0) {
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    bool connected = false;

private:
    int m_fd = -1;
};

struct Seen {
    std::string method, uri, handlerPath, parameters, body, accept;
    std::vector<std::string> segments;
    uint32_t peer = 0;
};

class RecordingHandler : public HttpServer::IUriHandler {
public:
    bool OnRequest(Request* request, IDataStream* body, std::string* headerLines) override
    {
        Seen seen;
        seen.method = request->GetMethod();
        seen.uri = request->GetUri();
        seen.handlerPath = request->GetHandlerPath();
        seen.parameters = Json(request->GetParameters());
        request->GetBody(&seen.body);
        request->GetHeaderValue("Accept", &seen.accept);
        seen.segments = request->GetPathSegments();
        seen.peer = request->GetPeerAddress();
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(seen);
        }
        if (seen.uri.find("..") != std::string::npos) {
            return false;  // declined
        }
        const std::string reply = "{\"result\":\"success\"}";
        body->WriteBytes(reply.data(), static_cast<uint32_t>(reply.size()));
        *headerLines = "Content-Type: application/json\r\n";
        return true;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    }
    Seen Last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.empty() ? Seen() : requests.back();
    }
    std::mutex mutex;
    std::vector<Seen> requests;
};

class StreamingHandler : public HttpServer::IUriHandler {
public:
    explicit StreamingHandler(int chunks) : m_chunks(chunks) {}
    bool OnStreamingRequest(Request*, IDataStream* out, StreamProgress** progress) override
    {
        ++m_calls;
        std::string text;
        if (m_calls == 1) {
            text = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
            if (m_chunks > 1) {
                *progress = new StreamProgress();
            }
        }
        text += "chunk" + std::to_string(m_calls) + ";";
        if (*progress != nullptr && m_calls >= m_chunks) {
            (*progress)->finished = true;
        }
        out->WriteBytes(text.data(), static_cast<uint32_t>(text.size()));
        return true;
    }

private:
    int m_chunks;
    int m_calls = 0;
};

class HttpServerTest : public ::testing::Test {
protected:
    void StartServer(const TlsParameters* tls = nullptr, const HttpServer::Limits& limits = HttpServer::Limits())
    {
        port = PickFreePort();
        server.Attach(new HttpServer(0x7F000001u, port, tls));
        server->SetLimits(limits);
        handler.Attach(new RecordingHandler());
        ASSERT_EQ(RESULT_OK, server->RegisterHandler("/", handler.Get()));
        ASSERT_EQ(RESULT_OK, server->RegisterHandler("/rc", handler.Get()));
        ASSERT_EQ(RESULT_OK, server->Start());
    }
    void SetUp() override { StartServer(); }
    void TearDown() override
    {
        if (server) {
            server->Stop();
        }
    }
    std::string Curl(const std::string& args) { return RunCommand("curl -s --noproxy '*' --max-time 10 " + args); }
    std::string Url(const std::string& path) { return "'http://127.0.0.1:" + std::to_string(port) + path + "'"; }
    // A server of its own whose time-outs are out of reach, so only the
    // connection cap acts.
    void RestartWithCap(size_t maxConnections)
    {
        server->Stop();
        HttpServer::Limits limits;
        limits.maxConnections = maxConnections;
        limits.headerTimeoutMs = 600000;
        limits.idleTimeoutMs = 600000;
        limits.requestTimeoutMs = 600000;
        StartServer(nullptr, limits);
    }
    // Polls until the server holds no half-received request.
    bool PendingDrains()
    {
        for (int i = 0; i < 200; ++i) {
            if (server->GetPendingCount() == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Polls (10 s at most) until the server's figure equals `wanted`.
    bool Reaches(size_t (HttpServer::*figure)(), size_t wanted)
    {
        for (int i = 0; i < 1000; ++i) {
            if ((server.Get()->*figure)() == wanted) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Polls until the server counts this many open connections.
    bool ConnectionsReach(size_t count) { return Reaches(&HttpServer::GetConnectionCount, count); }
    // Polls until the server holds exactly this many bytes of requests. A
    // connection is counted as it is accepted, before its reader thread has
    // handed up any bytes; a request with a Content-Length holds its header
    // block and the whole announced body only once the header block is in.
    bool BufferedBytesReach(size_t bytes) { return Reaches(&HttpServer::GetBufferedBytes, bytes); }

    uint16_t port = 0;
    RefHolder<HttpServer> server;
    RefHolder<RecordingHandler> handler;
};

TEST_F(HttpServerTest, GetWithQueryAndTheHeadersOfA200)
{
    const std::string reply = Curl("-i -H 'Accept: application/json' " + Url("/rc/a/b//c?x=1&y=a%20b+c&z&w=="));
    // Status line, the handler's line, then the server's lines in their order.
    std::istringstream lines(reply);
    std::vector<std::string> head;
    std::string line;
    while (std::getline(lines, line) && line != "\r") {
        head.push_back(line.substr(0, line.find(':')));
    }
    EXPECT_EQ((std::vector<std::string>{"HTTP/1.1 200 OK\r", "Content-Type", "Date", "Server", "Last-Modified",
                                        "Connection", "Content-Length"}),
              head);
    EXPECT_NE(std::string::npos, reply.find("\r\nServer: Vantorra 2.0\r\nLast-Modified: "));
    EXPECT_NE(std::string::npos,
              reply.find("\r\nConnection: close\r\nContent-Length: 20\r\n\r\n{\"result\":\"success\"}"));
    const size_t date = reply.find("Date: ") + 6;
    const size_t modified = reply.find("Last-Modified: ") + 15;
    EXPECT_EQ(reply.substr(date, 29), reply.substr(modified, 29));
    EXPECT_EQ(" GMT", reply.substr(date + 25, 4));

    const Seen seen = handler->Last();
    EXPECT_EQ("GET", seen.method);
    EXPECT_EQ("/rc", seen.handlerPath);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), seen.segments);
    EXPECT_EQ(R"({"x":"1","y":"a b c","w":"="})", seen.parameters);
    EXPECT_EQ("application/json", seen.accept);
    EXPECT_EQ(0x7F000001u, seen.peer);
}

TEST_F(HttpServerTest, PostBodiesFromCurl)
{
    Curl("-d 'a=%41%4&b=two+words' " + Url("/rc/form"));
    EXPECT_EQ(R"({"a":"A%4","b":"two words"})", handler->Last().parameters);

    Curl("-H 'Content-Type: application/json' -d '{\"n\":[1,2],\"s\":\"t\"}' " + Url("/rc/json"));
    EXPECT_EQ(R"({"n":[1,2],"s":"t"})", handler->Last().parameters);
    Curl("-H 'Content-Type: application/json' -d '[1,2]' " + Url("/rc/json"));
    EXPECT_EQ("[1,2]", handler->Last().parameters);
    Curl("-H 'Content-Type: application/json' -d '{abc' " + Url("/rc/json"));
    EXPECT_EQ("{}", handler->Last().parameters);

    Curl("-F 'file=hello' -F 'meta={\"k\":1};type=application/json' " + Url("/rc/upload"));
    EXPECT_EQ(R"({"file":"hello","k":1})", handler->Last().parameters);
}

TEST_F(HttpServerTest, RequestSplitAcrossSegments)
{
    RawClient client(port);
    ASSERT_TRUE(client.connected);
    client.SendInPieces({"POST /rc/split HTTP/1.1\r\nHo", "st: x\r\nContent-Length: 5\r\n", "\r\nabc", "de"});
    const std::string reply = client.Read();
    EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ("abcde", handler->Last().body);
}

TEST_F(HttpServerTest, NotFoundIsExactAndClosesTheConnection)
{
    // Unrouted, declined by the handler, or followed by bytes that would be
    // read as a request of their own: one 404, then the connection ends.
    const char* requests[] = {
        "GET /favicon.ico HTTP/1.1\r\n\r\n",
        "GET /rc/../x HTTP/1.1\r\n\r\n",
        "GET /?a=1 HTTP/1.1\r\nContent-Length: 0\r\n\r\nGET /rc HTTP/1.1\r\n\r\n",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        const size_t served = handler->requests.size();
        RawClient client(port);
        ASSERT_TRUE(client.connected);
        client.Send(request);
        EXPECT_EQ(std::string(NOT_FOUND), client.Read());
        std::lock_guard<std::mutex> lock(handler->mutex);
        EXPECT_LE(handler->requests.size(), served + 1);
        for (size_t i = served; i < handler->requests.size(); ++i) {
            EXPECT_NE("/rc", handler->requests[i].uri);
        }
    }
    EXPECT_TRUE(ConnectionsReach(0));
}

TEST_F(HttpServerTest, TransferEncodingIsNotImplemented)
{
    RawClient client(port);
    ASSERT_TRUE(client.connected);
    client.Send("POST /rc/chunked HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                "1c\r\nGET /rc/smuggled HTTP/1.1\r\n\r\n\r\n0\r\n\r\n");
    const std::string reply = client.Read();
    EXPECT_EQ(0u, reply.find("HTTP/1.1 501 Not Implemented\r\n")) << reply;
    EXPECT_EQ(reply.size(), reply.find("\r\n\r\n") + 4 + std::string("HTTP/1.1 501 Not Implemented\r\n").size());
    EXPECT_TRUE(handler->requests.empty());
}

// White space before a field's colon, a line folded onto the one before, or
// a line broken by a bare LF or CR would hide the field from this server
// while a proxy in front reads it: such a request is refused whole and
// never reaches a handler.
TEST_F(HttpServerTest, HeaderLinesThatHideAFieldAreBadRequests)
{
    const char badRequest[] =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: 26\r\nConnection: close\r\n\r\n"
        "HTTP/1.1 400 Bad Request\r\n";
    const struct {
        const char* request;
        bool served;
    } cases[] = {
        {"GET /rc/space HTTP/1.1\r\nHost: x\r\nOrigin : http://elsewhere\r\n\r\n", false},
        {"GET /rc/tab HTTP/1.1\r\nAccept\t: application/json\r\n\r\n", false},
        {"POST /rc/chunked HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n", false},
        {"GET /rc/folded HTTP/1.1\r\nHost: x\r\nX-Note: one\r\n two\r\n\r\n", false},
        {"GET /rc/folded-tab HTTP/1.1\r\nX-Note: one\r\n\tOrigin: http://elsewhere\r\n\r\n", false},
        {"GET /rc/first-folded HTTP/1.1\r\n Host: x\r\n\r\n", false},
        // A bare LF or CR ends a line for some readers and not for this one.
        {"POST /rc/bare-lf HTTP/1.1\r\nX-Note: one\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false},
        {"POST /rc/bare-cr HTTP/1.1\r\nX-Note: one\rTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false},
        {"GET /rc/bare-lf-first HTTP/1.1\nOrigin: http://elsewhere\r\nHost: x\r\n\r\n", false},
        // Blanks and colons inside a value are no reason to refuse.
        {"GET /rc/valid HTTP/1.1\r\nHost:x\r\nX-Note: \t a : b\t \r\n\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string uri = std::string(c.request).substr(c.request[0] == 'G' ? 4 : 5);
        const std::string path = uri.substr(0, uri.find(' '));
        RawClient client(port);
        ASSERT_TRUE(client.connected);
        client.Send(c.request);
        const std::string reply = client.Read();
        if (c.served) {
            EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n")) << reply;
            EXPECT_EQ(path, handler->Last().uri);
        } else {
            EXPECT_EQ(std::string(badRequest), reply);
            std::lock_guard<std::mutex> lock(handler->mutex);
            for (const Seen& seen : handler->requests) {
                EXPECT_NE(path, seen.uri);
            }
        }
    }
    EXPECT_TRUE(ConnectionsReach(0));
}

TEST_F(HttpServerTest, FallbackHandlerAndHandlerReplacement)
{
    RefHolder<RecordingHandler> fallback;
    fallback.Attach(new RecordingHandler());
    server->RegisterHandler("FILE_NOT_FOUND", fallback.Get());
    const std::string reply = Curl("-i " + Url("/favicon.ico"));
    EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ("/favicon.ico", fallback->Last().uri);
    EXPECT_EQ("", fallback->Last().handlerPath);

    RefHolder<RecordingHandler> second;
    second.Attach(new RecordingHandler());
    server->RegisterHandler("/rc", second.Get());
    Curl(Url("/rc/x"));
    EXPECT_EQ("/rc/x", second->Last().uri);
}

TEST_F(HttpServerTest, StreamedReplies)
{
    RefHolder<StreamingHandler> three;
    three.Attach(new StreamingHandler(3));
    server->RegisterHandler("/three", three.Get());
    RefHolder<StreamingHandler> single;
    single.Attach(new StreamingHandler(1));
    server->RegisterHandler("/one", single.Get());

    RawClient a(port);
    a.Send("GET /three HTTP/1.1\r\n\r\n");
    const std::string streamed = a.Read();
    EXPECT_EQ("chunk1;chunk2;chunk3;", streamed.substr(streamed.find("\r\n\r\n") + 4));
    RawClient b(port);
    b.Send("GET /one HTTP/1.1\r\n\r\n");
    const std::string one = b.Read();
    EXPECT_EQ("chunk1;", one.substr(one.find("\r\n\r\n") + 4));
}

TEST_F(HttpServerTest, OversizedAndMalformedRequestsAreRefused)
{
    {
        RawClient client(port);
        client.Send("GET / HTTP/1.1\r\nX: " + std::string(70 * 1024, 'a'));
        EXPECT_EQ(0u, client.Read().find("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
    }
    {
        RawClient client(port);
        client.Send("POST /rc HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n");
        EXPECT_EQ(0u, client.Read().find("HTTP/1.1 413 Payload Too Large\r\n"));
    }
    {
        RawClient client(port);
        client.Send("POST /rc HTTP/1.1\r\nContent-Length: many\r\n\r\n");
        EXPECT_EQ(0u, client.Read().find("HTTP/1.1 400 Bad Request\r\n"));
    }
    {
        // A body longer than announced is answered with the announced part.
        RawClient client(port);
        client.Send("POST /rc/long HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef");
        EXPECT_EQ(0u, client.Read().find("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ("abc", handler->Last().body);
    }
    EXPECT_TRUE(PendingDrains());
}

TEST_F(HttpServerTest, HalfReadRequestIsFreedWhenTheClientLeaves)
{
    for (int i = 0; i < 5; ++i) {
        RawClient client(port);
        client.Send("POST /rc HTTP/1.1\r\nContent-Length: 100\r\n\r\npartial");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(PendingDrains());
}

// The limits set low, so each is reached by a few clients.
class HttpServerLimitsTest : public HttpServerTest {
protected:
    void SetUp() override
    {
        HttpServer::Limits limits;
        limits.maxConnections = 2;
        limits.headerTimeoutMs = 300;
        limits.idleTimeoutMs = 1500;
        limits.requestTimeoutMs = 2000;
        limits.maxBufferedBytes = 1000 * 1000;
        StartServer(nullptr, limits);
    }
};

TEST_F(HttpServerLimitsTest, ConnectionsPastTheCap)
{
    RestartWithCap(2);
    // Held as header block and announced body once its header block is in.
    const std::string waiting = "POST /rc HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    const size_t waitingHeld = waiting.size() + 10;
    {
        // Both places taken by requests whose headers are in: the older one
        // makes room.
        RawClient a(port);
        a.Send(waiting);
        ASSERT_TRUE(ConnectionsReach(1));
        ASSERT_TRUE(BufferedBytesReach(waitingHeld));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a later start
        RawClient b(port);
        b.Send(waiting);
        ASSERT_TRUE(ConnectionsReach(2));
        ASSERT_TRUE(BufferedBytesReach(2 * waitingHeld));
        RawClient c(port);
        c.Send("GET /rc/x HTTP/1.1\r\n\r\n");
        EXPECT_EQ(0u, c.Read().find("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ(0u, a.Read().find("HTTP/1.1 408 Request Timeout\r\n"));
        EXPECT_FALSE(b.Readable(0));
    }
    // Closed connections give their places back.
    ASSERT_TRUE(ConnectionsReach(0));
    EXPECT_NE(std::string::npos, Curl(Url("/rc/x")).find("success"));
    // curl's own connection may still be counted; the counts below are exact.
    ASSERT_TRUE(ConnectionsReach(0));

    // A client still without its header block makes room for a new one.
    const std::string partial = "GET /rc HTTP/1.1\r\n";
    RawClient slow(port);
    slow.Send(partial);
    ASSERT_TRUE(ConnectionsReach(1));
    ASSERT_TRUE(BufferedBytesReach(partial.size()));
    RawClient full(port);
    full.Send(waiting);
    ASSERT_TRUE(ConnectionsReach(2));
    // Otherwise a full place still waiting for its bytes could be the one
    // that makes room.
    ASSERT_TRUE(BufferedBytesReach(partial.size() + waitingHeld));
    RawClient normal(port);
    normal.Send("GET /rc/x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(0u, normal.Read().find("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(0u, slow.Read().find("HTTP/1.1 408 Request Timeout\r\n"));
}

// As many connections as the default cap, each with its header in and a
// body that trickles: a new request still gets in, the oldest of them
// making room, round after round.
TEST_F(HttpServerTest, BodiesThatTrickleInMakeRoomForANewRequest)
{
    const size_t cap = HttpServer::Limits().maxConnections;
    const std::string waiting = "POST /rc/slow HTTP/1.1\r\nContent-Length: 1000\r\n\r\n";
    const size_t held = waiting.size() + 1000;  // the header block and the announced body
    std::vector<std::unique_ptr<RawClient>> trickling;
    // The one evicted last round comes back at once.
    const auto fill = [&] {
        while (server->GetConnectionCount() < cap) {
            trickling.push_back(std::make_unique<RawClient>(port));
            ASSERT_TRUE(trickling.back()->connected);
            trickling.back()->Send(waiting + "x");
            ASSERT_TRUE(BufferedBytesReach(std::min(trickling.size(), cap) * held));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // each starts later
        }
    };
    for (size_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(fill());
        ASSERT_EQ(server->GetConnectionCount(), cap);
        for (const auto& client : trickling) {
            client->Send("x");
        }
        RawClient owner(port);
        owner.Send("GET /rc/owner HTTP/1.1\r\n\r\n");
        const std::string reply = owner.Read();
        ASSERT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n")) << reply;
        EXPECT_EQ(0u, trickling[round]->Read().find("HTTP/1.1 408 Request Timeout\r\n"));
        ASSERT_TRUE(ConnectionsReach(cap - 1));
    }
    EXPECT_EQ(handler->Count(), 3u);
}

// A connection whose request has not arrived yet is not the one that makes
// room in its first moment: its client connected a moment ago and is about
// to send it. Past that moment, one that sent nothing goes first again.
TEST_F(HttpServerTest, ANewConnectionMakesNoRoomBeforeItsRequestHadTimeToArrive)
{
    RestartWithCap(3);
    std::atomic<uint64_t> now{1000000};
    server->SetClock([&now] { return now.load(); });
    const uint32_t moment = HttpServer::Limits().newConnectionGraceMs;
    const std::string waiting = "POST /rc/slow HTTP/1.1\r\nContent-Length: 1000\r\n\r\n";
    const size_t held = waiting.size() + 1000;  // the header block and the announced body
    RawClient a(port);
    a.Send(waiting);
    ASSERT_TRUE(BufferedBytesReach(held));
    now += 5;
    RawClient b(port);
    b.Send(waiting);
    ASSERT_TRUE(BufferedBytesReach(2 * held));
    now += 5;
    RawClient owner(port);
    ASSERT_TRUE(ConnectionsReach(3));
    now += moment - 1;
    RawClient c(port);
    c.Send(waiting);
    EXPECT_EQ(0u, a.Read().find("HTTP/1.1 408 Request Timeout\r\n"));
    ASSERT_TRUE(BufferedBytesReach(2 * held));
    EXPECT_FALSE(owner.Readable(0));
    owner.Send("GET /rc/owner HTTP/1.1\r\n\r\n");
    EXPECT_EQ(0u, owner.Read().find("HTTP/1.1 200 OK\r\n"));
    ASSERT_TRUE(ConnectionsReach(2));

    RawClient silent(port);
    ASSERT_TRUE(ConnectionsReach(3));
    now += moment;
    RawClient d(port);
    d.Send(waiting);
    EXPECT_EQ(0u, silent.Read().find("HTTP/1.1 408 Request Timeout\r\n"));
    ASSERT_TRUE(BufferedBytesReach(3 * held));
    EXPECT_FALSE(b.Readable(0));
    EXPECT_FALSE(c.Readable(0));
}

TEST_F(HttpServerLimitsTest, RequestsNotInByTheirTimeOutGet408)
{
    const std::string timeout = "HTTP/1.1 408 Request Timeout\r\n";
    {
        RawClient silent(port);
        EXPECT_EQ(0u, silent.Read().find(timeout));
    }
    {
        RawClient headers(port);
        headers.Send("GET /rc HTTP/1.1\r\nHost: x\r\n");
        EXPECT_EQ(0u, headers.Read().find(timeout));
    }
    {
        RawClient body(port);
        body.Send("POST /rc HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
        EXPECT_EQ(0u, body.Read().find(timeout));
    }
    EXPECT_TRUE(ConnectionsReach(0));
    EXPECT_EQ(server->GetBufferedBytes(), 0u);

    // A body that keeps trickling in is cut at the request's total time,
    // although no pause reaches the idle time.
    RawClient steady(port);
    steady.Send("POST /rc/steady HTTP/1.1\r\nContent-Length: 100\r\n\r\n");
    int sent = 0;
    while (sent < 40 && !steady.Readable(250)) {
        steady.Send("x");
        ++sent;
    }
    EXPECT_LT(sent, 20) << "the reply came only once the client stopped sending";
    EXPECT_EQ(0u, steady.Read().find(timeout));
    EXPECT_TRUE(handler->requests.empty());
}

TEST_F(HttpServerLimitsTest, BufferedBodiesShareOneCap)
{
    // The first request's announced body takes most of the total.
    RawClient first(port);
    first.Send("POST /rc/first HTTP/1.1\r\nContent-Length: 600000\r\n\r\n" + std::string(1000, 'a'));
    for (int i = 0; i < 1000 && server->GetBufferedBytes() < 600000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(server->GetBufferedBytes(), 600000u);
    {
        RawClient second(port);
        second.Send("POST /rc/second HTTP/1.1\r\nContent-Length: 600000\r\n\r\n");
        EXPECT_EQ(0u, second.Read().find("HTTP/1.1 503 Service Unavailable\r\n"));
    }
    first.Send(std::string(599000, 'a'));
    EXPECT_EQ(0u, first.Read().find("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(handler->Last().body.size(), 600000u);
    EXPECT_TRUE(ConnectionsReach(0));
    EXPECT_EQ(server->GetBufferedBytes(), 0u);
}

// One raw delivery as the transport hands it up: peer, count, bytes.
RefHolder<IDataStream> RawDelivery(const std::string& bytes)
{
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    RefHolder<IDataStream> holder;
    holder.Attach(stream);
    stream->WriteUint32(0x7F000001u);
    stream->WriteUint32(static_cast<uint32_t>(bytes.size()));
    stream->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return holder;
}

// The transport hands a connection's data up on its reader thread and its
// accepted and closed events on the notification thread, so the data may
// come before the accepted event. Played here in the orders that allows:
// once the server has answered or refused a connection, nothing more that
// arrives for it may be served or counted.
TEST_F(HttpServerTest, DeliveriesForAFinishedConnectionAreDropped)
{
    RestartWithCap(1);
    UUID answered, evicted, newer;
    answered.Generate();
    evicted.Generate();
    newer.Generate();

    // Answered before its accepted event came: the late event does not
    // count it again.
    server->OnDataReady(answered, UUID(), RawDelivery("GET /rc/answered HTTP/1.1\r\n\r\n").Get());
    server->OnEvent(answered, TRANSPORT_EVENT_ACCEPTED);
    EXPECT_EQ(server->GetConnectionCount(), 0u);
    server->OnEvent(answered, TRANSPORT_EVENT_CLOSED);

    // Made to give its place at the cap to a newer connection: the rest of
    // its request, read before the connection closed, is not served.
    server->OnDataReady(evicted, UUID(), RawDelivery("POST /rc/evicted HTTP/1.1\r\nContent-Length: 1\r\n\r\n").Get());
    server->OnEvent(newer, TRANSPORT_EVENT_ACCEPTED);
    server->OnDataReady(evicted, UUID(), RawDelivery("x").Get());
    server->OnDataReady(newer, UUID(), RawDelivery("GET /rc/newer HTTP/1.1\r\n\r\n").Get());
    EXPECT_EQ(server->GetConnectionCount(), 0u);
    server->OnEvent(evicted, TRANSPORT_EVENT_CLOSED);
    server->OnEvent(newer, TRANSPORT_EVENT_CLOSED);

    std::vector<std::string> served;
    for (const Seen& seen : handler->requests) {
        served.push_back(seen.uri);
    }
    EXPECT_EQ((std::vector<std::string>{"/rc/answered", "/rc/newer"}), served);
}

// The peer filter is asked once per connection, as it is accepted or as its
// first bytes come, whichever is first; a refused connection is closed
// without a reply and never takes a place.
TEST_F(HttpServerTest, PeersTheFilterRefusesAreClosedAtOnce)
{
    server->Stop();
    std::mutex seenLock;
    std::vector<std::pair<uint32_t, uint16_t>> seen;
    std::atomic<bool> admit{false};
    port = PickFreePort();
    server.Attach(new HttpServer(0x7F000001u, port, nullptr));
    // Time-outs that outlast the test: only the filter can close a peer.
    HttpServer::Limits limits;
    limits.headerTimeoutMs = limits.idleTimeoutMs = limits.requestTimeoutMs = 600000;
    server->SetLimits(limits);
    server->SetPeerFilter([&](uint32_t ipv4, uint16_t peerPort) {
        std::lock_guard<std::mutex> lock(seenLock);
        seen.emplace_back(ipv4, peerPort);
        return admit.load();
    });
    server->RegisterHandler("/rc", handler.Get());
    ASSERT_EQ(RESULT_OK, server->Start());

    {
        // Silent: closed by the server (the end stays readable), not left
        // until the client's own 5 s receive limit.
        RawClient silent(port);
        ASSERT_TRUE(silent.connected);
        EXPECT_EQ("", silent.Read());
        EXPECT_TRUE(silent.Readable(0));
    }
    {
        RawClient eager(port);
        eager.Send("GET /rc/x HTTP/1.1\r\n\r\n");
        EXPECT_EQ("", eager.Read());
    }
    {
        std::lock_guard<std::mutex> lock(seenLock);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(0x7F000001u, seen.front().first);
        EXPECT_NE(0, seen.front().second);
    }
    // A connection the transport cannot name a peer for is not served.
    UUID unknown;
    unknown.Generate();
    server->OnDataReady(unknown, UUID(), RawDelivery("GET /rc/unknown HTTP/1.1\r\n\r\n").Get());
    EXPECT_TRUE(handler->requests.empty());
    EXPECT_TRUE(ConnectionsReach(0));

    admit = true;
    EXPECT_NE(std::string::npos, Curl(Url("/rc/x")).find("success"));
    // Stopped before the filter's locals go.
    server->Stop();
}

// The request line must be "method target HTTP/1.x" with single blanks,
// each header line a name, a colon and a value without NUL, and the
// announced lengths one; anything else is refused with the status that
// says why and never reaches a handler. Only a body past the limit is too
// large.
TEST_F(HttpServerTest, EachRequestGetsTheStatusItsFormCalls)
{
    using namespace std::string_literals;
    const auto refusal = [](const std::string& statusLine) {
        return statusLine + "Content-Type: text/html\r\nContent-Length: " + std::to_string(statusLine.size()) +
               "\r\nConnection: close\r\n\r\n" + statusLine;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string bad = refusal("HTTP/1.1 400 Bad Request\r\n");
    const std::string version = refusal("HTTP/1.1 505 HTTP Version Not Supported\r\n");
    const std::string tooLarge = refusal("HTTP/1.1 413 Payload Too Large\r\n");
    // The longest target served: the limit of 4095 bytes.
    const std::string longest = "/rc/" + std::string(4091, 'a');
    const struct {
        std::string request;
        std::string reply;  // a 200 is compared by its status line only
        const char* body;   // what the handler reads, when it is reached
    } cases[] = {
        {"GET /rc/a HTTP/1.1\r\nHost: x\r\n\r\n", ok, ""},
        {"GET /rc/a HTTP/1.0\r\n\r\n", ok, ""},
        {"GET " + longest + " HTTP/1.1\r\n\r\n", ok, ""},
        {"GET " + longest + "a HTTP/1.1\r\n\r\n", refusal("HTTP/1.1 414 URI Too Long\r\n"), nullptr},
        // Not a request line.
        {"GET /rc/a\r\nHost: x\r\n\r\n", bad, nullptr},
        {"GET\r\n\r\n", bad, nullptr},
        {"\r\nGET /rc/a HTTP/1.1\r\n\r\n", bad, nullptr},
        {"GET /rc/a HTTP/1.1 extra\r\n\r\n", bad, nullptr},
        {"GET  /rc/a HTTP/1.1\r\n\r\n", bad, nullptr},
        {"GET /rc/a  HTTP/1.1\r\n\r\n", bad, nullptr},
        {"GET /rc/a HTTP/1.1 \r\n\r\n", bad, nullptr},
        {"GET\t/rc/a HTTP/1.1\r\n\r\n", bad, nullptr},
        {"GET /rc/a\0b HTTP/1.1\r\n\r\n"s, bad, nullptr},
        {"GET /rc/a http/1.1\r\n\r\n", bad, nullptr},
        {"GET /rc/a HTTP/11\r\n\r\n", bad, nullptr},
        // A version this server does not speak.
        {"GET /rc/a HTTP/2.0\r\n\r\n", version, nullptr},
        {"GET /rc/a HTTP/1.2\r\n\r\n", version, nullptr},
        {"GET /rc/a HTTP/0.9\r\n\r\n", version, nullptr},
        {"GET /rc/a HTTP/1.10\r\n\r\n", version, nullptr},
        {"GET /rc/a HTTP/1.\r\n\r\n", bad, nullptr},
        {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", version, nullptr},
        // A method it does not know is a request all the same: no handler.
        {"get /rc/a HTTP/1.1\r\n\r\n", NOT_FOUND, nullptr},
        // Not a header line.
        {"GET /rc/a HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n", bad, nullptr},
        {"GET /rc/a HTTP/1.1\r\n: no name\r\n\r\n", bad, nullptr},
        {"GET /rc/a HTTP/1.1\r\nX-Note: a\0b\r\n\r\n"s, bad, nullptr},
        // Lengths: one, however often it is given; a body up to the limit.
        {"POST /rc/a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", ok, "hello"},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\nhello", ok, "hello"},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\nhello", ok, "hello"},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", bad, nullptr},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: 6\r\nContent-Length: 5\r\n\r\nhello!", bad, nullptr},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: 6, 5\r\n\r\nhello!", bad, nullptr},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello", bad, nullptr},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello", bad, nullptr},
        // A length field that names no length, alone or beside one that does.
        {"POST /rc/a HTTP/1.1\r\nContent-Length:\r\n\r\n", bad, nullptr},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: \t \r\n\r\nhello", bad, nullptr},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: ,\r\n\r\nhello", bad, nullptr},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: , ,\r\n\r\nhello", bad, nullptr},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length:\r\n\r\nhello", bad, nullptr},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: 10485761\r\n\r\n", tooLarge, nullptr},
        {"POST /rc/a HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", tooLarge, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 80));
        const size_t served = handler->Count();
        RawClient client(port);
        ASSERT_TRUE(client.connected);
        client.Send(c.request);
        const std::string reply = client.Read();
        if (c.reply == ok) {
            EXPECT_EQ(0u, reply.find(ok)) << reply;
        } else {
            EXPECT_EQ(c.reply, reply);
        }
        EXPECT_EQ(served + (c.body != nullptr ? 1 : 0), handler->Count());
        if (c.body != nullptr && handler->Count() > served) {
            EXPECT_EQ(c.body, handler->Last().body);
        }
    }
    EXPECT_TRUE(ConnectionsReach(0));
}

// Answers each request with its own path and notes the paths it served.
class EchoHandler : public HttpServer::IUriHandler {
public:
    bool OnRequest(Request* request, IDataStream* body, std::string* headerLines) override
    {
        const std::string uri = request->GetUri();
        {
            std::lock_guard<std::mutex> lock(mutex);
            served.push_back(uri);
        }
        body->WriteBytes(uri.data(), static_cast<uint32_t>(uri.size()));
        *headerLines = "Content-Type: text/plain\r\n";
        return true;
    }
    std::mutex mutex;
    std::vector<std::string> served;
};

// Many clients at once against a small cap: every client gets one whole
// reply, either its own path or a refusal, and a refused request is never
// served.
TEST_F(HttpServerTest, ConcurrentClientsEachGetTheirOwnReply)
{
    RestartWithCap(4);
    RefHolder<EchoHandler> echo;
    echo.Attach(new EchoHandler());
    server->RegisterHandler("/echo", echo.Get());

    constexpr int kRawClients = 48;
    constexpr int kCurlClients = 16;
    std::vector<std::string> replies(kRawClients + kCurlClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kRawClients + kCurlClients; ++i) {
        clients.emplace_back([&, i] {
            const std::string path = "/echo/" + std::to_string(i);
            if (i < kRawClients) {
                RawClient client(port);
                client.Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
                replies[i] = client.Read();
            } else {
                replies[i] = Curl("-i " + Url(path));
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }

    std::set<std::string> served;
    {
        std::lock_guard<std::mutex> lock(echo->mutex);
        served.insert(echo->served.begin(), echo->served.end());
        EXPECT_EQ(served.size(), echo->served.size()) << "a request was served twice";
    }
    int answered = 0;
    for (int i = 0; i < kRawClients + kCurlClients; ++i) {
        const std::string path = "/echo/" + std::to_string(i);
        const std::string& reply = replies[i];
        SCOPED_TRACE(path + ": " + reply);
        if (reply.compare(0, 17, "HTTP/1.1 200 OK\r\n") == 0) {
            ++answered;
            const std::string length = "Content-Length: " + std::to_string(path.size()) + "\r\n\r\n";
            EXPECT_EQ(reply.size() - length.size() - path.size(), reply.find(length));
            EXPECT_EQ(1u, served.count(path));
        } else {
            const std::string refusal = reply.substr(0, reply.find("\r\n") + 2);
            EXPECT_TRUE(refusal == "HTTP/1.1 503 Service Unavailable\r\n" ||
                        refusal == "HTTP/1.1 408 Request Timeout\r\n");
            EXPECT_EQ(reply.size(), reply.find("\r\n\r\n") + 4 + refusal.size());
            EXPECT_EQ(0u, served.count(path));
        }
    }
    EXPECT_GT(answered, 0);
    EXPECT_TRUE(ConnectionsReach(0));
}

class HttpsServerTest : public HttpServerTest {
protected:
    void SetUp() override {}
};

TEST_F(HttpsServerTest, CurlOverTls)
{
    char dir[] = "/tmp/httpsXXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dir));
    const std::string folder = dir;
    ASSERT_EQ(0, std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                              folder + "/key.pem -out " + folder + "/cert.pem >/dev/null 2>&1")
                                 .c_str()));
    TlsParameters tls;
    tls.enabled = true;
    tls.certificate = test::ReadFile(folder + "/cert.pem");
    tls.privateKey = test::ReadFile(folder + "/key.pem");
    std::system(("rm -rf " + folder).c_str());

    StartServer(&tls);
    const std::string reply = Curl("-k -i 'https://127.0.0.1:" + std::to_string(port) + "/rc/secure?q=1'");
    EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_EQ(R"({"q":"1"})", handler->Last().parameters);
}

}  // namespace
