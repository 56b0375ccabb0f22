/*
 * Turns loopback HTTP requests into calls on the client's session and on the local machine. A
 * request first passes the local-user checks, then its target is looked up in a table of commands,
 * and the command's method appends key/value pairs that are written out once as JSON or HTML.
 * Commands read their parameters through HeaderValues and finish by adding a "result" pair, so a
 * command that fails is still an answered request, while a refused caller, an unknown target or a
 * repeated header declines it. The handler's members are fixed at construction, so requests share
 * nothing here but the session and the machine. The peer filter and the handler must be on the
 * server before it starts.
 */
#include "ClientRemoteControlHandler.h"

#include "FunctionGuard.h"
#include "HeaderValues.h"
#include "LogRecord.h"
#include "ProcessControl.h"
#include "StringUtils.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

using Outcome = HeaderValues::Outcome;
using WindowCommand = IRemoteControlMachine::WindowCommand;

// sizeof counts the terminating zero, so the prefix length used below is sizeof - 1, which is 4:
// "/rc/ShareWindow" leaves "ShareWindow".
constexpr char kCommandPrefix[] = "/rc/";

const char* ResultText(RESULT result)
{
    // Compares with RESULT_OK itself instead of asking Failed(), so any other code is reported as
    // "failure".
    return result == RESULT_OK ? "success" : "failure";
}

void AddResult(ClientRemoteControlHandler::ReplyPairs* pairs, RESULT result)
{
    pairs->emplace_back("result", ResultText(result));
}

// The reply of the commands that post: the new element's id (nil when
// nothing was posted) and whether there is one.
void AddPosted(ClientRemoteControlHandler::ReplyPairs* pairs, RESULT result, const UUID& mediaId)
{
    pairs->emplace_back("mediaId", mediaId.ToString());
    // Both conditions are needed: the session can return RESULT_OK with a nil id when the
    // publisher refused the post, and that must not read as a success.
    AddResult(pairs, result == RESULT_OK && !mediaId.IsNil() ? RESULT_OK : RESULT_FAIL);
}

std::string Dotted(uint32_t ipv4)
{
    return FormatString("%u.%u.%u.%u", (ipv4 >> 24) & 0xFFu, (ipv4 >> 16) & 0xFFu, (ipv4 >> 8) & 0xFFu, ipv4 & 0xFFu);
}

// Names and texts come from datagrams and other programs: whatever is not
// UTF-8 becomes U+FFFD, so the JSON stays valid.
std::string ValidUtf8(const std::string& text)
{
    // Copies valid sequences unchanged and tests each one by decoding it: the lead byte gives the
    // length and the first bits, and every continuation byte adds six more. E2 82 AC starts with
    // 0x02, becomes 0x82 and ends as 0x20AC, the euro sign.
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // Stays 0 for a byte that cannot start a character: a stray continuation byte, C0 and C1
        // (which could only start overlong forms), and F5 upwards (beyond U+10FFFF).
        size_t length = 0;
        uint32_t minimum = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            minimum = 0x80;
            codePoint = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            minimum = 0x800;
            codePoint = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            minimum = 0x10000;
            codePoint = lead & 0x07u;
        }
        // The length is checked before any continuation byte is read, so a sequence cut off at the
        // end of the text is invalid and is not read past the end.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0u) == 0x80u;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. The last test
        // rejects surrogates, such as ED A0 80 for U+D800, which UTF-8 does not allow.
        valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips one byte and not the presumed length, so a good character behind a broken lead
            // survives: C3 41 becomes U+FFFD and "A". A broken sequence can therefore give several
            // replacements: E2 82 at the end of the text gives two.
            ++i;
        }
    }
    return out;
}

std::string EscapeHtml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of an entity just written is not escaped again. Only
    // ASCII characters are replaced, which leaves multi-byte UTF-8 sequences whole.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Lower(std::string text)
{
    ToLower(text);
    return text;
}

// A process id header: "0" is a valid id that names no process.
bool ReadProcessId(HttpServer::Request* request, uint32_t* processId)
{
    // Anything but Outcome::Read is a refusal, and the commands then answer "failure" without
    // touching a process or window.
    return HeaderValues::UInt32(request, "processId", processId) == Outcome::Read;
}

}  // namespace

