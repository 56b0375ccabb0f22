#pragma once

#include <cstdint>
#include <mutex>

namespace tavrelo {
namespace platform {

enum class PeerOwner {
    CurrentUser,
    OtherUser,
    Unknown,  // no such connection, or the system would not say
};

// Who owns the other end of a TCP connection on this machine, as the
// kernel's socket table has it. One socket to the kernel is kept for every
// question: a question then takes no descriptor, which a program at its
// open-file limit may not have to give, and an unanswerable question counts
// as a stranger. Questions from several threads take turns.
class LocalPeerOwner {
public:
    LocalPeerOwner();
    ~LocalPeerOwner();
    LocalPeerOwner(const LocalPeerOwner&) = delete;
    LocalPeerOwner& operator=(const LocalPeerOwner&) = delete;

    // The owner of the socket whose local end is peer and whose remote end
    // is local (addresses and ports in host order).
    PeerOwner Find(uint32_t peerIpv4, uint16_t peerPort, uint32_t localIpv4, uint16_t localPort);

private:
    void Open();

    std::mutex m_lock;
    int m_socket = -1;
};

}  // namespace platform
}  // namespace tavrelo
