/*
 * Wraps POSIX socket calls for IPv4 so that callers deal in host-order numbers and plain results.
 * Sends and receives pass MSG_DONTWAIT, so they return at once whatever the descriptor's blocking
 * mode; waiting is left to Poll, PollOrWake and SleepOrWake, and the last two also watch a
 * SocketWaker's descriptor. Failures stay in errno, so LastError has to be read before another
 * system call overwrites it.
 */
#include "SocketApi.h"

#include "SocketWaker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>

namespace tavrelo {

namespace {

sockaddr_in MakeAddress(uint32_t ipv4, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ipv4);
    return address;
}

// Sizes the arrays that SendGather and RecvScatter keep on the stack. It stays below Linux's limit
// of 1024 vectors, above which the system call would fail.
constexpr int kMaxPieces = 64;

// A message over the non-empty pieces (Buffer or Room), at most kMaxPieces.
template <class Piece>
msghdr MessageOf(const Piece* pieces, int count, iovec* vectors)
{
    // Counts only the pieces taken, so an empty one uses no slot: sizes 5, 0, 3 give two vectors.
    // Non-empty pieces beyond the limit are left out, and the returned byte count does not include
    // them.
    int used = 0;
    for (int i = 0; i < count && used < kMaxPieces; ++i) {
        if (pieces[i].size == 0)
            continue;
        vectors[used].iov_base = const_cast<uint8_t*>(pieces[i].data);
        vectors[used].iov_len = pieces[i].size;
        ++used;
    }
    // The message only points at the caller's array, which must outlive the system call.
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = static_cast<size_t>(used);
    return message;
}

}  // namespace

void SocketApi::Startup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Leave a handler that the application installed alone.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

int SocketApi::LastError()
{
    return errno;
}

void SocketApi::ClearLastError()
{
    errno = 0;
}

bool SocketApi::IsWouldBlock(int error)
{
    // EINTR is included because an interrupted call moved no data and can simply be tried again.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

bool SocketApi::IsOutOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

SocketApi::Handle SocketApi::CreateTcp()
{
    // SOCK_CLOEXEC marks the descriptor as it is made, leaving no moment in which another thread's
    // fork and exec could inherit it.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

void SocketApi::Close(Handle handle)
{
    if (handle != INVALID_HANDLE) {
        // Keeps the error that led to the close, so a failure path can close first and read
        // LastError afterwards.
        int saved = errno;
        ::close(handle);
        errno = saved;
    }
}

void SocketApi::Shutdown(Handle handle)
{
    if (handle != INVALID_HANDLE) {
        // The descriptor stays open after this and still needs Close. An error such as ENOTCONN is
        // hidden from LastError.
        int saved = errno;
        ::shutdown(handle, SHUT_RDWR);
        errno = saved;
    }
}

bool SocketApi::SetNoDelay(Handle handle, bool on)
{
    int value = on ? 1 : 0;
    return ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) == 0;
}

bool SocketApi::SetNonBlocking(Handle handle, bool on)
{
    // The current flags are read first so that only O_NONBLOCK changes and the other status flags
    // survive.
    int flags = ::fcntl(handle, F_GETFL, 0);
    if (flags < 0)
        return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(handle, F_SETFL, flags) == 0;
}

bool SocketApi::SetReuseAddress(Handle handle)
{
    int value = 1;
    // Matters only when set before Bind.
    return ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &value, sizeof(value)) == 0;
}

bool SocketApi::SetTypeOfService(Handle handle, int tos)
{
    return ::setsockopt(handle, IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) == 0;
}

bool SocketApi::GetTypeOfService(Handle handle, int* tos)
{
    socklen_t length = sizeof(*tos);
    return ::getsockopt(handle, IPPROTO_IP, IP_TOS, tos, &length) == 0;
}

