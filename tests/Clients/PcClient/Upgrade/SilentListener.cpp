/*
 * Sets up a listening loopback socket and fills its queue with connections of its own, which stay
 * open until the destructor closes them.
 */
#include "SilentListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tavrelo {
namespace test {

SilentListener::SilentListener()
{
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so the system picks a free one and getsockname reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_fd, 0) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        return;
    }
    // Never accepted: once these fill the queue, new SYNs are dropped.
    for (int& filler : m_fillers) {
        // Non-blocking, because a connect that finds the queue full would otherwise hang the
        // constructor.
        filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_port = ntohs(addr.sin_port);
}

SilentListener::~SilentListener()
{
    for (int filler : m_fillers) {
        if (filler >= 0) {
            close(filler);
        }
    }
    if (m_fd >= 0) {
        close(m_fd);
    }
}

}  // namespace test
}  // namespace tavrelo
