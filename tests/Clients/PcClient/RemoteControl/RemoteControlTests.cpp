// The remote-control handler on a real HTTP server on loopback, driven by
// curl, with a recording session standing in for the client layer.
#include "RemoteControlFixture.h"

#include "../../../Common/Logger/CaptureStore.h"
#include "EventLines.h"
#include "LoopbackHttp.h"

#include "TempFolder.h"
#include "TestFiles.h"
#include "TestStreams.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace tavrelo;
using namespace tavrelo::test;
using tavrelo::vantorra::client::ClientRemoteControlHandler;

namespace {

// The id in the answer of a share that posted nothing, and of GetIsDesktopPublished while no
// desktop is published. The answers carry it in place of an empty field, so the `mediaId` field is
// present either way.
constexpr char kNil[] = "00000000-0000-0000-0000-000000000000";
// The id the recording session gives its posts: a successful share has to hand exactly this text
// back to the caller.
constexpr char kPosted[] = "11111111-2222-3333-4444-555566667777";
const UUID kVideo(0xaaaaaaaau, 0xbbbb, 0xcccc, 0xddddeeeeffff0000ull);
// An id in the form the `mediaId` header carries. The session's recorded calls must show the same
// text, so a swapped or dropped group on the way would be noticed.
constexpr char kVideoText[] = "aaaaaaaa-bbbb-cccc-dddd-eeeeffff0000";

class RemoteControlTest : public RemoteControlFixture {};

// The address is a number with its first part in the highest byte: 0xC0A8010A is c0.a8.01.0a,
// listed as 192.168.1.10.
vantorra::client::DiscoveredDisplay Display(const std::string& name, uint32_t ipv4, uint16_t port)
{
    vantorra::client::DiscoveredDisplay display;
    display.name = name;
    display.ipv4 = ipv4;
    display.port = port;
    return display;
}

TEST_F(RemoteControlTest, AnswersAreTheExactHtmlTableOrJson)
{
    // Compared byte for byte with the reply body, line ends included, so a change to the table's
    // markup or to the order of its rows has to be made here too.
    const std::string html =
        "<!DOCTYPE html><html lang=\"en\" xmlns=\"http://www.w3.org/1999/xhtml\"><head></head><body><table>\n"
        "<tr><td>function: </td><td>GetIsConnected</td></tr>\n"
        "<tr><td>isConnected: </td><td>false</td></tr>\n"
        "<tr><td>result: </td><td>success</td></tr>\n"
        "</table></body>\n";
    const std::string json = "{\"function\":\"GetIsConnected\",\"isConnected\":\"false\",\"result\":\"success\"}";
    struct Case {
        Headers headers;
        bool json;
    };
    // The header's name matches in any case and blanks around the value are dropped, but the value
    // itself must be exactly `application/json`. Other letter case or a list that merely contains
    // it gets the HTML table.
    const Case cases[] = {
        {{}, false},
        {{"Accept: application/json"}, true},
        {{"accept:    application/json   "}, true},
        {{"Accept: Application/JSON"}, false},
        {{"Accept: application/json, text/html"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.empty() ? "no Accept" : c.headers[0]);
        const std::string answer = Get("/rc/GetIsConnected", c.headers);
        EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK\r\n")) << answer;
        // The line ends on both sides are part of the search: the type must be a whole header
        // line, with no parameter such as a charset after it.
        EXPECT_NE(std::string::npos,
                  answer.find(c.json ? "\r\nContent-Type: application/json\r\n" : "\r\nContent-Type: text/html\r\n"));
        EXPECT_EQ(c.json ? json : html, Body(answer));
    }
}

TEST_F(RemoteControlTest, TargetsThatAreNoCommandAreDeclinedAndRunNothing)
{
    // Near misses of real commands: a trailing slash, other letter case, a query, dots. Targets
    // match as whole strings with no normalising, and curl is run with `--path-as-is`, so the dots
    // reach the server as written here.
    const char* targets[] = {
        "/rc/GetIsConnected/",
        "/rc/getisconnected",
        "/rc/GetIsConnected?x=1",
        "/rc/../rc/DisconnectFromDisplay",
        "/rc/Disconnect..FromDisplay",
        "/",
        "/rc",
        "/rc/",
        "/rc/NoSuchCommand",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        EXPECT_EQ(kNotFound, Get(target));
        // TakeCalls hands over what was recorded since the last take, so each pass of the loop
        // judges its own target.
        EXPECT_TRUE(session.TakeCalls().empty());
    }
}

TEST_F(RemoteControlTest, OnlyThisUsersOwnProgramsAreServed)
{
    // One text for three uses: the Host value that must be served, the address the listening
    // socket must show, and the start of the URL for the other user's request.
    const std::string here = "127.0.0.1:" + std::to_string(port);
    struct Case {
        const char* name;
        Headers headers;
        const char* loggedCause;
    };
    // Each row breaks one condition and names the header that the log must give as the cause. curl
    // leaves a header out when it is given with nothing after the colon, so `Host:` sends a
    // request with no Host at all.
    const Case cases[] = {
        {"a web page's request", {"Origin: http://example.com"}, "Origin"},
        {"a browser's fetch", {"Sec-Fetch-Site: cross-site"}, "Sec-Fetch-Site"},
        {"a foreign host name", {"Host: attacker.example:" + std::to_string(port)}, "Host"},
        {"a loopback name on another port", {"Host: localhost:1"}, "Host"},
        {"a loopback name without the port", {"Host: localhost"}, "Host"},
        {"no host at all", {"Host:"}, "Host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that the refusal logged for an earlier one cannot
        // satisfy this one.
        ScopedCapture log;
        EXPECT_EQ(kNotFound, Get("/rc/DisconnectFromDisplay", c.headers));
        std::string refusal;
        // The last matching line wins. With no such line `refusal` stays empty and the search for
        // the cause below fails, so a silent refusal does not pass.
        for (const CaptureStore::Line& line : log.store->Lines()) {
            if (line.message.find("Refused a remote-control request") != std::string::npos) {
                refusal = line.message;
            }
        }
        EXPECT_NE(std::string::npos, refusal.find(c.loggedCause)) << refusal;
        // The refusal must blame the header and not the user: these requests come from the same
        // user as the server, and a wrong cause in the log would mislead whoever reads it.
        EXPECT_EQ(std::string::npos, refusal.find("this user")) << refusal;
    }
    EXPECT_TRUE(session.TakeCalls().empty());
    // The names a local program uses are served.
    EXPECT_NE(std::string::npos,
              Get("/rc/DisconnectFromDisplay", {"Host: LocalHost:" + std::to_string(port)}).find("<td>success</td>"));
    EXPECT_NE(std::string::npos, Get("/rc/DisconnectFromDisplay", {"Host: " + here}).find("<td>success</td>"));
    // The record was empty just before, so the two calls are those of the two accepted Host
    // values, the first of which also shows that the host name matches in any letter case.
    EXPECT_EQ(2u, session.TakeCalls().size());

    // Listening on loopback only: no other address of the machine connects.
    EXPECT_EQ(here, RunCommand("ss -Hltn 'sport = :" + std::to_string(port) + "' | awk '{printf \"%s\", $4}'"));
    const std::string others =
        RunCommand("ip -4 -o addr show scope global | awk '{split($4, a, \"/\"); printf \"%s \", a[1]}'");
    std::istringstream addresses(others);
    std::string address;
    while (addresses >> address) {
        SCOPED_TRACE(address);
        // curl without `-f` ends with success on any HTTP reply, a 404 included. A failure here
        // therefore means that no HTTP reply came at all, not that the server declined the
        // request.
        EXPECT_FALSE(Shell("curl -s --noproxy '*' --max-time 10 -o /dev/null http://" + address + ":" +
                           std::to_string(port) + "/rc/GetIsConnected"));
    }

    // Another user's process on this machine (only root can be another user).
    if (geteuid() == 0) {
        // Closed as it is accepted: no reply at all.
        EXPECT_EQ("", RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups curl -s -i --noproxy '*' "
                                 "--max-time 30 http://" +
                                 here + "/rc/DisconnectFromDisplay"));
        EXPECT_TRUE(session.TakeCalls().empty());
    }
}

// Another user's connections never take a place: the server closes them as
// they are accepted, so a flood of held requests cannot lock the owner out.
TEST_F(RemoteControlTest, AnotherUsersConnectionsAreClosedAsTheyCome)
{
    // Only root may switch to user 65534 through setpriv. Without that the flood would run as the
    // owner and test something else, so the test is skipped and not passed.
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can run a process as another user";
    }
    const std::string p = std::to_string(port);
    // 70 connections, each announcing a body it never sends; "ready" once
    // all are open, then each is read until the server ends it, and the
    // count of bytes the server sent on them.
    const std::string script =
        "for i in $(seq 1 70); do exec {fd}<>/dev/tcp/127.0.0.1/" + p +
        " || exit 1; printf 'POST /rc/DisconnectFromDisplay HTTP/1.1\\r\\nHost: 127.0.0.1:" + p +
        "\\r\\nContent-Length: 100000\\r\\n\\r\\n' >&$fd; fds=\"$fds $fd\"; done; echo ready; "
        "for fd in $fds; do cat <&$fd 2>/dev/null; done | wc -c";
    // The script needs bash, whose own features `/dev/tcp` and `exec {fd}` are, while popen starts
    // plain sh; Quoted keeps the script one argument through that shell. `timeout` ends a flood
    // whose connections the server never closes, so the reads below cannot block for ever.
    FILE* flood = popen(("timeout 30 setpriv --reuid=65534 --regid=65534 --clear-groups bash -c " + Quoted(script))
                            .c_str(),
                        "r");
    ASSERT_NE(nullptr, flood);
    char line[64] = {};
    // Blocks until the script has opened its 70 connections, so the owner's request below is sent
    // only after them. If an open fails the script exits first and `ready` does not come.
    ASSERT_NE(nullptr, fgets(line, sizeof(line), flood));
    EXPECT_STREQ("ready\n", line);
    EXPECT_EQ("{\"function\":\"GetIsConnected\",\"isConnected\":\"false\",\"result\":\"success\"}",
              Json("/rc/GetIsConnected"));
    std::string rest;
    // Runs to the end of the pipe. `wc` prints its count only after each `cat` has met the end of
    // its connection, so the line arrives once the server has ended them all.
    while (fgets(line, sizeof(line), flood) != nullptr) {
        rest += line;
    }
    pclose(flood);
    // Closed without a word: not refused for want of room, nor timed out.
    EXPECT_EQ("0\n", rest);
    // The owner's one command is the whole record: had any of the flood's POSTs been run, a
    // Disconnect would stand here as well.
    EXPECT_EQ((std::vector<std::string>{"IsConnected"}), session.TakeCalls());
}

// Connections of this same user on loopback, each sending a whole header
// that announces a body, then the body a byte every 100 ms, and opened again
// as soon as the server ends it; all on one thread.
class TricklingFlood {
public:
    // The thread starts in the body, when the sockets, the stop flag and the counter it uses are
    // already initialised. Sockets begin at -1, which the destructor takes as not open.
    TricklingFlood(uint16_t port, size_t connections) : m_port(port), m_sockets(connections, -1)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~TricklingFlood()
    {
        // The order matters: Run is told to stop and joined before the sockets are closed, because
        // until then it may still close and replace them. It looks at the flag once per pass, and
        // the poll in a pass waits 10 ms at most.
        m_stop.store(true);
        m_thread.join();
        for (int fd : m_sockets) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // Connections the server ended and the flood opened again.
    size_t Reopened() const { return m_reopened.load(); }

private:
    int Open()
    {
        // Non-blocking, so that one thread can serve hundreds of connections. The connect is then
        // usually still under way when Open returns; Run learns how it ended from poll, as POLLOUT
        // or as an error event.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        return fd;
    }
    void Run()
    {
        // At one byte every 100 ms the announced 100000 bytes would take 10000 s, so within a test
        // the body never completes and the request stays half received.
        const std::string header = "POST /rc/GetIsConnected HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                                   "\r\nContent-Length: 100000\r\n\r\n";
        // The state of each connection: false while it is connecting and owes its header, true
        // once the header went out whole and only body bytes follow.
        std::vector<bool> sent(m_sockets.size(), false);
        for (int& fd : m_sockets) {
            fd = Open();
        }
        auto nextByte = std::chrono::steady_clock::now();
        while (!m_stop.load()) {
            std::vector<pollfd> entries;
            for (size_t i = 0; i < m_sockets.size(); ++i) {
                // POLLOUT is asked for only until the header is sent. An open socket with little
                // to send is writable nearly all the time, so asking for longer would make poll
                // return at once and the loop spin.
                entries.push_back({m_sockets[i], static_cast<short>(sent[i] ? POLLIN : POLLOUT), 0});
            }
            ::poll(entries.data(), entries.size(), 10);
            const bool trickle = std::chrono::steady_clock::now() >= nextByte;
            if (trickle) {
                // Advances from the planned time and not from now, so a slow pass is made up for
                // and the average stays at ten bytes a second per connection.
                nextByte += std::chrono::milliseconds(100);
            }
            for (size_t i = 0; i < m_sockets.size(); ++i) {
                const short events = entries[i].revents;
                if (!sent[i] && (events & POLLOUT) != 0) {
                    // The header counts as sent only when a single send took all of it. After a
                    // short or failed send the flag stays false and the condition below opens the
                    // connection anew, so no request is left with half a header. MSG_NOSIGNAL
                    // keeps a connection closed by the server from killing the test with SIGPIPE.
                    sent[i] = ::send(m_sockets[i], header.data(), header.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(header.size());
                } else if (sent[i] && trickle) {
                    ::send(m_sockets[i], "x", 1, MSG_NOSIGNAL);
                }
                // Input counts as an end too: the body is incomplete, so what can arrive is the
                // server's close or a refusal. The second half catches a header that did not go
                // out whole; after a good send `sent[i]` is already true and it does not apply.
                if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 || (!sent[i] && (events & POLLOUT) != 0)) {
                    // Evicted, refused or never connected: at once again.
                    ::close(m_sockets[i]);
                    // The new socket takes the slot of the old one, so the number of connections
                    // held stays the same throughout. `entries` still holds the old descriptor,
                    // but its events have been used by now.
                    m_sockets[i] = Open();
                    sent[i] = false;
                    m_reopened.fetch_add(1);
                }
            }
        }
    }

    const uint16_t m_port;
    std::vector<int> m_sockets;
    std::atomic<bool> m_stop{false};
    // Written by the flood's thread and read by the test's. It counts over the whole flood, so one
    // slot that is pushed out again and again adds to it each time.
    std::atomic<size_t> m_reopened{0};
    std::thread m_thread;
};

// A flood of this user's own connections that fill every place with
// trickling bodies and come back as soon as they are pushed out: each of the
// owner's requests is still answered, since a connection whose request has
// not had the time to arrive is not the one that makes room.
TEST_F(RemoteControlTest, AFloodOfTricklingRequestsDoesNotPushTheOwnerOut)
{
    // Meant to be more than the server has places for: only then are connections pushed out and
    // opened again, which the wait below relies on.
    constexpr size_t kFlood = 256;
    // The owner's program asks from a few threads at once, as a program
    // driving the client may.
    constexpr int kOwnerThreads = 4;
    constexpr int kTriesEach = 25;
    TricklingFlood flood(port, kFlood);
    // Every place taken and the flood coming back.
    const auto start = std::chrono::steady_clock::now();
    // Ends on reaching as many reopened connections as the flood holds, or after 10 s. The
    // assertion after it tells the two apart.
    while (flood.Reopened() < kFlood && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Checked before the owner's threads start: a failing ASSERT returns from the test, and
    // destroying a thread that was not joined would end the whole program.
    ASSERT_GE(flood.Reopened(), kFlood);
    std::atomic<int> answered{0};
    std::mutex lock;
    std::string refused;
    std::vector<std::thread> owner;
    for (int t = 0; t < kOwnerThreads; ++t) {
        owner.emplace_back([&] {
            for (int i = 0; i < kTriesEach; ++i) {
                const std::string reply = Get("/rc/GetIsConnected", {"Accept: application/json"});
                if (Body(reply) ==
                    "{\"function\":\"GetIsConnected\",\"isConnected\":\"false\",\"result\":\"success\"}") {
                    answered.fetch_add(1);
                    continue;
                }
                // Several threads may fail at once and `refused` is a plain string, so it is
                // written under the lock; `answered` is atomic and needs none.
                std::lock_guard<std::mutex> guard(lock);
                if (refused.empty()) {
                    // Keeps the first status line only. A reply that is empty, as when curl got no
                    // answer, leaves `refused` empty, and a later failure can still fill it.
                    refused = reply.substr(0, reply.find("\r\n"));
                }
            }
        });
    }
    // The threads use the locals above by reference, so they have to end before the test does.
    // Joining also lets `refused` be read below without the lock.
    for (std::thread& thread : owner) {
        thread.join();
    }
    const int tries = kOwnerThreads * kTriesEach;
    std::printf("Under a flood of %zu trickling connections (%zu reopened): %d of %d requests answered in %.1f s\n",
                kFlood, flood.Reopened(), answered.load(), tries,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(answered.load(), tries) << "first refusal: " << refused;
}

// A request the server cannot read for certain (a malformed request line,
// a version it does not speak, a body whose end it cannot tell or past the
// limit, two Host headers, two of a header its command reads), or a
// declined one, runs nothing and ends the connection, so nothing behind it
// is read as a request.
TEST_F(RemoteControlTest, RequestsThatCannotBeFramedAreRefused)
{
    // With a session present, commands such as ShareImage and ControlVideo would call it if they
    // ran. Without one they call nothing anyway, and an empty record would prove nothing for them.
    RecordingSession::Config connected;
    connected.connected = true;
    session.Configure(connected);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // A complete, valid request. Placed behind a refused one it is the probe: a server that read
    // on would record a Disconnect and send a second reply.
    const std::string disconnect = "GET /rc/DisconnectFromDisplay HTTP/1.1\r\n" + host + "\r\n";
    // The server's refusal: the status line, repeated as the body.
    const auto refusal = [](const std::string& statusLine) {
        // The length is taken from the status line with its line end: `HTTP/1.1 400 Bad Request`
        // and the two end bytes make 26.
        return statusLine + "Content-Type: text/html\r\nContent-Length: " + std::to_string(statusLine.size()) +
               "\r\nConnection: close\r\n\r\n" + statusLine;
    };
    struct Case {
        const char* name;
        std::string request;
        std::string reply;
    };
    // The limit case sits one byte above 10 MiB: 10 * 1048576 + 1 = 10485761. Only the header is
    // sent, so the refusal has to come from the announced length. The duplicate rows differ in
    // letter case or have another header between the two, and must be caught all the same.
    const Case cases[] = {
        {"a body past the limit",
         "POST /rc/DisconnectFromDisplay HTTP/1.1\r\n" + host + "Content-Length: 10485761\r\n\r\n",
         refusal("HTTP/1.1 413 Payload Too Large\r\n")},
        {"conflicting lengths",
         "POST /rc/DisconnectFromDisplay HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 5\r\n\r\n" +
             "hello",
         refusal("HTTP/1.1 400 Bad Request\r\n")},
        {"no version", "GET /rc/DisconnectFromDisplay\r\n" + host + "\r\n", refusal("HTTP/1.1 400 Bad Request\r\n")},
        {"another version", "GET /rc/DisconnectFromDisplay HTTP/2.0\r\n" + host + "\r\n",
         refusal("HTTP/1.1 505 HTTP Version Not Supported\r\n")},
        {"a chunked body", "POST /rc/GetIsConnected HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" +
                               "0\r\n\r\n" + disconnect,
         refusal("HTTP/1.1 501 Not Implemented\r\n")},
        {"a declined target", "GET /rc/NoSuchCommand HTTP/1.1\r\n" + host + "\r\n" + disconnect, kNotFound},
        {"a second Host after the right one",
         "GET /rc/DisconnectFromDisplay HTTP/1.1\r\n" + host + "host: attacker.example\r\n\r\n",
         refusal("HTTP/1.1 400 Bad Request\r\n")},
        {"the right Host twice", "GET /rc/DisconnectFromDisplay HTTP/1.1\r\n" + host + host + "\r\n",
         refusal("HTTP/1.1 400 Bad Request\r\n")},
        {"two ports", "GET /rc/ConnectToDisplay HTTP/1.1\r\n" + host + "ip: 10.0.0.5\r\nport: 53100\r\nPORT: 1\r\n\r\n",
         refusal("HTTP/1.1 400 Bad Request\r\n")},
        {"two file names",
         "GET /rc/ShareImage HTTP/1.1\r\n" + host + "filename: /tmp/a.jpg\r\nfilename: /tmp/b.jpg\r\n\r\n",
         refusal("HTTP/1.1 400 Bad Request\r\n")},
        {"two media ids",
         "GET /rc/ControlVideo HTTP/1.1\r\n" + host + "mediaId: " + kVideoText + "\r\ncommand: play\r\nmediaId: " +
             kPosted + "\r\n\r\n",
         refusal("HTTP/1.1 400 Bad Request\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply;
        // Raw bytes instead of curl, which would not send most of these malformed requests. The
        // whole reply is compared, so a second answer after the first would fail as well.
        ASSERT_TRUE(LoopbackHttpRequest(port, c.request, &reply));
        EXPECT_EQ(c.reply, reply);
        EXPECT_TRUE(session.TakeCalls().empty());
    }
}

// The commands read no body, but a program that posts one is served.
TEST_F(RemoteControlTest, ACommandPostedWithABodyRuns)
{
    // `--data-binary` turns curl's request into a POST with a five-byte body.
    EXPECT_EQ("{\"function\":\"DisconnectFromDisplay\",\"result\":\"success\"}",
              Body(Get("/rc/DisconnectFromDisplay", {"Accept: application/json"}, "--data-binary hello")));
    EXPECT_EQ((std::vector<std::string>{"Disconnect"}), session.TakeCalls());
}

namespace {

// A loopback connection to the port, its receive buffer at the smallest
// when asked; -1 when it cannot connect.
int ConnectLoopback(uint16_t port, bool smallBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Linux raises a size this small to its own minimum, so asking for 1 yields the smallest
    // buffer it allows.
    const int smallest = 1;
    // Bounds each recv to 30 s, so a server that neither sends nor closes makes a test fail
    // instead of hanging it.
    const timeval patience{30, 0};
    // The buffer is set before the connect because the receive window is offered to the peer while
    // the connection is being made.
    if (fd < 0 || (smallBuffer && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest) != 0) ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything until the server closes (or 30 s pass without a byte).
std::string ReadToEnd(int fd)
{
    std::string reply;
    char buffer[65536];
    ssize_t n = 0;
    // Zero is the peer's close and a negative result a time-out or an error; all end the loop and
    // return what had arrived. A caller that needs the complete reply must check its contents.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        reply.append(buffer, static_cast<size_t>(n));
    }
    return reply;
}

}  // namespace

// A program that ends its side of the connection once its request is sent
// still gets the answer. The server sends its replies one after another:
// while a large reply waits for a program that does not read it yet, the
// half-closed request's reply waits behind it, and the server reads the
// end of that request's input before the reply can leave.
TEST_F(RemoteControlTest, ARequestWhoseSenderHalfClosesIsAnswered)
{
    // Larger than the most the server's socket may buffer, twice over.
    std::ifstream wmem("/proc/sys/net/ipv4/tcp_wmem");
    size_t least = 0;
    size_t initial = 0;
    size_t most = 0;
    ASSERT_TRUE(wmem >> least >> initial >> most);
    RecordingSession::Config config;
    const std::string name(1000, 'n');
    // Counts the names alone, the least the reply can hold. With a limit of 4194304 bytes, 8388608
    // are needed, which 8389 displays with names of 1000 bytes reach.
    while (config.displays.size() * name.size() < 2 * most) {
        config.displays.push_back(Display(name, 0x0A000001u, 53100));
    }
    session.Configure(config);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    const std::string request = "GET /rc/DisconnectFromDisplay HTTP/1.1\r\n" + host;
    const std::string large = "GET /rc/GetDiscoveredDisplays HTTP/1.1\r\n" + host;

    // Set up before the request is sent, so that the log line about the ended input cannot be
    // missed.
    ScopedCapture log;
    // Must come before the request: the Disconnect it causes is then held inside the session, and
    // its reply cannot be made until LetGo.
    session.HoldNextCall();
    const int fd = ConnectLoopback(port, false);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(request.size()), ::send(fd, request.data(), request.size(), MSG_NOSIGNAL));
    // Ends only the sending side, so the server reads the end of input while this side can still
    // receive the answer.
    ASSERT_EQ(0, ::shutdown(fd, SHUT_WR));
    // Once the call is held the command is known to be running, and the large request sent next is
    // sure to come after it.
    ASSERT_TRUE(session.WaitForHeldCall(30000));
    // The small receive buffer fills after a little of the large reply. With nobody reading here,
    // the rest stays with the server and blocks its sending.
    const int stuck = ConnectLoopback(port, true);
    ASSERT_GE(stuck, 0);
    ASSERT_EQ(static_cast<ssize_t>(large.size()), ::send(stuck, large.data(), large.size(), MSG_NOSIGNAL));
    pollfd started{stuck, POLLIN, 0};
    // Readable means that the first bytes of the large reply are here, so the server is in the
    // middle of sending it. They are left unread on purpose.
    ASSERT_EQ(1, ::poll(&started, 1, 30000));
    // Only now may the Disconnect finish: released earlier, its reply could leave before the large
    // one stood in its way.
    session.LetGo();
    // The server has read the end of the input: it says so, or closes.
    EXPECT_TRUE(WaitUntil([&] {
        for (const CaptureStore::Line& line : log.store->Lines()) {
            if (line.message.find("The peer ended its input") != std::string::npos) {
                return true;
            }
        }
        // A poll without waiting. Nothing can be read on this connection while its reply is held
        // back, so input here means that the server closed it; the wait then ends and the checks
        // below report the missing answer.
        pollfd closed{fd, POLLIN, 0};
        return ::poll(&closed, 1, 0) == 1;
    }));
    // Reading the large reply to its end unblocks the server's sending. It has to precede the read
    // of `fd`, whose reply waits behind it.
    const std::string first = ReadToEnd(stuck);
    ::close(stuck);
    EXPECT_NE(std::string::npos, first.find("<td>success</td>"));
    const std::string reply = ReadToEnd(fd);
    ::close(fd);
    EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_NE(std::string::npos, reply.find("<td>success</td>")) << reply;
    EXPECT_EQ((std::vector<std::string>{"Disconnect", "GetDiscoveredDisplays"}), session.TakeCalls());
}

TEST_F(RemoteControlTest, APeerOffLoopbackIsDeclined)
{
    RefHolder<ClientRemoteControlHandler> handler;
    // The handler is called directly, without a server: a connection over loopback could not show
    // a peer from another machine.
    handler.Attach(new ClientRemoteControlHandler(port, &session));
    for (uint32_t peer : {0x0A000005u, 0xC0A8010Au}) {
        RefHolder<HttpServer::Request> request;
        request.Attach(new HttpServer::Request());
        request->AppendBytes("GET /rc/DisconnectFromDisplay HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\n\r\n");
        request->SetPeerAddress(peer);
        RefHolder<IDataStream> body = NewStream();
        std::string headerLines;
        EXPECT_FALSE(handler->OnRequest(request.Get(), body.Get(), &headerLines));
    }
    EXPECT_TRUE(session.TakeCalls().empty());
}

TEST_F(RemoteControlTest, CommandsReadTheirHeadersAndCallTheSession)
{
    // One command: `connected` is the session's state before it, `json` the complete answer, and
    // `calls` the session calls it must lead to, in order and with their arguments. An empty list
    // demands that the session was not called.
    struct Case {
        const char* target;
        Headers headers;
        bool connected;
        std::string json;
        std::vector<std::string> calls;
    };
    const std::string ok = "\"result\":\"success\"}";
    const std::string failed = "\"result\":\"failure\"}";
    const Case cases[] = {
        {"/rc/ConnectToDisplay",
         {"ip: 192.168.1.10", "port: 53100", "userName: Ann", "authName: GUEST", "authPassword: pw", "sessionKey: k"},
         false,
         "{\"function\":\"ConnectToDisplay\"," + ok,
         {"ConnectToDisplay 3232235786 53100 Ann|GUEST|pw|k"}},
        {"/rc/ConnectToDisplay",
         {"IP: 10.0.0.1", "PORT: 1"},
         false,
         "{\"function\":\"ConnectToDisplay\"," + ok,
         {"ConnectToDisplay 167772161 1 |||"}},
        // A missing or malformed address or port calls nothing.
        {"/rc/ConnectToDisplay", {"port: 53100"}, false, "{\"function\":\"ConnectToDisplay\"," + failed, {}},
        {"/rc/ConnectToDisplay", {"ip: 192.168.1.10"}, false, "{\"function\":\"ConnectToDisplay\"," + failed, {}},
        {"/rc/ConnectToDisplay",
         {"ip: 192.168.1.300", "port: 1"},
         false,
         "{\"function\":\"ConnectToDisplay\"," + failed,
         {}},
        {"/rc/ConnectToDisplay", {"ip: 1.2.3", "port: 1"}, false, "{\"function\":\"ConnectToDisplay\"," + failed, {}},
        {"/rc/ConnectToDisplay",
         {"ip: 1.2.3.4x", "port: 1"},
         false,
         "{\"function\":\"ConnectToDisplay\"," + failed,
         {}},
        {"/rc/ConnectToDisplay",
         {"ip: 1.2.3.4", "port: 70000"},
         false,
         "{\"function\":\"ConnectToDisplay\"," + failed,
         {}},
        {"/rc/ConnectToDisplay",
         {"ip: 1.2.3.4", "port: -1"},
         false,
         "{\"function\":\"ConnectToDisplay\"," + failed,
         {}},
        {"/rc/DisconnectFromDisplay", {}, false, "{\"function\":\"DisconnectFromDisplay\"," + ok, {"Disconnect"}},
        {"/rc/GetIsConnected",
         {},
         true,
         "{\"function\":\"GetIsConnected\",\"isConnected\":\"true\"," + ok,
         {"IsConnected"}},
        {"/rc/GetIsDesktopPublished",
         {},
         false,
         "{\"function\":\"GetIsDesktopPublished\",\"mediaId\":\"" + std::string(kNil) +
             "\",\"isDesktopPublished\":\"false\"," + failed,
         {}},
        {"/rc/GetIsDesktopPublished",
         {},
         true,
         "{\"function\":\"GetIsDesktopPublished\",\"mediaId\":\"" + std::string(kNil) +
             "\",\"isDesktopPublished\":\"false\"," + ok,
         {"GetPublishedDesktopId"}},
        // "0" names no process: nothing to do.
        {"/rc/ProcessKill", {"PROCESSID: 0"}, false, "{\"function\":\"ProcessKill\"," + ok, {}},
        {"/rc/ProcessKill", {}, false, "{\"function\":\"ProcessKill\"," + failed, {}},
        {"/rc/ProcessKill", {"processid: 12abc"}, false, "{\"function\":\"ProcessKill\"," + failed, {}},
        {"/rc/ProcessKill", {"processId: -5"}, false, "{\"function\":\"ProcessKill\"," + failed, {}},
        {"/rc/ProcessKill", {"processId: 4294967296"}, false, "{\"function\":\"ProcessKill\"," + failed, {}},
        {"/rc/ProcessKillAll", {}, false, "{\"function\":\"ProcessKillAll\"," + ok, {}},
        {"/rc/ProcessSetWindowPos",
         {"processId: 1", "x: 1", "y: 2", "w: 3"},
         false,
         "{\"function\":\"ProcessSetWindowPos\"," + failed,
         {}},
        {"/rc/ProcessSetWindowPos",
         {"x: 1", "y: 2", "w: 3", "h: 4"},
         false,
         "{\"function\":\"ProcessSetWindowPos\"," + failed,
         {}},
        {"/rc/ProcessShowWindow", {"cmd: HIDE"}, false, "{\"function\":\"ProcessShowWindow\"," + failed, {}},
        {"/rc/ShareDesktop",
         {},
         false,
         "{\"function\":\"ShareDesktop\",\"mediaId\":\"" + std::string(kNil) + "\"," + failed,
         {}},
        {"/rc/ShareDesktop",
         {},
         true,
         "{\"function\":\"ShareDesktop\",\"mediaId\":\"" + std::string(kPosted) + "\"," + ok,
         {"PublishDesktop"}},
        {"/rc/ShareImage",
         {"filename: /tmp/a b.png"},
         true,
         "{\"function\":\"ShareImage\",\"mediaId\":\"" + std::string(kPosted) + "\"," + ok,
         {"PublishImage /tmp/a b.png"}},
        {"/rc/ShareVideo",
         {"FileName: /tmp/v.mp4"},
         true,
         "{\"function\":\"ShareVideo\",\"mediaId\":\"" + std::string(kPosted) + "\"," + ok,
         {"PublishVideo /tmp/v.mp4"}},
        {"/rc/ShareWindow",
         {},
         true,
         "{\"function\":\"ShareWindow\",\"mediaId\":\"" + std::string(kNil) + "\"," + failed,
         {}},
        {"/rc/Unpublish",
         {"mediaId: " + std::string(kVideoText)},
         true,
         "{\"function\":\"Unpublish\"," + ok,
         {"Unpublish " + std::string(kVideoText)}},
        {"/rc/Unpublish", {"mediaId: " + std::string(kVideoText)}, false, "{\"function\":\"Unpublish\"," + failed, {}},
        {"/rc/UnpublishAll", {}, true, "{\"function\":\"UnpublishAll\"," + ok, {"UnpublishAll"}},
        {"/rc/UnpublishAll", {}, false, "{\"function\":\"UnpublishAll\"," + failed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.headers.empty() ? "" : " " + c.headers[0]) +
                     (c.connected ? " (connected)" : ""));
        // A fresh configuration for each row, so that no row depends on the one before it.
        RecordingSession::Config config;
        config.connected = c.connected;
        session.Configure(config);
        EXPECT_EQ(c.json, Json(c.target, c.headers));
        EXPECT_EQ(c.calls, session.TakeCalls());
    }
}

TEST_F(RemoteControlTest, VideoControlReadsItsArgument)
{
    const std::string id = "mediaId: " + std::string(kVideoText);
    const std::string v = std::string(" ") + kVideoText;
    struct Case {
        Headers headers;
        bool success;
        std::vector<std::string> calls;
    };
    // A missing argument has a default (seek to 0, loop off, volume 1), while one that cannot be
    // read fails without a call. Volume 2 is out of range; `nan` has a row of its own because it
    // compares false with every bound and would slip through a check for too small or too large.
    // Command names are case-sensitive, the word `true` is not.
    const Case cases[] = {
        {{id, "command: play"}, true, {"PlayVideo" + v}},
        {{id, "command: pause"}, true, {"PauseVideo" + v}},
        {{id, "command: seekTo", "argument: 12"}, true, {"SeekVideo" + v + " 12"}},
        {{id, "command: seekTo"}, true, {"SeekVideo" + v + " 0"}},
        {{id, "command: seekTo", "argument: soon"}, false, {}},
        {{id, "command: setLoop", "argument: TrUe"}, true, {"SetVideoLoop" + v + " true"}},
        {{id, "command: setLoop"}, true, {"SetVideoLoop" + v + " false"}},
        {{id, "command: mute", "argument: 0"}, true, {"SetVideoMute" + v + " false"}},
        {{id, "command: mute", "argument: 7"}, true, {"SetVideoMute" + v + " true"}},
        {{id, "command: setVolume"}, true, {"SetVideoVolume" + v + " 1.000000"}},
        {{id, "command: setVolume", "argument: 0.25"}, true, {"SetVideoVolume" + v + " 0.250000"}},
        {{id, "command: setVolume", "argument: loud"}, false, {}},
        {{id, "command: setVolume", "argument: 2"}, false, {}},
        {{id, "command: setVolume", "argument: nan"}, false, {}},
        {{id, "command: rewind"}, false, {}},
        {{id, "command: PLAY"}, false, {}},
    };
    // Set once for the whole table: the rows differ only in their headers, and the connected state
    // has to last across them.
    RecordingSession::Config config;
    config.connected = true;
    session.Configure(config);
    for (const Case& c : cases) {
        // Each row has the id first and the command second, so index 1 exists; the argument is
        // optional and is checked for.
        SCOPED_TRACE(c.headers[1] + (c.headers.size() > 2 ? " " + c.headers[2] : ""));
        EXPECT_EQ(
            std::string("{\"function\":\"ControlVideo\",\"result\":\"") + (c.success ? "success" : "failure") + "\"}",
            Json("/rc/ControlVideo", c.headers));
        EXPECT_EQ(c.calls, session.TakeCalls());
    }
    // Without a session nothing is called.
    session.Configure(RecordingSession::Config());
    // The same request as the first row, which succeeded, so the failure comes from the missing
    // session alone.
    EXPECT_EQ("{\"function\":\"ControlVideo\",\"result\":\"failure\"}",
              Json("/rc/ControlVideo", {id, "command: play"}));
    EXPECT_TRUE(session.TakeCalls().empty());
}

TEST_F(RemoteControlTest, DiscoveredDisplaysAreListedWithNamesEscaped)
{
    RecordingSession::Config config;
    // Each display is there for a reason: markup and quotes to be escaped, two displays that share
    // a name, and bytes that are not valid UTF-8.
    config.displays = {Display("<b>\"x\"</b>", 0xC0A8010Au, 53100), Display("Lobby", 0x0A000001u, 1),
                       Display("Lobby", 0x0A000002u, 2), Display("bad \xff\xfe name", 0x0A000003u, 3)};
    session.Configure(config);

    // The fields are numbered in the session's order. JSON escapes the quotes but leaves `<b>` as
    // it is, and each of the two invalid bytes becomes a replacement character of its own, EF BF
    // BD in UTF-8.
    EXPECT_EQ(
        "{\"function\":\"GetDiscoveredDisplays\","
        "\"ipv4_0\":\"192.168.1.10\",\"port_0\":\"53100\",\"name_0\":\"<b>\\\"x\\\"</b>\","
        "\"ipv4_1\":\"10.0.0.1\",\"port_1\":\"1\",\"name_1\":\"Lobby\","
        "\"ipv4_2\":\"10.0.0.2\",\"port_2\":\"2\",\"name_2\":\"Lobby\","
        "\"ipv4_3\":\"10.0.0.3\",\"port_3\":\"3\",\"name_3\":\"bad \xEF\xBF\xBD\xEF\xBF\xBD name\","
        "\"result\":\"success\"}",
        Json("/rc/GetDiscoveredDisplays"));
    const std::string html = Body(Get("/rc/GetDiscoveredDisplays"));
    EXPECT_NE(std::string::npos, html.find("<tr><td>name_0: </td><td>&lt;b&gt;&quot;x&quot;&lt;/b&gt;</td></tr>\n"))
        << html;
    // The unescaped tag must not occur anywhere on the page, since a browser would take a
    // display's name as markup.
    EXPECT_EQ(std::string::npos, html.find("<b>"));

    // The first display of that name, exactly.
    EXPECT_EQ("{\"function\":\"GetDiscoveredDisplay\",\"ipv4\":\"10.0.0.1\",\"port\":\"1\",\"result\":\"success\"}",
              Json("/rc/GetDiscoveredDisplay", {"displayName: Lobby"}));
    // The name is matched with its letter case, and a failed search leaves `ipv4` and `port` out
    // of the answer instead of sending them empty.
    EXPECT_EQ("{\"function\":\"GetDiscoveredDisplay\",\"result\":\"failure\"}",
              Json("/rc/GetDiscoveredDisplay", {"displayName: lobby"}));

    // Finding no display is a success with no entries, not a failure.
    session.Configure(RecordingSession::Config());
    EXPECT_EQ("{\"function\":\"GetDiscoveredDisplays\",\"result\":\"success\"}", Json("/rc/GetDiscoveredDisplays"));
}

// True for a live process. One that has ended but has not been waited for by its parent (state Z)
// counts as gone, since its entry in /proc can outlast it.
bool ProcessRuns(uint32_t pid)
{
    std::string state = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter stands two places after the bracket that closes the program's name. The
    // last bracket is searched for because the name may contain one itself: in `1234 (rcsleep99)
    // S` it is at index 15 and the S at 17.
    const size_t close = state.rfind(')');
    return close != std::string::npos && close + 2 < state.size() && state[close + 2] != 'Z';
}

// Polls for up to 500 * 20 ms = 10 s and then looks once more, because a kill is answered before
// the process has necessarily ended.
bool WaitUntilGone(uint32_t pid)
{
    for (int i = 0; i < 500 && ProcessRuns(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !ProcessRuns(pid);
}

uint32_t StartedPid(const std::string& json)
{
    const std::string key = "\"processId\":\"";
    const size_t at = json.find(key);
    // The conversion stops at the quote after the digits. An answer without the field gives 0, the
    // same value a failed start reports, so callers test for 0 only.
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(json.substr(at + key.size())));
}

TEST_F(RemoteControlTest, ProcessesStartAndEndOnRequest)
{
    // A copy of sleep under a name of its own, so that killing by name
    // touches no other test's processes.
    TempFolder folder("rc-sleep-");
    // The process id makes the name differ between test runs going on at once. Seven letters and
    // at most seven digits also fit the 15 characters that Linux keeps of a process's name.
    const std::string name = "rcsleep" + std::to_string(getpid());
    const std::string program = folder.Path(name);
    ASSERT_TRUE(Shell("cp /bin/sleep " + Quoted(program)));

    const std::string started = Json(
        "/rc/ProcessStart", {"processName: " + program, "processArguments: 300", "workingDirectory: " + folder.Path()});
    const uint32_t first = StartedPid(started);
    // Fatal, because the paths under /proc and the kill below are built from this id.
    ASSERT_NE(0u, first) << started;
    EXPECT_EQ("{\"function\":\"ProcessStart\",\"processId\":\"" + std::to_string(first) + "\",\"result\":\"success\"}",
              started);
    // The kernel ends each argument with a zero byte. They are added as single characters because
    // a string literal would stop at the first one.
    EXPECT_EQ(program + '\0' + "300" + '\0', ReadFile("/proc/" + std::to_string(first) + "/cmdline"));
    EXPECT_EQ(folder.Path(), RunCommand("readlink /proc/" + std::to_string(first) + "/cwd | tr -d '\\n'"));

    EXPECT_EQ("{\"function\":\"ProcessKill\",\"result\":\"success\"}",
              Json("/rc/ProcessKill", {"processId: " + std::to_string(first)}));
    EXPECT_TRUE(WaitUntilGone(first));

    const uint32_t second = StartedPid(Json("/rc/ProcessStart", {"processName: " + program, "processArguments: 300"}));
    const uint32_t third = StartedPid(Json("/rc/ProcessStart", {"processName: " + program, "processArguments: 300"}));
    ASSERT_NE(0u, second);
    ASSERT_NE(0u, third);
    // Kills by the bare file name, although the processes were started by full path; both of them
    // have to go with this one request.
    EXPECT_EQ("{\"function\":\"ProcessKillAll\",\"result\":\"success\"}",
              Json("/rc/ProcessKillAll", {"processName: " + name}));
    EXPECT_TRUE(WaitUntilGone(second));
    EXPECT_TRUE(WaitUntilGone(third));

    // A program that cannot be started.
    EXPECT_EQ("{\"function\":\"ProcessStart\",\"processId\":\"0\",\"result\":\"failure\"}",
              Json("/rc/ProcessStart", {"processName: " + folder.Path("missing")}));
}

}  // namespace
