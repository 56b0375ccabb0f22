#include "LocalPeerOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tavrelo {
namespace platform {

namespace {

class NetlinkSocket {
public:
    NetlinkSocket() : m_fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

PeerOwner GetLocalPeerOwner(uint32_t peerIpv4, uint16_t peerPort, uint32_t localIpv4, uint16_t localPort)
{
    NetlinkSocket netlink;
    if (netlink.fd() < 0) {
        return PeerOwner::Unknown;
    }
    timeval timeout{1, 0};
    setsockopt(netlink.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

    // One exact look-up by the connection's four values, from the peer's side.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message;
    std::memset(&message, 0, sizeof(message));
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(peerPort);
    message.request.id.idiag_dport = htons(localPort);
    message.request.id.idiag_src[0] = htonl(peerIpv4);
    message.request.id.idiag_dst[0] = htonl(localIpv4);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(netlink.fd(), &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) !=
        static_cast<ssize_t>(sizeof(message))) {
        return PeerOwner::Unknown;
    }

    alignas(nlmsghdr) char reply[8192];
    const ssize_t received = recv(netlink.fd(), reply, sizeof(reply), 0);
    if (received <= 0) {
        return PeerOwner::Unknown;
    }
    // The walk is written out: the header's NLMSG_OK compares the message's
    // unsigned length with a signed remainder.
    size_t remaining = static_cast<size_t>(received);
    const char* at = reply;
    while (remaining >= sizeof(nlmsghdr)) {
        const auto* header = reinterpret_cast<const nlmsghdr*>(at);
        if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > remaining) {
            break;
        }
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            return PeerOwner::Unknown;  // an error report: no such socket
        }
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (found->id.idiag_sport == htons(peerPort) && found->id.idiag_dport == htons(localPort)) {
            return found->idiag_uid == geteuid() ? PeerOwner::CurrentUser : PeerOwner::OtherUser;
        }
        const size_t step = NLMSG_ALIGN(header->nlmsg_len);
        if (step >= remaining) {
            break;
        }
        at += step;
        remaining -= step;
    }
    return PeerOwner::Unknown;
}

}  // namespace platform
}  // namespace tavrelo
