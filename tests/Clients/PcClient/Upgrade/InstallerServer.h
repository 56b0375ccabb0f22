#pragma once

#include "HttpServer.h"
#include "RefHolder.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tavrelo {
namespace test {

// A display's web server for the client upgrade, on the project's HTTP
// server on a free loopback port: each path answers with a set status and
// body, sent in 64 KiB pieces with a Content-Length (or without one, ending
// where the connection ends). A body may pause at a set offset until
// Resume(), or stop there for good (a stalled server).
class InstallerServer {
public:
    static constexpr size_t kNoPause = static_cast<size_t>(-1);

    struct Answer {
        int status = 200;
        std::string body;
        size_t pauseAt = kNoPause;
        bool announceLength = true;
    };

    InstallerServer();
    ~InstallerServer();
    InstallerServer(const InstallerServer&) = delete;
    InstallerServer& operator=(const InstallerServer&) = delete;

    bool Started() const { return m_started; }
    uint16_t Port() const { return m_port; }
    // Unset paths answer 404 with a short page.
    void Set(const std::string& path, Answer answer);
    // Lets every paused body go on.
    void Resume();
    // Requests that reached the path so far.
    int RequestCount(const std::string& path);
    // Blocks until a body has reached its pause; false after timeoutMs.
    bool WaitUntilPaused(int timeoutMs);

private:
    class Handler;

    // Called by the handler.
    Answer Find(const std::string& path);
    // Waits while paused; false when the server is going.
    bool Pause();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, Answer> m_answers;
    std::map<std::string, int> m_requests;
    bool m_resumed = false;
    bool m_stopping = false;
    int m_paused = 0;

    uint16_t m_port = 0;
    bool m_started = false;
    RefHolder<HttpServer> m_server;
    RefHolder<Handler> m_handler;
};

}  // namespace test
}  // namespace tavrelo
