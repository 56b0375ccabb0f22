// Apart from SocketApi.cpp: the kernel's tcp_info, which carries the
// acknowledged byte count, clashes with the C library's TCP header.
#include "SocketApi.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace tavrelo {

namespace {

std::atomic<bool> g_failSendProgress{false};

}  // namespace

void SocketApi::FailSendProgressForTesting(bool fail)
{
    g_failSendProgress.store(fail);
}

bool SocketApi::ReadSendQueue(Handle handle, SendQueue* queue)
{
    if (g_failSendProgress.load()) {
        errno = EOPNOTSUPP;
        return false;
    }
    // Acknowledged first: an acknowledgement arriving between the reads
    // then shortens the queue read after it, never counts twice; bytes
    // sent between the last two reads count as unsent, never the reverse.
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked))
        return false;
    int unacknowledged = 0;
    if (::ioctl(handle, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0)
        return false;
    uint32_t notSent = 0;
    if (!ReadUnsent(handle, &notSent))
        return false;
    queue->acknowledged = info.tcpi_bytes_acked;
    queue->queued = static_cast<uint32_t>(unacknowledged);
    queue->unsent = notSent;
    queue->roundTripUs = info.tcpi_rtt;
    return true;
}

bool SocketApi::ReadUnsent(Handle handle, uint32_t* unsent)
{
    if (g_failSendProgress.load()) {
        errno = EOPNOTSUPP;
        return false;
    }
    int notSent = 0;
    if (::ioctl(handle, SIOCOUTQNSD, &notSent) != 0 || notSent < 0)
        return false;
    *unsent = static_cast<uint32_t>(notSent);
    return true;
}

bool SocketApi::SetUnsentLowWater(Handle handle, uint32_t bytes)
{
    const unsigned int value = bytes;
    return ::setsockopt(handle, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof(value)) == 0;
}

}  // namespace tavrelo
