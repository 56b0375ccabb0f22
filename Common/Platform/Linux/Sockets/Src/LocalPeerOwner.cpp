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

LocalPeerOwner::LocalPeerOwner()
{
    Open();
}

LocalPeerOwner::~LocalPeerOwner()
{
    if (m_socket >= 0) {
        close(m_socket);
    }
}

void LocalPeerOwner::Open()
{
    m_socket = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (m_socket >= 0) {
        timeval timeout{1, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
}

PeerOwner LocalPeerOwner::Find(uint32_t peerIpv4, uint16_t peerPort, uint32_t localIpv4, uint16_t localPort)
{
    std::lock_guard<std::mutex> turn(m_lock);
    // Made at first use when none was free at construction.
    if (m_socket < 0) {
        Open();
        if (m_socket < 0) {
            return PeerOwner::Unknown;
        }
    }
    // A reply that came after its question gave up would be read as the
    // answer to this one.
    alignas(nlmsghdr) char reply[8192];
    while (recv(m_socket, reply, sizeof(reply), MSG_DONTWAIT) > 0) {
    }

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
    if (sendto(m_socket, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) !=
        static_cast<ssize_t>(sizeof(message))) {
        return PeerOwner::Unknown;
    }

    const ssize_t received = recv(m_socket, reply, sizeof(reply), 0);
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
