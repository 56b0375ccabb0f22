// The transport's frame reader, fed through a real loopback connection: a
// plain TCP client takes the greeting of a listening framed transport, sends
// the input as the byte stream of the connection and closes; the run ends
// when the transport reports the connection closed, so every byte has been
// through the reader by then.
#include "IRefCountImpl.h"
#include "ITransport.h"
#include "RefHolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

using namespace tavrelo;

namespace {

class ClosedWatcher : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    RESULT OnDataReady(UUID, UUID, IDataStream* data) override
    {
        // Read what a listener would: the whole payload.
        std::string bytes;
        uint32_t length = 0;
        data->ReadRemaining(bytes, length);
        return RESULT_OK;
    }
    RESULT OnEvent(const UUID& id, int32_t event) override
    {
        if (event == TRANSPORT_EVENT_CLOSED) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed.insert(id.ToString());
            m_cv.notify_all();
        }
        return RESULT_OK;
    }
    bool WaitClosed(const std::string& id)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool closed = m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_closed.count(id) > 0; });
        m_closed.erase(id);
        return closed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::set<std::string> m_closed;
};

uint16_t PickFreePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

struct Server {
    uint16_t port = 0;
    ITransport* transport = nullptr;
    ClosedWatcher* watcher = nullptr;
};

Server& TheServer()
{
    static Server server = [] {
        Server s;
        s.port = PickFreePort();
        NetworkTransport::CreateInstance(0x7F000001u, s.port, &s.transport);
        s.transport->Initialize(true, true);
        s.watcher = new ClosedWatcher();
        s.transport->AddNotify(s.watcher);
        return s;
    }();
    return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Server& server = TheServer();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return 0;
    }
    char greeting[49];
    size_t got = 0;
    while (got < sizeof(greeting)) {
        const ssize_t n = ::recv(fd, greeting + got, sizeof(greeting) - got, 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got < 47) {
        ::close(fd);
        return 0;
    }
    const std::string id(greeting + 11, 36);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    if (!server.watcher->WaitClosed(id)) {
        __builtin_trap();  // the reader hung on this input
    }
    ::close(fd);
    return 0;
}
