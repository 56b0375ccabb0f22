/*
 * Implements ISocket on Linux by translating library families, types, protocols and endpoints to
 * their POSIX counterparts and system results to RESULT_* codes. An object either opens its own
 * descriptor through Create or wraps one returned by accept4; both ways the object closes it, and
 * a handle of -1 means closed. Addresses and ports are in host byte order outside this code and
 * are swapped on the way to and from sockaddr_in. The two readiness waits return small numbers
 * instead of RESULT_* codes, and m_wakeLock guards what a waiting thread shares with the thread
 * that calls WakeWait.
 */
#include "SocketImpl.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ResultCodes.h"
#include "SocketApi.h"

namespace {

// Stands for "no such family/protocol" so that creating one fails in the
// library, as the system's numbering asks.
constexpr int kNoSuchValue = 1000;

// Longest host name accepted; longer names are refused rather than cut.
constexpr size_t kMaxHostName = 254;

sockaddr_in ToSockAddr(int family, const IPEndPoint& endPoint)
{
    sockaddr_in address{};
    address.sin_family = static_cast<sa_family_t>(family);
    address.sin_port = htons(endPoint.GetPort());
    address.sin_addr.s_addr = htonl(endPoint.GetAddress());
    return address;
}

IPEndPoint FromSockAddr(const sockaddr_in& address)
{
    return IPEndPoint(ntohl(address.sin_addr.s_addr), ntohs(address.sin_port));
}

// The kernel's sysfs entry decides, so a failed stat, also one caused by a missing /sys, reads as
// not wireless.
bool IsWireless(const char* interfaceName)
{
    std::string path = std::string("/sys/class/net/") + interfaceName + "/wireless";
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// The value 1 maps to kNoSuchValue so that UnmapFamily can turn it back into 1; change the two
// together.
int SocketImpl::MapFamily(int32_t family)
{
    switch (family) {
    case SOCKET_FAMILY_INET:
        return AF_INET;
    case 1:
        return kNoSuchValue;
    default:
        return AF_UNSPEC;
    }
}

int SocketImpl::MapType(int32_t type)
{
    return type == SOCKET_TYPE_DATAGRAM ? SOCK_DGRAM : SOCK_STREAM;
}

// Unknown values yield 0, which lets the system pick the default protocol for the family and type,
// TCP for an IPv4 stream.
int SocketImpl::MapProtocol(int32_t protocol)
{
    switch (protocol) {
    case SOCKET_PROTOCOL_TCP:
        return IPPROTO_TCP;
    case SOCKET_PROTOCOL_UDP:
        return IPPROTO_UDP;
    case 2:
        return kNoSuchValue;
    default:
        return 0;
    }
}

int32_t SocketImpl::UnmapFamily(int family)
{
    return family == kNoSuchValue ? 1 : SOCKET_FAMILY_INET;
}

int32_t SocketImpl::UnmapType(int type)
{
    return type == SOCK_DGRAM ? SOCKET_TYPE_DATAGRAM : SOCKET_TYPE_STREAM;
}

// Not an exact inverse of MapProtocol: 0 comes back as TCP.
int32_t SocketImpl::UnmapProtocol(int protocol)
{
    switch (protocol) {
    case IPPROTO_UDP:
        return SOCKET_PROTOCOL_UDP;
    case kNoSuchValue:
        return 2;
    default:
        return SOCKET_PROTOCOL_TCP;
    }
}

SocketImpl::SocketImpl(int32_t family, int32_t type, int32_t protocol)
    : m_family(family), m_type(type), m_protocol(protocol)
{
}

// Takes over the descriptor, which the destructor closes. A query that fails leaves its field at
// 0.
SocketImpl::SocketImpl(int handle) : m_family(0), m_type(0), m_protocol(0), m_handle(handle)
{
    int value = 0;
    socklen_t length = sizeof(value);
    if (::getsockopt(handle, SOL_SOCKET, SO_DOMAIN, &value, &length) == 0)
        m_family = UnmapFamily(value);
    // getsockopt overwrites length with the size it wrote, so it is set again before each query.
    length = sizeof(value);
    if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &value, &length) == 0)
        m_type = UnmapType(value);
    length = sizeof(value);
    if (::getsockopt(handle, SOL_SOCKET, SO_PROTOCOL, &value, &length) == 0)
        m_protocol = UnmapProtocol(value);
}