// m_machine takes its pointer from m_ownMachine, and members are initialised in the order the
// class declares them. m_ownMachine must stay declared before m_machine, or the pointer would be
// read from an object not yet constructed.
ClientRemoteControlHandler::ClientRemoteControlHandler(uint16_t port, IRemoteControlSession* session,
                                                       IRemoteControlMachine* machine)
    : m_port(port),
      m_session(session),
      m_ownMachine(machine == nullptr ? CreateLocalMachine() : nullptr),
      m_machine(machine != nullptr ? machine : m_ownMachine.get())
{
}

// Writes the caller's holder only after the server has started; on a failure it is left as it was
// and the new server is stopped.
RESULT ClientRemoteControlHandler::CreateServer(uint16_t port, IRemoteControlSession* session,
                                                RefHolder<HttpServer>* server)
{
    FUNCTION_GUARD_BEGIN
    if (server == nullptr || session == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    // Loopback only: nothing from the network ever reaches the handler.
    RefHolder<HttpServer> created;
    created.Attach(new HttpServer(kLoopbackIpv4, port, nullptr));
    RefHolder<ClientRemoteControlHandler> handler;
    handler.Attach(new ClientRemoteControlHandler(port, session));
    // Before Start(), so that the first connection accepted already meets the peer filter and the
    // handler.
    handler->ServeOn(created.Get());
    const RESULT result = created->Start();
    if (Failed(result)) {
        created->Stop();
        return LOG_RETURN(result, "Unable to start the remote-control server on port %u", port);
    }
    *server = created;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

void ClientRemoteControlHandler::ServeOn(HttpServer* server)
{
    // Another user's connections are closed as they come, before they can
    // take any of the server's places. The server holds the handler as long
    // as its filter.
    RefHolder<ClientRemoteControlHandler> self;
    self = this;
    server->SetPeerFilter([self](uint32_t peerIpv4, uint16_t peerPort) {
        // The same question RefusalCause asks for each request, put here once for the connection
        // with the port the handler was given.
        return self->m_machine->IsLocalUserPeer(peerIpv4, peerPort, self->m_port);
    });
    // Being registered under "/" opens no further commands: RunCommand compares the whole target
    // with its table and declines the rest.
    server->RegisterHandler("/", this);
    server->RegisterHandler("/rc", this);
}

// The text returned is for the log in OnRequest; the caller is not told which rule failed. The
// check that has to ask the machine comes last, after those that need only the request.
const char* ClientRemoteControlHandler::RefusalCause(Request* request) const
{
    if ((request->GetPeerAddress() >> 24) != 127) {
        return "it comes from another address";
    }
    // Browsers send these on every request a page makes; programs do not.
    if (HeaderValues::Has(request, "Origin")) {
        return "it carries an Origin header";
    }
    if (HeaderValues::Has(request, "Sec-Fetch-Site")) {
        return "it carries a Sec-Fetch-Site header";
    }
    // Host names are case-insensitive, hence the lower case. The port is part of the comparison:
    // on port 8080 "LOCALHOST:8080" passes, while "localhost" alone or with another port is
    // refused.
    const std::string host = Lower(HeaderValues::Text(request, "Host"));
    const std::string port = ":" + std::to_string(m_port);
    if (host != "127.0.0.1" + port && host != "localhost" + port) {
        return "its Host is not this server's loopback name and port";
    }
    // Asked again per request, so the rule holds even when the handler is called without the
    // filter that ServeOn sets.
    if (!m_machine->IsLocalUserPeer(request->GetPeerAddress(), request->GetPeerPort(), m_port)) {
        return "it does not come from this user";
    }
    return nullptr;
}

bool ClientRemoteControlHandler::OnRequest(Request* request, IDataStream* body, std::string* headerLines)
{
    FUNCTION_GUARD_BEGIN
    if (request == nullptr || body == nullptr || headerLines == nullptr) {
        return false;
    }
    const std::string target = request->GetUri();
    // Two dots anywhere in the target decline the request before the caller is examined, and
    // nothing is logged for it.
    if (target.find("..") != std::string::npos) {
        return false;
    }
    if (const char* cause = RefusalCause(request)) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Refused a remote-control request from %s: %s",
                  Dotted(request->GetPeerAddress()).c_str(), cause);
        return false;
    }
    // The header's text is compared as a whole: a list of types that merely contains
    // application/json gets the HTML table.
    const bool json = HeaderValues::Text(request, "Accept") == "application/json";
    ReplyPairs pairs;
    if (target.compare(0, sizeof(kCommandPrefix) - 1, kCommandPrefix) == 0) {
        // Added before the command runs, so the command's name is the first pair of the reply.
        pairs.emplace_back("function", target.substr(sizeof(kCommandPrefix) - 1));
    }
    if (!RunCommand(target, request, &pairs)) {
        // Nothing has been written to the body or the header lines yet, so the server is free to
        // send its own answer.
        return false;
    }
    return CreateReturnMessage(pairs, json, body, headerLines);
    FUNCTION_GUARD_END
}

