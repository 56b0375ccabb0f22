/*
 * Moves bytes between a socket and the caller's memory with no buffer in between. Receiving makes
 * one socket call and turns its outcome into a byte count, WOULD_BLOCK, 0 or -1, leaving any wait
 * to the caller. Sending loops instead, waiting while the socket is full, until everything is out
 * or the connection fails.
 */
#include "PlainByteChannel.h"

#include <algorithm>
#include <cstdint>

#include "LogRecord.h"

namespace tavrelo {

int PlainByteChannel::ReceiveInto(const Room* rooms, int count, ReadKind kind)
{
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += rooms[i].size;
    const int n = static_cast<int>(std::min<size_t>(total, INT32_MAX));
    SocketApi::ClearLastError();
    long result = count == 1 ? SocketApi::Recv(m_socket, rooms[0].data, static_cast<unsigned long>(n))
                             : SocketApi::RecvScatter(m_socket, rooms, count);
    if (result > 0)
        return static_cast<int>(result);
    const int error = SocketApi::LastError();
    // Tested before the kinds part, so a socket with nothing to read gives WOULD_BLOCK for each of
    // them and logs nothing.
    if (result < 0 && SocketApi::IsWouldBlock(error))
        return WOULD_BLOCK;
    switch (kind) {
    case READ_LOOK:
        if (result < 0) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket recv error attempting to peek %d bytes. Error: %d", n, error);
            return -1;
        }
        if (n > 0 && error != 0)
            LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Socket connection was shutdown attempting to peek %d bytes. Error: %d",
                      n, error);
        return 0;
    case READ_RECV:
        if (result < 0) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket recv error attempting to receive %d bytes. Error: %d", n, error);
            return -1;
        }
        if (n > 0)
            LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                      "Socket error attempting to receive %d bytes. Connection was shutdown. Error: %d", n, error);
        return 0;
    // For an exact read a shutdown counts as failure: it gives -1, where the other kinds return 0.
    case READ_RECV_EXACT:
        break;
    }
    return -1;
}

long PlainByteChannel::Send(const Span* spans, int count, size_t* sent)
{
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += spans[i].size;
    *sent = 0;
    Span pieces[64];
    while (*sent < total) {
        // What is left, from the first piece not yet sent in full.
        int used = 0;
        size_t skip = *sent;
        // With spans of 10 and 100 bytes and 30 sent, the first span lowers skip to 20, so the
        // piece starts at byte 20 of the second with 80 left. Empty spans are passed over; what
        // exceeds 64 pieces goes in a later round.
        for (int i = 0; i < count && used < 64; ++i) {
            if (skip >= spans[i].size) {
                skip -= spans[i].size;
                continue;
            }
            pieces[used++] = Span{spans[i].data + skip, spans[i].size - skip};
            skip = 0;
        }
        SocketApi::ClearLastError();
        long result = SocketApi::SendGather(m_socket, pieces, used);
        if (result > 0) {
            *sent += static_cast<size_t>(result);
            continue;
        }
        const int error = SocketApi::LastError();
        // A wait that fails falls through to the error return, with *sent still telling how much
        // went out.
        if (result < 0 && SocketApi::IsWouldBlock(error) && m_waiter->WaitSocket(SocketApi::POLL_WRITABLE, UINT64_MAX))
            continue;
        if (result == 0) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                      "Socket send attempting to send %d bytes. Connection was shutdown. Error: %d",
                      static_cast<int>(total), error);
            return 0;
        }
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket send error attempting to send %d bytes. Error: %d",
                  static_cast<int>(total), error);
        return -1;
    }
    return static_cast<long>(total);
}

}  // namespace tavrelo