SocketImpl::~SocketImpl()
{
    Close();
}

int32_t SocketImpl::Create()
{
    // Create may be called on an open object; without this the old descriptor would leak.
    Close();
    // SOCK_CLOEXEC is set in the same call, which leaves no moment in which another thread's fork
    // and exec could inherit the descriptor.
    m_handle = ::socket(MapFamily(m_family), MapType(m_type) | SOCK_CLOEXEC, MapProtocol(m_protocol));
    if (m_handle < 0) {
        m_handle = -1;
        return tavrelo::RESULT_FAIL;
    }
    // Looks at the protocol and not the type, so a datagram socket made with a default protocol
    // goes without the option. A failure to set it is ignored.
    if (m_protocol == SOCKET_PROTOCOL_UDP) {
        int one = 1;
        ::setsockopt(m_handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    }
    return tavrelo::RESULT_OK;
}

int32_t SocketImpl::Finalize()
{
    return Close();
}

int32_t SocketImpl::Accept(ISocket** out)
{
    if (out == nullptr)
        return tavrelo::RESULT_FAIL;
    // The peer's address is not asked for here; GetPeerEndPoint can read it from the new socket.
    int handle = ::accept4(m_handle, nullptr, nullptr, SOCK_CLOEXEC);
    if (handle < 0)
        return tavrelo::RESULT_FAIL;
    *out = new SocketImpl(handle);
    return tavrelo::RESULT_OK;
}

int32_t SocketImpl::Close()
{
    if (m_handle >= 0) {
        ::close(m_handle);
        // Resetting the handle makes a second Close harmless; otherwise it could close a number
        // the system has since given to another file.
        m_handle = -1;
    }
    return tavrelo::RESULT_OK;
}

// Ends both directions but keeps the descriptor, so Close is still needed to release it.
int32_t SocketImpl::Shutdown()
{
    return ::shutdown(m_handle, SHUT_RDWR) == 0 ? tavrelo::RESULT_OK : tavrelo::RESULT_FAIL;
}

int32_t SocketImpl::Listen(int32_t backlog)
{
    return ::listen(m_handle, backlog) == 0 ? tavrelo::RESULT_OK : tavrelo::RESULT_FAIL;
}

int32_t SocketImpl::Send(const char* data, uint32_t length)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process. A partial send is also reported as failure: if 600 of 1000 bytes were
    // taken, those 600 are already on their way.
    ssize_t sent = ::send(m_handle, data, length, MSG_NOSIGNAL);
    return sent >= 0 && static_cast<uint32_t>(sent) == length ? tavrelo::RESULT_OK : tavrelo::RESULT_FAIL;
}

int32_t SocketImpl::SendTo(const char* data, uint32_t length, const IPEndPoint& to)
{
    sockaddr_in address = ToSockAddr(MapFamily(m_family), to);
    ssize_t sent =
        ::sendto(m_handle, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    return sent >= 0 && static_cast<uint32_t>(sent) == length ? tavrelo::RESULT_OK : tavrelo::RESULT_FAIL;
}

// RESULT_OK with 0 bytes means that a stream's peer has closed its side. On a system error
// *received is -1. If 1024 bytes arrive in a buffer of 1024, no terminator is written, so callers
// must go by *received and not look for a zero.
int32_t SocketImpl::Recv(char* buffer, int32_t size, int32_t* received)
{
    if (buffer == nullptr || received == nullptr || size < 0)
        return tavrelo::RESULT_FAIL;
    ssize_t count = ::recv(m_handle, buffer, static_cast<size_t>(size), 0);
    *received = static_cast<int32_t>(count);
    if (count < 0)
        return tavrelo::RESULT_FAIL;
    // The terminator goes only inside the buffer, never before it.
    if (count < size)
        buffer[count] = 0;
    return tavrelo::RESULT_OK;
}

int32_t SocketImpl::RecvFrom(char* buffer, int32_t size, int32_t* received, IPEndPoint* from)
{
    if (buffer == nullptr || received == nullptr || size < 0)
        return tavrelo::RESULT_FAIL;
    // Zeroed, because the system fills in no sender for a TCP stream; from then becomes address 0,
    // port 0.
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ssize_t count =
        ::recvfrom(m_handle, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&address), &length);
    *received = static_cast<int32_t>(count);
    if (count < 0)
        return tavrelo::RESULT_FAIL;
    if (count < size)
        buffer[count] = 0;
    if (from != nullptr)
        *from = FromSockAddr(address);
    return tavrelo::RESULT_OK;
}