bool ClientRemoteControlHandler::RunCommand(const std::string& target, Request* request, ReplyPairs* pairs)
{
    using Command = void (ClientRemoteControlHandler::*)(Request*, ReplyPairs*);
    // Each command with the headers it reads.
    static const struct {
        const char* path;
        Command run;
        // Used for the check on repeated headers below, not for reading them. A command that
        // starts reading another header needs it listed here too, or a request that repeats it
        // would run.
        std::vector<const char*> headers;
    } kCommands[] = {
        {"/rc/ConnectToDisplay",
         &ClientRemoteControlHandler::ConnectToDisplay,
         {"ip", "port", "userName", "authName", "authPassword", "sessionKey"}},
        {"/rc/DisconnectFromDisplay", &ClientRemoteControlHandler::DisconnectFromDisplay, {}},
        {"/rc/GetDiscoveredDisplay", &ClientRemoteControlHandler::GetDiscoveredDisplay, {"displayName"}},
        {"/rc/GetDiscoveredDisplays", &ClientRemoteControlHandler::GetDiscoveredDisplays, {}},
        {"/rc/GetIsConnected", &ClientRemoteControlHandler::GetIsConnected, {}},
        {"/rc/GetIsDesktopPublished", &ClientRemoteControlHandler::GetIsDesktopPublished, {}},
        {"/rc/ProcessKill", &ClientRemoteControlHandler::ProcessKill, {"processId"}},
        {"/rc/ProcessKillAll", &ClientRemoteControlHandler::ProcessKillAll, {"processName"}},
        {"/rc/ProcessSetWindowPos", &ClientRemoteControlHandler::ProcessSetWindowPos, {"processId", "x", "y", "w", "h"}},
        {"/rc/ProcessShowWindow", &ClientRemoteControlHandler::ProcessShowWindow, {"processId", "cmd"}},
        {"/rc/ProcessStart",
         &ClientRemoteControlHandler::ProcessStart,
         {"processName", "processArguments", "workingDirectory"}},
        {"/rc/ShareDesktop", &ClientRemoteControlHandler::ShareDesktop, {}},
        {"/rc/ShareImage", &ClientRemoteControlHandler::ShareImage, {"filename"}},
        {"/rc/ShareVideo", &ClientRemoteControlHandler::ShareVideo, {"filename"}},
        {"/rc/ControlVideo", &ClientRemoteControlHandler::ControlVideo, {"mediaId", "command", "argument"}},
        {"/rc/ShareWindow", &ClientRemoteControlHandler::ShareWindow, {"processId"}},
        {"/rc/Unpublish", &ClientRemoteControlHandler::Unpublish, {"mediaId"}},
        {"/rc/UnpublishAll", &ClientRemoteControlHandler::UnpublishAll, {}},
    };
    for (const auto& command : kCommands) {
        // The match is exact and case-sensitive: "/rc/sharedesktop" finds no command.
        if (target != command.path) {
            continue;
        }
        // Which of two values is meant cannot be told: nothing runs.
        for (const char* header : command.headers) {
            if (request->CountHeader(header) > 1) {
                LOG_WRITE(LOG_LEVEL_WARNING, 0, "Refused a remote-control request: it repeats its %s header", header);
                // Set before declining, so that this case is told apart from an unknown target,
                // which the server answers as not found.
                request->SetRefusalStatus(400);
                return false;
            }
        }
        (this->*command.run)(request, pairs);
        // True means that the command ran, not that it succeeded; its outcome is in the "result"
        // pair.
        return true;
    }
    return false;
}

