// Apart from SocketApi.cpp: the kernel's tcp_info, which carries the
// acknowledged byte count, clashes with the C library's TCP header.
#include "SocketApi.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace tavrelo {

bool SocketApi::SendProgress(Handle handle, uint64_t* acknowledged, uint32_t* queued)
{
    // Acknowledged first: an acknowledgement arriving between the two reads
    // then shortens the queue read after it, never counts twice.
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked))
        return false;
    int unacknowledged = 0;
    if (::ioctl(handle, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0)
        return false;
    *acknowledged = info.tcpi_bytes_acked;
    *queued = static_cast<uint32_t>(unacknowledged);
    return true;
}

}  // namespace tavrelo