int32_t SocketImpl::Bind(const IPEndPoint& local)
{
    sockaddr_in address = ToSockAddr(MapFamily(m_family), local);
    return ::bind(m_handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? tavrelo::RESULT_OK
                                                                                         : tavrelo::RESULT_FAIL;
}

// Address 0 means every local interface, and port 0 lets the system choose a free port, which
// GetLocalEndPoint then reports.
int32_t SocketImpl::BindAny()
{
    return Bind(IPEndPoint(0, 0));
}

int32_t SocketImpl::Connect(const IPEndPoint& peer)
{
    // On a non-blocking socket connect returns at once with EINPROGRESS while the handshake runs,
    // and this too is reported as RESULT_FAIL.
    sockaddr_in address = ToSockAddr(MapFamily(m_family), peer);
    return ::connect(m_handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? tavrelo::RESULT_OK
                                                                                            : tavrelo::RESULT_FAIL;
}

int32_t SocketImpl::SetBroadcast()
{
    if (m_handle < 0)
        return tavrelo::RESULT_FAIL;
    return SetIntOption(SO_BROADCAST, 1);
}

// Returns 0 when a read would not block and 1 for a timeout, an error or a closed socket. A
// hang-up or socket error counts as readable, since the next recv then returns at once and tells
// the caller.
int32_t SocketImpl::WaitReadable(int32_t seconds, int32_t microseconds)
{
    if (m_handle < 0)
        return 1;
    pollfd entry{};
    entry.fd = m_handle;
    entry.events = POLLIN;
    timespec timeout{};
    // Joined in 64 bits and split again, because ppoll rejects a tv_nsec of a full second or more:
    // 1 s and 2500000 us make 3500000 us, so 3 s and 500000000 ns. A negative total becomes 0, a
    // check without waiting.
    long long totalUs = static_cast<long long>(seconds) * 1000000LL + microseconds;
    if (totalUs < 0)
        totalUs = 0;
    timeout.tv_sec = static_cast<time_t>(totalUs / 1000000LL);
    timeout.tv_nsec = static_cast<long>((totalUs % 1000000LL) * 1000LL);
    int result = ::ppoll(&entry, 1, &timeout, nullptr);
    return result > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) ? 0 : 1;
}

// Returns 0 for readable, 2 for woken, and 1 for a timeout, an error or a closed socket. A
// negative time waits without limit as long as the waker has a descriptor.
int32_t SocketImpl::WaitReadableOrWake(int32_t milliseconds)
{
    if (m_handle < 0) {
        return 1;
    }
    tavrelo::SocketWaker* waker = nullptr;
    {
        // The lock covers the setup and not the poll, or WakeWait would block until the wait
        // ended. The raw pointer stays good afterwards because m_waker, once made, is not
        // replaced.
        std::lock_guard<std::mutex> lock(m_wakeLock);
        if (!m_waker) {
            m_waker = std::make_unique<tavrelo::SocketWaker>();
        }
        // A descriptor the system could not give (too many open files) is
        // asked for at every wait until there is one.
        if (m_waker->Renew()) {
            waker = m_waker.get();
        }
        // Delivers, once, a wake that came before there was a descriptor. WakeWait takes the same
        // lock, so it either set the flag before this test or finds the waker as Renew left it.
        if (m_wakePending) {
            m_wakePending = false;
            return 2;
        }
    }
    if (waker == nullptr) {
        // Nothing can end this wait early: bounded, so that a wake sent
        // meanwhile is seen at the next wait, and the caller neither spins
        // nor waits for ever.
        const int timeoutMs = milliseconds < 0 ? kUnwakeableWaitMs : std::min(milliseconds, kUnwakeableWaitMs);
        // A limit of -1 or 5000 becomes 100 ms here and 30 stays 30, so the caller can get 1
        // before its own time is up and must wait again.
        const int result = tavrelo::SocketApi::Poll(m_handle, tavrelo::SocketApi::POLL_READABLE, timeoutMs);
        return result > 0 && (result & tavrelo::SocketApi::POLL_READABLE) != 0 ? 0 : 1;
    }
    const int result = tavrelo::SocketApi::PollOrWake(m_handle, tavrelo::SocketApi::POLL_READABLE, waker,
                                                      milliseconds < 0 ? -1 : milliseconds);
    // Tested before the data: if both flags are set the caller gets 2, and the unread data shows
    // at its next wait.
    if (result > 0 && (result & tavrelo::SocketApi::POLL_WOKEN) != 0) {
        return 2;
    }
    return result > 0 && (result & tavrelo::SocketApi::POLL_READABLE) != 0 ? 0 : 1;
}

// May be called before the wait starts: the waker's counter or m_wakePending keeps the wake.
// Several wakes kept in the flag count as one.
int32_t SocketImpl::WakeWait()
{
    std::lock_guard<std::mutex> lock(m_wakeLock);
    if (m_waker && m_waker->IsValid()) {
        m_waker->Wake();
    } else {
        m_wakePending = true;
    }
    return tavrelo::RESULT_OK;
}

int32_t SocketImpl::GetLocalEndPoint(IPEndPoint* out)
{
    if (out == nullptr)
        return tavrelo::RESULT_FAIL;
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(m_handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return tavrelo::RESULT_FAIL;
    *out = FromSockAddr(address);
    return tavrelo::RESULT_OK;
}

// Fails while the socket has no peer, as on a listener.
int32_t SocketImpl::GetPeerEndPoint(IPEndPoint* out)
{
    if (out == nullptr)
        return tavrelo::RESULT_FAIL;
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getpeername(m_handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return tavrelo::RESULT_FAIL;
    *out = FromSockAddr(address);
    return tavrelo::RESULT_OK;
}

int32_t SocketImpl::SetBlocking(bool blocking)
{
    // FIONBIO takes 1 for non-blocking, hence the inversion.
    int nonBlocking = blocking ? 0 : 1;
    return ::ioctl(m_handle, FIONBIO, &nonBlocking) == 0 ? tavrelo::RESULT_OK : tavrelo::RESULT_FAIL;
}

int32_t SocketImpl::SetIntOption(int name, int32_t value)
{
    int v = value;
    return ::setsockopt(m_handle, SOL_SOCKET, name, &v, sizeof(v)) == 0 ? tavrelo::RESULT_OK : tavrelo::RESULT_FAIL;
}

int32_t SocketImpl::GetIntOption(int name, int32_t* out)
{
    if (out == nullptr)
        return tavrelo::RESULT_FAIL;
    int v = 0;
    socklen_t length = sizeof(v);
    if (::getsockopt(m_handle, SOL_SOCKET, name, &v, &length) != 0)
        return tavrelo::RESULT_FAIL;
    *out = v;
    return tavrelo::RESULT_OK;
}

namespace {
// A zero timeval means no timeout, so 0 and negative values block without limit. Otherwise 1500 ms
// becomes 1 s and 500000 us, which keeps tv_usec below the full second that the system would
// reject.
int32_t SetTimeoutOption(int handle, int name, int32_t ms)
{
    timeval tv{};
    if (ms > 0) {
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
    }
    return ::setsockopt(handle, SOL_SOCKET, name, &tv, sizeof(tv)) == 0 ? tavrelo::RESULT_OK : tavrelo::RESULT_FAIL;
}
}  // namespace

int32_t SocketImpl::SetReceiveTimeout(int32_t ms)
{
    return SetTimeoutOption(m_handle, SO_RCVTIMEO, ms);
}

int32_t SocketImpl::SetSendTimeout(int32_t ms)
{
    return SetTimeoutOption(m_handle, SO_SNDTIMEO, ms);
}

int32_t SocketImpl::SetSendLowWatermark(int32_t bytes)
{
    return SetIntOption(SO_SNDLOWAT, bytes);
}

int32_t SocketImpl::GetSendLowWatermark(int32_t* out)
{
    return GetIntOption(SO_SNDLOWAT, out);
}

// Linux doubles the requested size for its own bookkeeping, so 65536 reads back as 131072 through
// GetSendBufferSize, unless the system's limit cut the request.
int32_t SocketImpl::SetSendBufferSize(int32_t bytes)
{
    return SetIntOption(SO_SNDBUF, bytes);
}

int32_t SocketImpl::GetSendBufferSize(int32_t* out)
{
    return GetIntOption(SO_SNDBUF, out);
}

// An empty host stands for this machine's own name. The lookup may ask a name server and so block
// the calling thread. *ipv4 is in host byte order and is written only on success.
int32_t SocketImpl::ResolveHostName(const std::string& host, uint32_t* ipv4)
{
    if (ipv4 == nullptr)
        return tavrelo::RESULT_FAIL;
    std::string name = host;
    if (name.empty()) {
        // Zeroed and passed one byte short, so the name stays terminated even if gethostname cuts
        // it.
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof(buffer) - 1) != 0)
            return tavrelo::RESULT_FAIL;
        name = buffer;
    }
    if (name.empty() || name.size() > kMaxHostName)
        return tavrelo::RESULT_FAIL;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* results = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &results) != 0 || results == nullptr)
        return tavrelo::RESULT_FAIL;
    int32_t result = tavrelo::RESULT_FAIL;
    // With no socket type in the hints the same address can be listed several times; the first
    // IPv4 entry is enough.
    for (addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            *ipv4 = ntohl(address->sin_addr.s_addr);
            result = tavrelo::RESULT_OK;
            break;
        }
    }
    ::freeaddrinfo(results);
    return result;
}

