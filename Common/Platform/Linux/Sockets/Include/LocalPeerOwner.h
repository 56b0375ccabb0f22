#pragma once

#include <cstdint>

namespace tavrelo {
namespace platform {

enum class PeerOwner {
    CurrentUser,
    OtherUser,
    Unknown,  // no such connection, or the system would not say
};

// Who owns the other end of a TCP connection on this machine: the socket
// whose local end is peer and whose remote end is local (addresses and
// ports in host order), as the kernel's socket table has it.
PeerOwner GetLocalPeerOwner(uint32_t peerIpv4, uint16_t peerPort, uint32_t localIpv4, uint16_t localPort);

}  // namespace platform
}  // namespace tavrelo
