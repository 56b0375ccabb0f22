/*
 * Plays a web server for the upgrade tests: the constructor picks a port, registers one handler
 * and starts the HTTP server, and the handler sends each body piece by piece over repeated calls.
 * The test and the handler share the answers, the request counts and the pause flags under m_lock,
 * and wake each other through m_changed. A test sets its answers first, may wait until a body has
 * reached its pause, and then resumes it or destroys the server.
 */
#include "InstallerServer.h"

#include "TestPorts.h"

#include <algorithm>
#include <chrono>

namespace tavrelo {
namespace test {

namespace {

constexpr size_t kPiece = 65536;

const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

}  // namespace

class InstallerServer::Handler : public HttpServer::IUriHandler {
public:
    explicit Handler(InstallerServer& owner) : m_owner(owner) {}

    bool OnRequest(Request*, IDataStream*, std::string*) override { return false; }

    bool OnStreamingRequest(Request* request, IDataStream* out, StreamProgress** progress) override
    {
        // Null on the first call for a request, which looks up the answer and sends the head
        // together with the first piece; later calls find their place in the body here.
        auto* body = static_cast<Body*>(*progress);
        if (body == nullptr) {
            body = new Body();
            body->answer = m_owner.Find(request->GetUri());
            *progress = body;
            const std::string length =
                body->answer.announceLength ? "Content-Length: " + std::to_string(body->answer.body.size()) + "\r\n"
                                            : std::string();
            const std::string head = "HTTP/1.1 " + std::to_string(body->answer.status) + " " +
                                     Reason(body->answer.status) + "\r\nContent-Type: application/octet-stream\r\n" +
                                     length + "Connection: close\r\n\r\n";
            out->WriteBytes(head.data(), static_cast<uint32_t>(head.size()));
        } else if (body->offset == body->answer.pauseAt && !body->paused) {
            body->paused = true;
            if (!m_owner.Pause()) {
                body->finished = true;
                return true;
            }
        }
        const std::string& bytes = body->answer.body;
        size_t end = std::min(bytes.size(), body->offset + kPiece);
        // Cuts the piece so that the next call starts exactly at the pause. With a pause at 100000
        // the pieces end at 65536 and 100000, not at 131072.
        if (body->offset < body->answer.pauseAt && end > body->answer.pauseAt) {
            end = body->answer.pauseAt;
        }
        out->WriteBytes(bytes.data() + body->offset, static_cast<uint32_t>(end - body->offset));
        body->offset = end;
        body->finished = body->offset >= bytes.size();
        return true;
    }

private:
    struct Body : StreamProgress {
        Answer answer;
        size_t offset = 0;
        bool paused = false;
    };

    InstallerServer& m_owner;
};

InstallerServer::InstallerServer()
{
    m_port = PickFreePort();
    m_server.Attach(new HttpServer(0x7F000001u, m_port, nullptr));
    m_handler.Attach(new Handler(*this));
    // Every target under this folder reaches the handler.
    m_server->RegisterHandler("/web/clients/bin", m_handler.Get());
    m_started = Succeeded(m_server->Start());
}

InstallerServer::~InstallerServer()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    // Wakes a handler waiting in Pause before the server is stopped; otherwise it could sit there
    // until its four minutes are over.
    m_changed.notify_all();
    m_server->Stop();
}

void InstallerServer::Set(const std::string& path, Answer answer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers[path] = std::move(answer);
}

void InstallerServer::Resume()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Stays set, so pauses reached later do not wait at all.
        m_resumed = true;
    }
    m_changed.notify_all();
}

int InstallerServer::RequestCount(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests[path];
}

bool InstallerServer::WaitUntilPaused(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_paused > 0; });
}

InstallerServer::Answer InstallerServer::Find(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Counted before the lookup, so requests that end in a 404 count too.
    ++m_requests[path];
    auto it = m_answers.find(path);
    if (it != m_answers.end()) {
        return it->second;
    }
    Answer missing;
    missing.status = 404;
    missing.body = "<html><body>Not found</body></html>";
    return missing;
}

bool InstallerServer::Pause()
{
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_paused;
    m_changed.notify_all();
    // Bounded: a forgotten Resume ends with the test's own time-out.
    m_changed.wait_for(lock, std::chrono::minutes(4), [this] { return m_resumed || m_stopping; });
    // True after a time-out as well: the body then goes on as if resumed.
    return !m_stopping;
}

}  // namespace test
}  // namespace tavrelo