int32_t SocketImpl::GetLocalIpv4Addresses(std::vector<uint32_t>* out)
{
    if (out == nullptr)
        return tavrelo::RESULT_OK;
    // Cleared before the system is asked, so a failed query, which also returns RESULT_OK, leaves
    // an empty list and no old addresses.
    out->clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return tavrelo::RESULT_OK;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        // An interface with several IPv4 addresses has an entry for each, and all of them are
        // added.
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        out->push_back(ntohl(address->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return tavrelo::RESULT_OK;
}

// Takes the first match in the system's order. If no interface matches, the result is still
// RESULT_OK and *out keeps its old value, so callers should set it beforehand.
int32_t SocketImpl::GetLocalIpv4WifiAddress(uint32_t* out)
{
    if (out == nullptr)
        return tavrelo::RESULT_FAIL;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return tavrelo::RESULT_FAIL;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        // IFF_UP alone means that the interface is enabled; IFF_RUNNING also asks that it is
        // operational.
        if (!(entry->ifa_flags & IFF_UP) || !(entry->ifa_flags & IFF_RUNNING))
            continue;
        if (!IsWireless(entry->ifa_name))
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        *out = ntohl(address->sin_addr.s_addr);
        // Leaves the loop and not the method, because the list must still be freed.
        break;
    }
    ::freeifaddrs(list);
    return tavrelo::RESULT_OK;
}

int32_t Socket::CreateInstance(ISocket** out, int32_t family, int32_t type, int32_t protocol)
{
    if (out == nullptr)
        return tavrelo::RESULT_INVALID_POINTER;
    tavrelo::SocketApi::Startup();
    // The object is handed out before Create runs, so after a failed ::socket call *out still
    // holds one, with a handle of -1.
    SocketImpl* socket = new SocketImpl(family, type, protocol);
    *out = socket;
    return socket->Create();
}
