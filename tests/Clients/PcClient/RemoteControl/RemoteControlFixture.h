#pragma once

#include "ClientRemoteControlHandler.h"
#include "RecordingSession.h"

#include "TestPorts.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tavrelo {
namespace test {

// The fixed reply of the HTTP server to a target that no handler takes.
constexpr char kNotFound[] =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 24\r\n\r\nHTTP/1.1 404 Not Found\r\n";

// Text between single quotes for the shell.
inline std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The whole answer (status line, header lines, body) to a GET of the
// remote-control server on the loopback port.
inline std::string CurlGet(uint16_t port, const std::string& target, const std::vector<std::string>& headers = {},
                           const std::string& curlOptions = "")
{
    std::string command = "curl -s -i --path-as-is --noproxy '*' --max-time 60 " + curlOptions;
    for (const std::string& header : headers) {
        command += " -H " + Quoted(header);
    }
    return RunCommand(command + " " + Quoted("http://127.0.0.1:" + std::to_string(port) + target));
}

inline std::string ReplyBody(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// The remote-control server on a free loopback port with a recording
// session, driven by curl.
class RemoteControlFixture : public ::testing::Test {
protected:
    using Headers = std::vector<std::string>;

    void SetUp() override
    {
        port = PickFreePort();
        ASSERT_EQ(RESULT_OK, vantorra::client::ClientRemoteControlHandler::CreateServer(port, &session, &server));
    }
    void TearDown() override
    {
        if (server) {
            server->Stop();
        }
    }

    std::string Get(const std::string& target, const Headers& headers = {}, const std::string& curlOptions = "")
    {
        return CurlGet(port, target, headers, curlOptions);
    }
    static std::string Body(const std::string& answer) { return ReplyBody(answer); }

    // The body of a command asked for as JSON.
    std::string Json(const std::string& target, Headers headers = {})
    {
        headers.push_back("Accept: application/json");
        return Body(Get(target, headers));
    }

    RecordingSession session;
    RefHolder<HttpServer> server;
    uint16_t port = 0;
};

}  // namespace test
}  // namespace tavrelo
