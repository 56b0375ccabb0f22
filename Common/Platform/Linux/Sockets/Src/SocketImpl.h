#pragma once

#include "IRefCountImpl.h"
#include "ISocket.h"
#include "SocketWaker.h"

#include <memory>
#include <mutex>

// ISocket over a POSIX socket descriptor (IPv4 only).
class SocketImpl : public ISocket, public tavrelo::IRefCountImpl {
public:
    SocketImpl(int32_t family, int32_t type, int32_t protocol);
    // Wraps a descriptor returned by accept; family, type and protocol are
    // read from the descriptor.
    explicit SocketImpl(int handle);
    ~SocketImpl() override;

    int32_t Create() override;
    int32_t Finalize() override;
    int32_t Accept(ISocket** out) override;
    int32_t Close() override;
    int32_t Shutdown() override;
    int32_t Listen(int32_t backlog) override;
    int32_t Send(const char* data, uint32_t length) override;
    int32_t SendTo(const char* data, uint32_t length, const IPEndPoint& to) override;
    int32_t Recv(char* buffer, int32_t size, int32_t* received) override;
    int32_t RecvFrom(char* buffer, int32_t size, int32_t* received, IPEndPoint* from) override;
    int32_t Bind(const IPEndPoint& local) override;
    int32_t BindAny() override;
    int32_t Connect(const IPEndPoint& peer) override;
    int32_t SetBroadcast() override;
    int32_t WaitReadable(int32_t seconds, int32_t microseconds) override;
    int32_t WaitReadableOrWake(int32_t milliseconds) override;
    int32_t WakeWait() override;
    int32_t GetLocalEndPoint(IPEndPoint* out) override;
    int32_t GetPeerEndPoint(IPEndPoint* out) override;
    int32_t SetBlocking(bool blocking) override;
    int32_t SetReceiveTimeout(int32_t ms) override;
    int32_t SetSendTimeout(int32_t ms) override;
    int32_t SetSendLowWatermark(int32_t bytes) override;
    int32_t GetSendLowWatermark(int32_t* out) override;
    int32_t SetSendBufferSize(int32_t bytes) override;
    int32_t GetSendBufferSize(int32_t* out) override;
    int32_t ResolveHostName(const std::string& host, uint32_t* ipv4) override;
    int32_t GetLocalIpv4Addresses(std::vector<uint32_t>* out) override;
    int32_t GetLocalIpv4WifiAddress(uint32_t* out) override;

    int32_t GetFamily() const { return m_family; }
    int32_t GetType() const { return m_type; }
    int32_t GetProtocol() const { return m_protocol; }
    int GetHandle() const { return m_handle; }

    // Library values of the system's numbering and back.
    static int MapFamily(int32_t family);
    static int MapType(int32_t type);
    static int MapProtocol(int32_t protocol);
    static int32_t UnmapFamily(int family);
    static int32_t UnmapType(int type);
    static int32_t UnmapProtocol(int protocol);

private:
    int32_t SetIntOption(int name, int32_t value);
    int32_t GetIntOption(int name, int32_t* out);

    int32_t m_family;
    int32_t m_type;
    int32_t m_protocol;
    int m_handle = -1;
    // A wait without its wake-up lasts at most this long.
    static constexpr int kUnwakeableWaitMs = 100;
    std::mutex m_wakeLock;  // guards the two below
    // The wake-up of WaitReadableOrWake, made at the first wait; only the
    // waiting thread makes it.
    std::unique_ptr<tavrelo::SocketWaker> m_waker;
    // A wake that found no wake-up to send through, for the next wait.
    bool m_wakePending = false;
};
