#pragma once

#include "HttpServer.h"
#include "IRemoteControlMachine.h"
#include "IRemoteControlSession.h"
#include "RefHolder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Lets another program of the local user drive the client over HTTP: one
// command per request target "/rc/<command>", parameters in header lines,
// the answer a flat list of key/value pairs as JSON (for "Accept:
// application/json") or an HTML table.
//
// Only the local user's own programs may call it: the server listens on
// loopback only, and a request from another address, from another user's
// process, with an "Origin" or "Sec-Fetch-Site" header (a web page) or whose
// "Host" is not a loopback name with the server's port (DNS rebinding) is
// declined like an unknown target; another user's connections are closed as
// soon as they are accepted. The commands read no body.
class ClientRemoteControlHandler : public HttpServer::IUriHandler {
public:
    using ReplyPairs = std::vector<std::pair<std::string, std::string>>;

    // The loopback address the server listens on.
    static constexpr uint32_t kLoopbackIpv4 = 0x7F000001u;

    // port: the server's; session and machine: outlive the handler; no
    // machine is this one.
    ClientRemoteControlHandler(uint16_t port, IRemoteControlSession* session,
                               IRemoteControlMachine* machine = nullptr);

    // A server on the loopback port with a handler under "/" and "/rc",
    // started; the holder gets it.
    static RESULT CreateServer(uint16_t port, IRemoteControlSession* session, RefHolder<HttpServer>* server);

    // Registers the handler under "/" and "/rc" and has the server close
    // another user's connections as soon as they are accepted.
    void ServeOn(HttpServer* server);

    // Runs the request's command on the calling reader thread; false
    // declines (the server answers not found).
    bool OnRequest(Request* request, IDataStream* body, std::string* headerLines) override;

    // Writes the pairs as JSON or as the HTML table, every key and value
    // escaped for its format and made valid UTF-8. Always true.
    static bool CreateReturnMessage(const ReplyPairs& pairs, bool json, IDataStream* body, std::string* headerLines);

protected:
    ~ClientRemoteControlHandler() override = default;

private:
    // Why the local-user rule of the class comment refuses the request; null
    // when it does not.
    const char* RefusalCause(Request* request) const;
    // Runs the command of the target; false when there is none.
    bool RunCommand(const std::string& target, Request* request, ReplyPairs* pairs);

    // The commands, one per target.
    void ConnectToDisplay(Request* request, ReplyPairs* pairs);
    void DisconnectFromDisplay(Request* request, ReplyPairs* pairs);
    void GetDiscoveredDisplay(Request* request, ReplyPairs* pairs);
    void GetDiscoveredDisplays(Request* request, ReplyPairs* pairs);
    void GetIsConnected(Request* request, ReplyPairs* pairs);
    void GetIsDesktopPublished(Request* request, ReplyPairs* pairs);
    void ProcessKill(Request* request, ReplyPairs* pairs);
    void ProcessKillAll(Request* request, ReplyPairs* pairs);
    void ProcessSetWindowPos(Request* request, ReplyPairs* pairs);
    void ProcessShowWindow(Request* request, ReplyPairs* pairs);
    void ProcessStart(Request* request, ReplyPairs* pairs);
    void ShareDesktop(Request* request, ReplyPairs* pairs);
    void ShareImage(Request* request, ReplyPairs* pairs);
    void ShareVideo(Request* request, ReplyPairs* pairs);
    void ControlVideo(Request* request, ReplyPairs* pairs);
    void ShareWindow(Request* request, ReplyPairs* pairs);
    void Unpublish(Request* request, ReplyPairs* pairs);
    void UnpublishAll(Request* request, ReplyPairs* pairs);

    const uint16_t m_port;
    IRemoteControlSession* const m_session;
    std::unique_ptr<IRemoteControlMachine> m_ownMachine;  // when none is given
    IRemoteControlMachine* const m_machine;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
