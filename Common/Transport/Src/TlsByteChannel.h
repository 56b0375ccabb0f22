#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ByteChannel.h"
#include "ResultCodes.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tavrelo {

// TLS 1.2 over the socket. OpenSSL must not run two calls on one object at
// once, so every call on it is made under a lock that is never held while
// waiting: the reader and a writer take turns call by call.
class TlsByteChannel : public ByteChannel {
public:
    // Null (with the reason logged) when the TLS object cannot be made.
    static std::unique_ptr<TlsByteChannel> Create(SSL_CTX* context, SocketApi::Handle socket, ISocketWaiter* waiter);
    ~TlsByteChannel() override;

    // Runs the client or server handshake until the deadline.
    RESULT Handshake(bool client, uint64_t deadlineMs);
    // SHA-256 of the peer's certificate in DER form; empty without one.
    const std::vector<uint8_t>& PeerCertificateSha256() const { return m_peerCertSha256; }

    // A record at a time, into the first room only.
    int ReceiveInto(const Room* rooms, int count, ReadKind kind) override;
    long Send(const Span* spans, int count, size_t* sent) override;
    bool HasBuffered() override;
    // A record's worth per read, and more records may wait in the socket.
    bool ShortReadEmpties() override { return false; }
    int WaitFlags() override { return m_wantWrite ? SocketApi::POLL_WRITABLE : SocketApi::POLL_READABLE; }

private:
    TlsByteChannel(SSL* ssl, SocketApi::Handle socket, ISocketWaiter* waiter);
    // One SSL_write of n bytes, waiting for room: n, 0 or -1 as Send.
    long WriteAll(const uint8_t* data, int n, int total);

    SSL* m_ssl;
    std::mutex m_lock;
    bool m_wantWrite = false;  // what the last read waits for
    // The last read ended waiting for the socket (under m_lock): what TLS
    // still holds is part of a record, not one to decrypt.
    bool m_needSocket = false;
    std::vector<uint8_t> m_peerCertSha256;
    // A frame's header goes out in one record with the start of its payload.
    std::unique_ptr<uint8_t[]> m_record;
};

}  // namespace tavrelo