bool ClientRemoteControlHandler::CreateReturnMessage(const ReplyPairs& pairs, bool json, IDataStream* body,
                                                     std::string* headerLines)
{
    FUNCTION_GUARD_BEGIN
    std::string text;
    if (json) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        for (const auto& pair : pairs) {
            // RapidJSON's writer escapes quotes and control characters but by default does not
            // validate the encoding, so the bytes are made valid first.
            const std::string key = ValidUtf8(pair.first);
            const std::string value = ValidUtf8(pair.second);
            // The sizes are passed along because a value may contain a zero byte, at which a plain
            // C string would end.
            writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
            writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
        }
        writer.EndObject();
        text.assign(buffer.GetString(), buffer.GetSize());
        *headerLines = "Content-Type: application/json\r\n";
    } else {
        text = "<!DOCTYPE html><html lang=\"en\" xmlns=\"http://www.w3.org/1999/xhtml\"><head></head><body><table>\n";
        for (const auto& pair : pairs) {
            // Keys are treated like values, since the "function" pair and the numbered display
            // names carry text from outside this class.
            text += "<tr><td>" + EscapeHtml(ValidUtf8(pair.first)) + ": </td><td>" +
                    EscapeHtml(ValidUtf8(pair.second)) + "</td></tr>\n";
        }
        text += "</table></body>\n";
        *headerLines = "Content-Type: text/html\r\n";
    }
    body->WriteBytes(text.data(), static_cast<uint32_t>(text.size()));
    return true;
    FUNCTION_GUARD_END
}

void ClientRemoteControlHandler::ConnectToDisplay(Request* request, ReplyPairs* pairs)
{
    uint32_t ipv4 = 0;
    uint16_t port = 0;
    // The address and the port are required; without either, no connection is attempted. The four
    // text headers below are handed on as they were read, for the session to judge.
    if (HeaderValues::Ipv4(request, "ip", &ipv4) != Outcome::Read ||
        HeaderValues::UInt16(request, "port", &port) != Outcome::Read) {
        AddResult(pairs, RESULT_FAIL);
        return;
    }
    AuthArguments_t arguments;
    arguments.userName = HeaderValues::Text(request, "userName");
    // The header names differ from the fields they fill: "authName" becomes the role, and
    // "sessionKey" the screen key.
    arguments.role = HeaderValues::Text(request, "authName");
    arguments.password = HeaderValues::Text(request, "authPassword");
    arguments.screenKey = HeaderValues::Text(request, "sessionKey");
    // Blocks this reader thread for the whole attempt, so the reply carries its final outcome.
    AddResult(pairs, m_session->ConnectToDisplay(ipv4, port, arguments));
}

void ClientRemoteControlHandler::DisconnectFromDisplay(Request*, ReplyPairs* pairs)
{
    AddResult(pairs, m_session->Disconnect());
}

void ClientRemoteControlHandler::GetDiscoveredDisplay(Request* request, ReplyPairs* pairs)
{
    const std::string name = HeaderValues::Text(request, "displayName");
    std::vector<DiscoveredDisplay> displays;
    m_session->GetDiscoveredDisplays(&displays);
    // The name must match exactly, and of several displays with the same name the first in
    // discovery order is answered. Without a match the reply has no "ipv4" or "port" pair.
    for (const DiscoveredDisplay& display : displays) {
        if (display.name == name) {
            pairs->emplace_back("ipv4", Dotted(display.ipv4));
            pairs->emplace_back("port", std::to_string(display.port));
            AddResult(pairs, RESULT_OK);
            return;
        }
    }
    AddResult(pairs, RESULT_FAIL);
}

void ClientRemoteControlHandler::GetDiscoveredDisplays(Request*, ReplyPairs* pairs)
{
    std::vector<DiscoveredDisplay> displays;
    m_session->GetDiscoveredDisplays(&displays);
    for (size_t i = 0; i < displays.size(); ++i) {
        // The index makes the keys unique: two displays give ipv4_0, port_0, name_0, ipv4_1,
        // port_1 and name_1. There is no count in the reply; with no display it holds just the
        // function name and the result.
        const std::string number = std::to_string(i);
        pairs->emplace_back("ipv4_" + number, Dotted(displays[i].ipv4));
        pairs->emplace_back("port_" + number, std::to_string(displays[i].port));
        pairs->emplace_back("name_" + number, displays[i].name);
    }
    AddResult(pairs, RESULT_OK);
}

void ClientRemoteControlHandler::GetIsConnected(Request*, ReplyPairs* pairs)
{
    pairs->emplace_back("isConnected", m_session->IsConnected() ? "true" : "false");
    // The result says that the question was answered: without a connection the reply is "false"
    // together with "success".
    AddResult(pairs, RESULT_OK);
}

