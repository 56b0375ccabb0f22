#pragma once

#include <cstddef>
#include <cstdint>

#include "SocketApi.h"

namespace tavrelo {

// Waits for a connection's socket on behalf of its channel.
class ISocketWaiter {
public:
    // flags are SocketApi::PollFlags. False when the deadline passed or the
    // connection is closing before the socket became ready.
    virtual bool WaitSocket(int flags, uint64_t deadlineMs) = 0;
    // The connection is being closed or stopped: give up waiting.
    virtual bool IsClosing() = 0;

protected:
    ~ISocketWaiter() = default;
};

// The byte stream of one connection: the socket itself (PlainByteChannel)
// or TLS over it (TlsByteChannel). The socket is non-blocking; a read never
// waits, a send waits for room through the waiter. One thread reads while
// another (under the connection's write lock) sends.
class ByteChannel {
public:
    // Which of the connection's read operations a read stands for; it picks
    // the log texts. READ_LOOK is the look at the next bytes that opens a
    // reader pass: it takes them as any read does (they go to the decoder
    // anyway, and a separate peek would cost a call per pass), and reports a
    // close or a failure with the peek's texts.
    enum ReadKind { READ_LOOK, READ_RECV, READ_RECV_EXACT };
    // A read that found nothing to read yet; WaitFlags() says for what to wait.
    static constexpr int WOULD_BLOCK = -2;

    using Span = SocketApi::Buffer;

    ByteChannel(SocketApi::Handle socket, ISocketWaiter* waiter) : m_socket(socket), m_waiter(waiter) {}
    virtual ~ByteChannel() = default;
    ByteChannel(const ByteChannel&) = delete;
    ByteChannel& operator=(const ByteChannel&) = delete;

    using Room = SocketApi::Room;

    // Fills the rooms in order as far as bytes have arrived (a channel may
    // fill only the first): the count, 0 when the peer closed (-1 for
    // READ_RECV_EXACT), -1 on error, or WOULD_BLOCK.
    virtual int ReceiveInto(const Room* rooms, int count, ReadKind kind) = 0;
    int Receive(uint8_t* buffer, int n, ReadKind kind)
    {
        const Room room{buffer, static_cast<size_t>(n)};
        return ReceiveInto(&room, 1, kind);
    }
    // Sends every byte of the spans in order: their total, 0 when the
    // connection was shut down, -1 on error; *sent counts the bytes that
    // went out.
    virtual long Send(const Span* spans, int count, size_t* sent) = 0;
    // Bytes received and not yet read that do not make the socket readable.
    virtual bool HasBuffered() = 0;
    // What to wait for after WOULD_BLOCK.
    virtual int WaitFlags() { return SocketApi::POLL_READABLE; }
    // A read that returned less than it asked for emptied what there was,
    // so the next read would find nothing.
    virtual bool ShortReadEmpties() = 0;

    // Exactly n bytes, waiting for them until the deadline: n, or -1 when
    // the connection closed or failed or the wait ended first. The bytes
    // that came stay in the buffer.
    int ReceiveExact(uint8_t* buffer, int n, uint64_t deadlineMs);

protected:
    const SocketApi::Handle m_socket;
    ISocketWaiter* const m_waiter;
};

}  // namespace tavrelo
