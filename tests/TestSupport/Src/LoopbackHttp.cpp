/*
 * Acts as a bare client over one blocking IPv4 socket: connect, send, read to the end if a reply
 * is wanted, close.
 */
#include "LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrelo {
namespace test {

bool LoopbackHttpRequest(uint16_t port, const std::string& request, std::string* reply)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (reply != nullptr) {
        char buffer[1024];
        ssize_t n = 0;
        // Ends on 0, when the server closes, or on -1, an error; what arrived before stays in the
        // reply and the call still returns true.
        while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
            reply->append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return true;
}

}  // namespace test
}  // namespace tavrelo