void ClientRemoteControlHandler::GetIsDesktopPublished(Request*, ReplyPairs* pairs)
{
    UUID mediaId;
    bool published = false;
    const RESULT result = m_session->GetPublishedDesktopId(&mediaId, &published);
    if (result != RESULT_OK) {
        // Both values are reset, so a failed query, for instance without a session, answers the
        // nil id and "false" and not something half filled in.
        mediaId = UUID();
        published = false;
    }
    pairs->emplace_back("mediaId", mediaId.ToString());
    pairs->emplace_back("isDesktopPublished", published ? "true" : "false");
    AddResult(pairs, result);
}

void ClientRemoteControlHandler::ProcessKill(Request* request, ReplyPairs* pairs)
{
    uint32_t processId = 0;
    if (!ReadProcessId(request, &processId)) {
        AddResult(pairs, RESULT_FAIL);
        return;
    }
    // Id 0 is answered as done without a call. It must not be passed on as a process: in POSIX,
    // kill with 0 addresses the caller's own process group.
    AddResult(pairs, processId != 0 ? m_machine->KillProcess(processId) : RESULT_OK);
}

void ClientRemoteControlHandler::ProcessKillAll(Request* request, ReplyPairs* pairs)
{
    const std::string name = HeaderValues::Text(request, "processName");
    // An empty name matches no process and is answered as done, without asking the machine.
    AddResult(pairs, !name.empty() ? m_machine->KillProcessesByName(name) : RESULT_OK);
}

void ClientRemoteControlHandler::ProcessSetWindowPos(Request* request, ReplyPairs* pairs)
{
    uint32_t processId = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    // All five numbers are required before a window is looked up. The coordinates are signed, as a
    // position left of or above the screen's origin is negative.
    if (!ReadProcessId(request, &processId) || HeaderValues::Int32(request, "x", &x) != Outcome::Read ||
        HeaderValues::Int32(request, "y", &y) != Outcome::Read ||
        HeaderValues::Int32(request, "w", &width) != Outcome::Read ||
        HeaderValues::Int32(request, "h", &height) != Outcome::Read) {
        AddResult(pairs, RESULT_FAIL);
        return;
    }
    const WindowHandle window = m_machine->FindProcessWindow(processId);
    if (window != NullWindowHandle) {
        m_machine->PlaceWindowOnTop(window, x, y, width, height);
    }
    // Also reached when the process has no main window: the result then confirms a readable
    // request, not a moved window.
    AddResult(pairs, RESULT_OK);
}

void ClientRemoteControlHandler::ProcessShowWindow(Request* request, ReplyPairs* pairs)
{
    uint32_t processId = 0;
    if (!ReadProcessId(request, &processId)) {
        AddResult(pairs, RESULT_FAIL);
        return;
    }
    const std::string cmd = HeaderValues::Text(request, "cmd");
    // The default for "SHOW" and for any word not listed below. The words are compared exactly, in
    // upper case.
    WindowCommand command = WindowCommand::Show;
    if (cmd == "HIDE") {
        command = WindowCommand::Hide;
    } else if (cmd == "RESTORE") {
        command = WindowCommand::Restore;
    } else if (cmd == "MINIMIZE") {
        command = WindowCommand::Minimize;
    } else if (cmd == "MAXIMIZE") {
        command = WindowCommand::Maximize;
    }
    const WindowHandle window = m_machine->FindProcessWindow(processId);
    if (window != NullWindowHandle) {
        m_machine->ShowWindow(window, command);
    }
    AddResult(pairs, RESULT_OK);
}

void ClientRemoteControlHandler::ProcessStart(Request* request, ReplyPairs* pairs)
{
    const std::string program = HeaderValues::Text(request, "processName");
    const std::string arguments = HeaderValues::Text(request, "processArguments");
    const std::string folder = HeaderValues::Text(request, "workingDirectory");
    uint32_t processId = 0;
    const RESULT result =
        m_machine->StartProcess(program, ProcessControl::SplitArguments(arguments), folder, &processId);
    pairs->emplace_back("processId", std::to_string(processId));
    // An id of 0 means that the program did not start, so it makes the result a failure even
    // beside RESULT_OK.
    AddResult(pairs, result == RESULT_OK && processId != 0 ? RESULT_OK : RESULT_FAIL);
}

