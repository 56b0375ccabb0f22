#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IPEndPoint.h"
#include "IRefCount.h"

// The system's own numbering of socket families, types and protocols,
// mapped to the socket library's values by the implementation.
enum SocketFamily { SOCKET_FAMILY_INET = 0 };

enum SocketType { SOCKET_TYPE_DATAGRAM = 0, SOCKET_TYPE_STREAM = 1 };

enum SocketProtocol { SOCKET_PROTOCOL_TCP = 0, SOCKET_PROTOCOL_UDP = 1 };

// Reference-counted IPv4 socket. Every operation answers 0 or RESULT_FAIL
// unless noted; nothing is logged and the system error number is never
// handed out. One thread uses a socket at a time.
class ISocket : public virtual tavrelo::IRefCount {
public:
    virtual int32_t Create() = 0;
    virtual int32_t Finalize() = 0;
    virtual int32_t Accept(ISocket** out) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t Shutdown() = 0;
    virtual int32_t Listen(int32_t backlog) = 0;
    // 0 only when every byte was taken by one send; no retry.
    virtual int32_t Send(const char* data, uint32_t length) = 0;
    virtual int32_t SendTo(const char* data, uint32_t length, const IPEndPoint& to) = 0;
    // One receive. *received gets the count (-1 on error, 0 when the peer
    // closed); a 0 byte follows the data when it is shorter than size.
    virtual int32_t Recv(char* buffer, int32_t size, int32_t* received) = 0;
    virtual int32_t RecvFrom(char* buffer, int32_t size, int32_t* received, IPEndPoint* from) = 0;
    virtual int32_t Bind(const IPEndPoint& local) = 0;
    virtual int32_t BindAny() = 0;
    virtual int32_t Connect(const IPEndPoint& peer) = 0;
    virtual int32_t SetBroadcast() = 0;
    // 0 when readable within the time-out, 1 otherwise (time-out or error).
    virtual int32_t WaitReadable(int32_t seconds, int32_t microseconds) = 0;
    virtual int32_t GetLocalEndPoint(IPEndPoint* out) = 0;
    virtual int32_t GetPeerEndPoint(IPEndPoint* out) = 0;
    virtual int32_t SetBlocking(bool blocking) = 0;
    virtual int32_t SetReceiveTimeout(int32_t ms) = 0;
    virtual int32_t SetSendTimeout(int32_t ms) = 0;
    virtual int32_t SetSendLowWatermark(int32_t bytes) = 0;
    virtual int32_t GetSendLowWatermark(int32_t* out) = 0;
    virtual int32_t SetSendBufferSize(int32_t bytes) = 0;
    virtual int32_t GetSendBufferSize(int32_t* out) = 0;
    // Like WaitReadable, but another thread can cut the wait short with
    // WakeWait: 0 readable, 1 time-out or error, 2 woken. A wake that comes
    // while nobody waits ends the next wait at once. A negative time-out
    // waits without limit.
    virtual int32_t WaitReadableOrWake(int32_t milliseconds) = 0;
    // The one operation another thread may call while the socket is in use.
    virtual int32_t WakeWait() = 0;
    // Empty host: the machine's own name. Dotted text resolves to itself.
    virtual int32_t ResolveHostName(const std::string& host, uint32_t* ipv4) = 0;
    // IPv4 addresses (host order) of the interfaces that are up, loopback
    // excluded; always 0.
    virtual int32_t GetLocalIpv4Addresses(std::vector<uint32_t>* out) = 0;
    // First wireless interface that is up and has an IPv4 address; 0 and
    // *out untouched when there is none.
    virtual int32_t GetLocalIpv4WifiAddress(uint32_t* out) = 0;
};

namespace Socket {
// Makes a socket object and creates its handle. *out is set even when the
// handle cannot be created (the result says so); the caller releases it.
int32_t CreateInstance(ISocket** out, int32_t family, int32_t type, int32_t protocol);
}  // namespace Socket
