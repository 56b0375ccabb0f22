// The remote-control requests through the real HTTP server, its header
// parser and the real handler, wired as the product wires them, on a
// stand-in transport and with stand-ins for the session and the machine
// (socket owners, processes, windows): nothing is started, killed, moved or
// connected. An input is one connection: a byte of settings (the peer, who
// owns its socket, how the stand-ins answer), a byte for the record size,
// then the bytes the peer sends, cut into records of that size.
//
// Every reply is a status line and headers whose Content-Length is the
// length of the body after them, a JSON reply parses and an HTML one
// escapes its values; a connection gets at most one reply and none once
// closed. A request that the peer checks refuse (another address, another
// user, "Origin", "Sec-Fetch-Site", a "Host" that is not the server's, a
// request line or header line of another form) reaches neither stand-in, and one refused when accepted gets no
// reply. Nothing stays held once the connection is gone.
#include "ClientRemoteControlHandler.h"
#include "HttpServer.h"
#include "NetworkDataStream.h"
#include "QuietTransport.h"
#include "RecordingSession.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tavrelo;
using tavrelo::vantorra::client::ClientRemoteControlHandler;
using tavrelo::vantorra::client::IRemoteControlMachine;

namespace {

constexpr uint16_t kServerPort = 50015;

// The settings byte.
constexpr uint8_t kOffLoopback = 0x01;
constexpr uint8_t kOtherUser = 0x02;
constexpr uint8_t kPortUnknown = 0x04;  // the transport cannot name the peer's port
constexpr uint8_t kDataFirst = 0x08;    // the bytes come before the accepted event
constexpr uint8_t kSessionFails = 0x10;
constexpr uint8_t kHasWindow = 0x20;
constexpr uint8_t kMachineFails = 0x40;
constexpr uint8_t kDesktopShared = 0x80;

[[noreturn]] void Fault()
{
    __builtin_trap();
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// The header lines of a header block (request line left out) as name and
// value, the name lower case.
std::vector<std::pair<std::string, std::string>> HeaderLines(const std::string& block)
{
    std::vector<std::pair<std::string, std::string>> lines;
    size_t at = block.find("\r\n");
    while (at != std::string::npos) {
        const size_t start = at + 2;
        at = block.find("\r\n", start);
        const std::string line = block.substr(start, at == std::string::npos ? std::string::npos : at - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            lines.emplace_back(Lower(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
        }
    }
    return lines;
}

// Whether the rules of the handler admit a request with these bytes from
// this peer, judged here without the server's parser.
bool Admissible(const std::string& sent, uint8_t settings)
{
    if ((settings & (kOffLoopback | kOtherUser | kPortUnknown)) != 0) {
        return false;
    }
    const size_t end = sent.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    // "method target HTTP/1.x" with single blanks, and header lines that
    // each have a colon and no NUL.
    const std::string requestLine = sent.substr(0, sent.find("\r\n"));
    const size_t first = requestLine.find(' ');
    const size_t second = first == std::string::npos ? first : requestLine.find(' ', first + 1);
    if (second == std::string::npos || first == 0 || second == first + 1 ||
        (requestLine.compare(second + 1, std::string::npos, "HTTP/1.1") != 0 &&
         requestLine.compare(second + 1, std::string::npos, "HTTP/1.0") != 0)) {
        return false;
    }
    const std::string block = sent.substr(0, end + 2);
    const auto lines = HeaderLines(block);
    size_t lineCount = 0;
    for (size_t at = block.find("\r\n"); at != std::string::npos && at + 2 < block.size();
         at = block.find("\r\n", at + 2)) {
        ++lineCount;
    }
    if (lines.size() != lineCount || block.find('\0') != std::string::npos) {
        return false;
    }
    bool hostSeen = false;
    for (const auto& line : lines) {
        if (line.first == "origin" || line.first == "sec-fetch-site" || line.first == "transfer-encoding") {
            return false;
        }
        if (line.first == "host" && !hostSeen) {
            hostSeen = true;
            const std::string host = Lower(line.second);
            if (host != "127.0.0.1:" + std::to_string(kServerPort) &&
                host != "localhost:" + std::to_string(kServerPort)) {
                return false;
            }
        }
    }
    return hostSeen;
}

// An HTML reply's body: the fixed frame around one row per pair, whose
// key and value carry no markup.
void CheckHtml(const std::string& body)
{
    const std::string head =
        "<!DOCTYPE html><html lang=\"en\" xmlns=\"http://www.w3.org/1999/xhtml\"><head></head><body><table>\n";
    const std::string tail = "</table></body>\n";
    if (body.compare(0, head.size(), head) != 0 || body.size() < head.size() + tail.size() ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0) {
        Fault();
    }
    const std::string rows = body.substr(head.size(), body.size() - head.size() - tail.size());
    size_t at = 0;
    while (at < rows.size()) {
        const size_t end = rows.find('\n', at);
        if (end == std::string::npos) {
            Fault();
        }
        const std::string row = rows.substr(at, end - at);
        const std::string open = "<tr><td>";
        const std::string middle = ": </td><td>";
        const std::string close = "</td></tr>";
        const size_t split = row.find(middle);
        if (row.compare(0, open.size(), open) != 0 || split == std::string::npos || row.size() < close.size() ||
            row.compare(row.size() - close.size(), close.size(), close) != 0) {
            Fault();
        }
        const std::string key = row.substr(open.size(), split - open.size());
        const size_t valueStart = split + middle.size();
        const std::string value = row.substr(valueStart, row.size() - close.size() - valueStart);
        if ((key + value).find_first_of("<>\"'") != std::string::npos) {
            Fault();
        }
        at = end + 1;
    }
}

// One reply: status line, headers with one Content-Length that counts the
// body; the status.
int CheckReply(const std::string& reply)
{
    if (reply.size() < 13 || reply.compare(0, 9, "HTTP/1.1 ") != 0 || !std::isdigit((unsigned char)reply[9]) ||
        !std::isdigit((unsigned char)reply[10]) || !std::isdigit((unsigned char)reply[11]) || reply[12] != ' ') {
        Fault();
    }
    const int status = std::atoi(reply.substr(9, 3).c_str());
    const size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) {
        Fault();
    }
    const std::string body = reply.substr(end + 4);
    int lengths = 0;
    std::string type;
    for (const auto& line : HeaderLines(reply.substr(0, end + 2))) {
        if (line.first == "content-length") {
            ++lengths;
            if (line.second.empty() || line.second.find_first_not_of("0123456789") != std::string::npos ||
                line.second != std::to_string(body.size())) {
                Fault();
            }
        } else if (line.first == "content-type") {
            type = line.second;
        }
    }
    if (lengths != 1) {
        Fault();
    }
    if (status == 200 && type == "application/json") {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseValidateEncodingFlag>(body.data(), body.size());
        if (document.HasParseError() || !document.IsObject()) {
            Fault();
        }
        for (const auto& member : document.GetObject()) {
            if (!member.value.IsString()) {
                Fault();
            }
        }
    } else if (status == 200 && type == "text/html") {
        CheckHtml(body);
    }
    return status;
}

// The machine: answers as the settings say and counts what reaches it
// beyond the owner question.
class StandInMachine : public IRemoteControlMachine {
public:
    uint8_t settings = 0;
    int calls = 0;

    bool IsLocalUserPeer(uint32_t, uint16_t, uint16_t serverPort) override
    {
        if (serverPort != kServerPort) {
            Fault();
        }
        return (settings & kOtherUser) == 0;
    }
    RESULT StartProcess(const std::string& program, const std::vector<std::string>&, const std::string&,
                        uint32_t* processId) override
    {
        ++calls;
        *processId = Fails() || program.empty() ? 0 : 4242;
        return Answer();
    }
    RESULT KillProcess(uint32_t) override
    {
        ++calls;
        return Answer();
    }
    RESULT KillProcessesByName(const std::string&) override
    {
        ++calls;
        return Answer();
    }
    WindowHandle FindProcessWindow(uint32_t processId) override
    {
        ++calls;
        return (settings & kHasWindow) != 0 ? 0x2600000u + processId % 64 : NullWindowHandle;
    }
    void PlaceWindowOnTop(WindowHandle, int32_t, int32_t, int32_t, int32_t) override { ++calls; }
    void ShowWindow(WindowHandle, WindowCommand) override { ++calls; }

private:
    bool Fails() const { return (settings & kMachineFails) != 0; }
    RESULT Answer() const { return Fails() ? RESULT_FAIL : RESULT_OK; }
};

// One connection's transport: names its peer as the settings say, checks
// and counts the replies.
class StandInTransport : public QuietTransport {
public:
    uint8_t settings = 0;
    int replies = 0;
    int status = 0;
    bool closed = false;

    uint32_t PeerIpv4() const { return (settings & kOffLoopback) != 0 ? 0x0A010203u : 0x7F000001u; }

    RESULT GetPeerIpv4(const UUID&, uint32_t* ipv4) override
    {
        *ipv4 = PeerIpv4();
        return RESULT_OK;
    }
    RESULT GetPeerPort(const UUID&, uint16_t* port) override
    {
        if ((settings & kPortUnknown) != 0) {
            return RESULT_NOT_AVAILABLE;
        }
        *port = 41234;
        return RESULT_OK;
    }
    RESULT WriteText(const UUID&, IDataStream* text, uint32_t) override
    {
        if (closed) {
            Fault();
        }
        std::string bytes;
        uint32_t count = 0;
        text->ReadRemaining(bytes, count);
        ++replies;
        status = CheckReply(bytes);
        return RESULT_OK;
    }
    RESULT WriteTextSynchronous(const UUID&, IDataStream*, uint32_t) override { Fault(); }
    RESULT CloseConnection(const UUID&) override
    {
        closed = true;
        return RESULT_OK;
    }
};

struct Fixture {
    Fixture()
    {
        server.Attach(new HttpServer(ClientRemoteControlHandler::kLoopbackIpv4, kServerPort, nullptr));
        // Time stands still: the time-outs are the HTTP harness's part.
        server->SetClock([] { return uint64_t{1}; });
        transport.Attach(new StandInTransport());
        RefHolder<ClientRemoteControlHandler> handler;
        handler.Attach(new ClientRemoteControlHandler(kServerPort, &session, &machine));
        handler->ServeOn(server.Get());
        if (Failed(server->Start(transport.Get()))) {
            Fault();
        }
    }
    test::RecordingSession session;
    StandInMachine machine;
    RefHolder<StandInTransport> transport;
    RefHolder<HttpServer> server;
};

void Deliver(HttpServer* server, const UUID& connection, uint32_t peer, const std::string& chunk)
{
    RefHolder<IDataStream> record;
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    record.Attach(stream);
    record->WriteUint32(peer);
    record->WriteString(chunk);
    server->OnDataReady(connection, UUID(), record.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();  // the server's watchdog runs until the process ends
    if (size < 2) {
        return 0;
    }
    const uint8_t settings = data[0];
    const size_t recordSize = data[1] == 0 ? size : data[1];
    const std::string sent(reinterpret_cast<const char*>(data + 2), size - 2);

    StandInTransport& transport = *fixture->transport.Get();
    transport.settings = settings;
    transport.replies = 0;
    transport.status = 0;
    transport.closed = false;
    fixture->machine.settings = settings;
    fixture->machine.calls = 0;
    test::RecordingSession::Config config;
    config.connected = true;
    config.connectResult = config.sessionResult = (settings & kSessionFails) != 0 ? RESULT_FAIL : RESULT_OK;
    if ((settings & kDesktopShared) != 0) {
        config.desktopId = UUID(0xAAAA0001u, 0x1, 0x2, 0x3);
    }
    vantorra::client::DiscoveredDisplay display;
    for (const char* name : {"Room 1", "<b>Lab & \"Co\"</b>", "bad \xC3\x28 \xF5\x80", ""}) {
        display.name = name;
        display.ipv4 = 0xC0A80100u + static_cast<uint32_t>(config.displays.size());
        display.port = 53100;
        config.displays.push_back(display);
    }
    fixture->session.Configure(config);

    HttpServer* server = fixture->server.Get();
    UUID connection;
    connection.Generate();
    if ((settings & kDataFirst) == 0) {
        server->OnEvent(connection, TRANSPORT_EVENT_ACCEPTED);
    }
    for (size_t at = 0; at < sent.size() && !transport.closed; at += recordSize) {
        Deliver(server, connection, transport.PeerIpv4(), sent.substr(at, recordSize));
    }
    server->OnEvent(connection, TRANSPORT_EVENT_CLOSED);

    const bool reached = !fixture->session.TakeCalls().empty() || fixture->machine.calls != 0;
    if (reached && (!Admissible(sent, settings) || transport.status != 200)) {
        Fault();
    }
    // Refused as accepted: closed without a word.
    if ((settings & (kOtherUser | kPortUnknown)) != 0 && transport.replies != 0) {
        Fault();
    }
    if (transport.replies > 1) {
        Fault();
    }
    if (server->GetPendingCount() != 0 || server->GetConnectionCount() != 0 || server->GetBufferedBytes() != 0) {
        Fault();
    }
    return 0;
}