void ClientRemoteControlHandler::ShareDesktop(Request*, ReplyPairs* pairs)
{
    UUID mediaId;
    // Returns once the display has created the element or the wait is over; ClientLayerSession
    // waits up to 20000 ms unless set otherwise, and the reply is held back that long.
    const RESULT result = m_session->PublishDesktop(&mediaId);
    // After a failure the nil id is reported, whatever the session may have left in mediaId.
    AddPosted(pairs, result, result == RESULT_OK ? mediaId : UUID());
}

void ClientRemoteControlHandler::ShareImage(Request* request, ReplyPairs* pairs)
{
    UUID mediaId;
    const RESULT result = m_session->PublishImage(HeaderValues::Text(request, "filename"), &mediaId);
    AddPosted(pairs, result, result == RESULT_OK ? mediaId : UUID());
}

void ClientRemoteControlHandler::ShareVideo(Request* request, ReplyPairs* pairs)
{
    UUID mediaId;
    const RESULT result = m_session->PublishVideo(HeaderValues::Text(request, "filename"), &mediaId);
    AddPosted(pairs, result, result == RESULT_OK ? mediaId : UUID());
}

void ClientRemoteControlHandler::ControlVideo(Request* request, ReplyPairs* pairs)
{
    const UUID mediaId(HeaderValues::Text(request, "mediaId"));
    const std::string command = HeaderValues::Text(request, "command");
    // Stays in place for a command word that matches no branch, which is then answered as a
    // failure without calling the session.
    RESULT result = RESULT_INVALID_ARG;
    if (command == "play") {
        result = m_session->PlayVideo(mediaId);
    } else if (command == "pause") {
        result = m_session->PauseVideo(mediaId);
    } else if (command == "seekTo") {
        uint32_t seconds = 0;
        const Outcome read = HeaderValues::UInt32(request, "argument", &seconds);
        // Just a malformed number stops the seek; otherwise seconds is used, which starts at 0,
        // the beginning of the video.
        result = read != Outcome::Malformed ? m_session->SeekVideo(mediaId, seconds) : RESULT_FAIL;
    } else if (command == "setLoop" || command == "mute") {
        bool on = false;
        // The return value is not looked at: unless the call sets it, "on" stays false, which
        // means no loop or not muted.
        request->GetHeaderValueAsBool("argument", &on);
        result = command == "setLoop" ? m_session->SetVideoLoop(mediaId, on) : m_session->SetVideoMute(mediaId, on);
    } else if (command == "setVolume") {
        float volume = 1.0f;
        const Outcome read = HeaderValues::Float(request, "argument", &volume);
        // The range is checked here because the session expects 0.0 to 1.0: 1.5 fails without
        // reaching it, and so does a NaN, for which both comparisons are false.
        result = read != Outcome::Malformed && volume >= 0.0f && volume <= 1.0f
                     ? m_session->SetVideoVolume(mediaId, volume)
                     : RESULT_FAIL;
    }
    AddResult(pairs, result);
}

void ClientRemoteControlHandler::ShareWindow(Request* request, ReplyPairs* pairs)
{
    uint32_t processId = 0;
    UUID mediaId;
    // Covers the two cases in which nothing is posted: an unreadable process id and a process
    // without a main window. Both answer the nil id and "failure".
    RESULT result = RESULT_FAIL;
    if (ReadProcessId(request, &processId)) {
        const WindowHandle window = m_machine->FindProcessWindow(processId);
        if (window != NullWindowHandle) {
            result = m_session->PublishWindow(window, &mediaId);
        }
    }
    AddPosted(pairs, result, result == RESULT_OK ? mediaId : UUID());
}

void ClientRemoteControlHandler::Unpublish(Request* request, ReplyPairs* pairs)
{
    // ClientLayerSession answers RESULT_INVALID_ARG for an id that is none of this client's
    // shares, so a mistyped id reads as a failure.
    AddResult(pairs, m_session->Unpublish(UUID(HeaderValues::Text(request, "mediaId"))));
}

void ClientRemoteControlHandler::UnpublishAll(Request*, ReplyPairs* pairs)
{
    // Without a session this is RESULT_NOT_CONNECTED, and so "failure", although there is nothing
    // to remove.
    AddResult(pairs, m_session->UnpublishAll());
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