bool SocketApi::StartConnect(Handle handle, uint32_t ipv4, uint16_t port)
{
    sockaddr_in address = MakeAddress(ipv4, port);
    if (::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return true;
    // A connect interrupted by a signal goes on in the background, so EINTR counts as started,
    // like EINPROGRESS. The outcome comes later: wait until the socket is writable, then ask
    // PendingError.
    return errno == EINPROGRESS || errno == EINTR || errno == EAGAIN;
}

int SocketApi::PendingError(Handle handle)
{
    int error = 0;
    // Reading SO_ERROR also clears it, so the caller must keep the answer. If the query itself
    // fails, errno is returned instead.
    socklen_t length = sizeof(error);
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

bool SocketApi::Bind(Handle handle, uint32_t ipv4, uint16_t port)
{
    sockaddr_in address = MakeAddress(ipv4, port);
    return ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool SocketApi::Listen(Handle handle)
{
    return ::listen(handle, SOMAXCONN) == 0;
}

SocketApi::Handle SocketApi::Accept(Handle listener)
{
    // On Linux the new socket does not inherit the listener's O_NONBLOCK; a caller that needs it
    // must set it again.
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool SocketApi::GetPeerIpv4(Handle handle, uint32_t* ipv4, uint16_t* port)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // On failure or for another address family, neither output is touched.
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return false;
    *ipv4 = ntohl(address.sin_addr.s_addr);
    if (port != nullptr)
        *port = ntohs(address.sin_port);
    return true;
}

bool SocketApi::GetLocalPort(Handle handle, uint16_t* port)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    *port = ntohs(address.sin_port);
    return true;
}

namespace {

short EventsOf(int flags)
{
    short events = 0;
    if (flags & SocketApi::POLL_READABLE)
        events |= POLLIN;
    if (flags & SocketApi::POLL_WRITABLE)
        events |= POLLOUT;
    return events;
}

// poll() over the entries, again after a signal; -1, 0 or the count.
int PollEntries(pollfd* entries, nfds_t count, int timeoutMs)
{
    int result;
    do {
        result = ::poll(entries, count, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The PollFlags that the socket's entry reports, or -1 (EBADF) when the
// descriptor is not open.
int ReadyOf(const pollfd& entry, int flags)
{
    if (entry.revents == 0)
        return 0;
    if (entry.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    // A hang-up or error sets both bits and the mask keeps what was asked for: POLLHUP with flags
    // 1 gives 3 & 1 = 1. If no requested bit results, the requested flags are returned, so the
    // caller tries its call and learns the state there.
    int ready = 0;
    if (entry.revents & (POLLIN | POLLHUP | POLLERR))
        ready |= SocketApi::POLL_READABLE;
    if (entry.revents & (POLLOUT | POLLHUP | POLLERR))
        ready |= SocketApi::POLL_WRITABLE;
    return ready & flags ? ready & flags : flags;
}

}  // namespace

int SocketApi::Poll(Handle handle, int flags, int timeoutMs)
{
    pollfd entry{};
    entry.fd = handle;
    entry.events = EventsOf(flags);
    int result = PollEntries(&entry, 1, timeoutMs);
    if (result <= 0)
        return result;
    return ReadyOf(entry, flags);
}

int SocketApi::PollOrWake(Handle handle, int flags, SocketWaker* waker, int timeoutMs)
{
    pollfd entries[2] = {};
    entries[0].fd = handle;
    entries[0].events = EventsOf(flags);
    // Without a descriptor (-1) poll skips the entry.
    entries[1].fd = waker->m_handle.load();
    entries[1].events = POLLIN;
    int result = PollEntries(entries, 2, timeoutMs);
    if (result <= 0)
        return result;
    int woken = 0;
    if (entries[1].revents & POLLIN) {
        waker->Consume();
        woken = POLL_WOKEN;
    }
    // ReadyOf gives 0 when only the waker fired, so the result is 4; a readable socket and a wake
    // together give 1 | 4 = 5.
    int ready = ReadyOf(entries[0], flags);
    return ready < 0 ? ready : ready | woken;
}

bool SocketApi::SleepOrWake(SocketWaker* waker, uint32_t microseconds)
{
    // Without a descriptor (-1) ppoll skips the entry and only sleeps.
    pollfd entry{};
    entry.fd = waker->m_handle.load();
    entry.events = POLLIN;
    // Split because ppoll rejects a nanosecond part of a full second or more: 2500000 becomes 2 s
    // and 500000000 ns.
    timespec left{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    // The end is fixed once, on a clock that setting the system time does not move, so repeated
    // signals cannot stretch the sleep.
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    for (;;) {
        const int result = ::ppoll(&entry, 1, &left, nullptr);
        if (result > 0 && (entry.revents & POLLIN)) {
            waker->Consume();
            return true;
        }
        if (result >= 0 || errno != EINTR)
            return false;
        // A signal: sleep what is left.
        const auto now = std::chrono::steady_clock::now();
        // Past the end the remainder would be negative, which ppoll rejects.
        if (now >= end)
            return false;
        const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(end - now).count();
        left = timespec{static_cast<time_t>(rest / 1000000000), static_cast<long>(rest % 1000000000)};
    }
}

long SocketApi::Send(Handle handle, const void* data, unsigned long length)
{
    // With MSG_NOSIGNAL a write to a vanished peer gives -1 and EPIPE. The count may be less than
    // length, and the caller sends the rest.
    return ::send(handle, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long SocketApi::SendGather(Handle handle, const Buffer* buffers, int count)
{
    iovec pieces[kMaxPieces];
    msghdr message = MessageOf(buffers, count, pieces);
    // A short count can end inside a buffer: with sizes 10 and 20, a result of 15 means 5 bytes of
    // the second were taken.
    return ::sendmsg(handle, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long SocketApi::RecvScatter(Handle handle, const Room* rooms, int count)
{
    iovec pieces[kMaxPieces];
    msghdr message = MessageOf(rooms, count, pieces);
    // MSG_NOSIGNAL is absent because receiving raises no SIGPIPE.
    return ::recvmsg(handle, &message, MSG_DONTWAIT);
}

long SocketApi::Recv(Handle handle, void* buffer, unsigned long length)
{
    return ::recv(handle, buffer, length, MSG_DONTWAIT);
}

}  // namespace tavrelo
