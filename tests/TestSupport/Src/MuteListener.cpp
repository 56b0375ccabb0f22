/*
 * Listens on a loopback port and holds the connections it accepts without reading or writing them.
 * Setup either yields a listening socket with its port or leaves m_fd at -1 and the port at 0.
 */
#include "MuteListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrelo {
namespace test {

MuteListener::MuteListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The port in addr is still 0, so bind lets the kernel choose one; getsockname then writes the
    // chosen port back into addr.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_fd, 64) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(addr.sin_port);
}

MuteListener::~MuteListener()
{
    for (int connection : m_connections) {
        ::close(connection);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool MuteListener::WaitForConnection(int timeoutMs)
{
    pollfd ready{m_fd, POLLIN, 0};
    if (m_fd < 0 || ::poll(&ready, 1, timeoutMs) != 1) {
        return false;
    }
    const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        return false;
    }
    // Closing it here would show the peer an end of stream instead of silence.
    m_connections.push_back(connection);
    return true;
}

}  // namespace test
}  // namespace tavrelo
