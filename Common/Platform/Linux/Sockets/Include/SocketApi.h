#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrelo {

class SocketWaker;

// The socket calls the transport needs, over POSIX sockets. Handles are
// plain descriptors; every call reports failure through its result and
// leaves the system error in LastError().
class SocketApi {
public:
    using Handle = int;
    static constexpr Handle INVALID_HANDLE = -1;

    enum PollFlags { POLL_READABLE = 1, POLL_WRITABLE = 2, POLL_WOKEN = 4 };

    // One piece of a gathered send.
    struct Buffer {
        const uint8_t* data;
        size_t size;
    };
    // One piece of a scattered receive.
    struct Room {
        uint8_t* data;
        size_t size;
    };

    // Once per process: a peer that vanishes mid-write must not raise
    // SIGPIPE (TLS writes go through write(), which cannot ask for
    // MSG_NOSIGNAL). Safe to call from any thread, any number of times.
    static void Startup();

    static int LastError();
    static void ClearLastError();
    static bool IsWouldBlock(int error);
    // The process or the system has no descriptor left (EMFILE, ENFILE).
    static bool IsOutOfDescriptors(int error);

    static Handle CreateTcp();
    static void Close(Handle handle);
    static void Shutdown(Handle handle);

    static bool SetNoDelay(Handle handle, bool on);
    static bool SetNonBlocking(Handle handle, bool on);
    static bool SetReuseAddress(Handle handle);
    static bool SetTypeOfService(Handle handle, int tos);
    static bool GetTypeOfService(Handle handle, int* tos);
    // How far a TCP socket's bytes have got.
    struct SendQueue {
        // Acknowledged by the peer since the connection began.
        uint64_t acknowledged = 0;
        // Written and not acknowledged yet (sent or still waiting to be sent).
        uint32_t queued = 0;
        // Of these, the ones not sent yet.
        uint32_t unsent = 0;
        // The connection's smoothed round trip.
        uint32_t roundTripUs = 0;
    };
    // Read in the order of the fields, so acknowledged + queued never
    // exceeds what was written and acknowledged + queued - unsent never what
    // was sent. Locks the socket for a moment (TCP_INFO).
    static bool ReadSendQueue(Handle handle, SendQueue* queue);
    // The written bytes not sent yet alone: one call that takes no lock.
    static bool ReadUnsent(Handle handle, uint32_t* unsent);
    // From now on both reads fail, as where the system gives no TCP
    // information, until called with false.
    static void FailSendProgressForTesting(bool fail);
    // The socket polls writable (and takes more bytes) only while fewer
    // than `bytes` written bytes wait to be sent (TCP_NOTSENT_LOWAT); 0
    // restores the system's default.
    static bool SetUnsentLowWater(Handle handle, uint32_t bytes);

    // Starts a connect; true when it completed or is in progress.
    static bool StartConnect(Handle handle, uint32_t ipv4, uint16_t port);
    // The pending error of the socket (SO_ERROR), 0 when none.
    static int PendingError(Handle handle);

    static bool Bind(Handle handle, uint32_t ipv4, uint16_t port);
    static bool Listen(Handle handle);
    static Handle Accept(Handle listener);
    // The peer's address and, when port is given, its port (host order).
    static bool GetPeerIpv4(Handle handle, uint32_t* ipv4, uint16_t* port = nullptr);
    static bool GetLocalPort(Handle handle, uint16_t* port);

    // Waits until one of the requested conditions holds. Returns -1 on
    // error, 0 on time-out, else the PollFlags that hold; a hang-up or a
    // socket error counts as readable and writable so the caller's next
    // call reports it. timeoutMs < 0 waits without limit.
    static int Poll(Handle handle, int flags, int timeoutMs);
    // As Poll, and also ends when waker is woken: the result then holds
    // POLL_WOKEN (besides what else holds), and the wake-up is taken.
    static int PollOrWake(Handle handle, int flags, SocketWaker* waker, int timeoutMs);
    // Sleeps for the time given or until waker is woken (true, and the
    // wake-up is taken); without the waker's descriptor, for the time.
    static bool SleepOrWake(SocketWaker* waker, uint32_t microseconds);

    // send/recv that never block and never raise SIGPIPE. Results as the
    // system calls: count, 0 for an orderly close (recv), -1 with
    // LastError() set.
    static long Send(Handle handle, const void* data, unsigned long length);
    // The buffers in order, in one call (at most 64 of them are looked at).
    static long SendGather(Handle handle, const Buffer* buffers, int count);
    static long Recv(Handle handle, void* buffer, unsigned long length);
    // Fills the rooms in order, in one call (at most 64 of them).
    static long RecvScatter(Handle handle, const Room* rooms, int count);
};

}  // namespace tavrelo
