#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ByteChannel.h"
#include "FrameDecoder.h"
#include "IRefCountImpl.h"
#include "KeepAliveMonitor.h"
#include "NetworkTransportImpl.h"
#include "RefHolder.h"
#include "SocketApi.h"
#include "SocketWaker.h"
#include "Thread.h"

namespace tavrelo {

class NotificationBatch;

// One TCP connection of a transport: its set-up (greeting, TLS), its
// writers, and its reader thread, which hands what arrives to the
// notification thread. The bytes go through a ByteChannel (plain or TLS),
// frames come out of a FrameDecoder, and the keep-alive has its own file.
class NetworkTransportImpl::Connection : public Thread, public IRefCountImpl, private ISocketWaiter {
public:
    enum ReaderState { MESSAGE_HEADER_READ = 0, MESSAGE_TYPE_READ = 1, MESSAGE_BODY_READ = 2, MESSAGE_COMPLETE = 3 };

    class KeepAliveThread;

    Connection(ConnectionManager* manager, NotificationThread* notify, bool framed, bool greeting);

    // Connecting side: connect, check the greeting, TLS when asked, start the reader.
    RESULT Initialize(uint32_t ipv4, uint16_t port, uint32_t timeoutMs, SSL_CTX* tlsContext);
    // Ends the connecting side's Initialize under way on another thread
    // within one poll slice: it fails instead of waiting out its time-out.
    void AbortOpen() { m_openAborted.store(true); }
    // Accepting side: register, greet, start the reader (which runs the TLS
    // handshake and reports the accepted event).
    RESULT Initialize(SocketApi::Handle socket, SSL_CTX* tlsContext, bool encrypt);

    // Frames that writers hand over while another writer sends go out
    // together in that writer's next send. hold: a small frame may be kept
    // (copied) instead of sent, and then *held says so; it leaves in front
    // of the next frame sent on the connection, by any thread, or with
    // SendHeld. Held frames go out first in every send, so they keep their
    // order.
    RESULT Write(const UUID& connectionId, const UUID& messageType, IDataStream** parts, uint32_t count,
                 uint32_t timeoutMs, bool hold = false, bool* held = nullptr);
    // Sends the frames held so far.
    RESULT SendHeld();
    RESULT WriteText(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs);
    RESULT SetKeepAlive(uint32_t intervalMs, uint32_t timeoutMs);
    bool ReadyForWrite();
    // As ITransport::WaitForSendQueue, and with maxBytes 0 and takenWithinMs
    // not 0 as ITransport::WaitUntilSent; ends early once the connection
    // closes or the transport shuts down (whose shutdown calls WakeWriters).
    RESULT WaitForSendQueue(uint32_t maxBytes, uint32_t takenWithinMs, uint32_t stallMs);
    void WakeWriters() { m_writerWaker.Wake(); }
    void PurgeIfIdle();
    static RESULT SetConnectionSocketDscp(Connection* connection, int dscp);
    void CloseSocket();

    const UUID& GetId() const { return m_id; }
    uint32_t GetPeerAddress() const { return m_peerAddress; }
    uint16_t GetPeerPort() const { return m_peerPort; }
    std::vector<uint8_t> GetPeerCertificateSha256();
    uint32_t GetKeepAliveInterval() const { return m_keepAliveInterval.load(); }
    bool IsClosed() const { return m_closed.load(); }

    // One reader pass.
    bool ThreadFunc() override;
    // Also ends the reader's wait for the socket.
    void Wake() override;
    // Waits for data until the keep-alive's next check is due (without limit
    // while no keep-alive runs) or the reader is woken: -1 error, 0 nothing
    // came, 1 data to read.
    int WaitForData();

protected:
    ~Connection() override;

private:
    // ISocketWaiter, for the channel.
    bool WaitSocket(int flags, uint64_t deadlineMs) override;
    bool IsClosing() override;

    void SetNonBlocking(SocketApi::Handle socket, bool on);
    // Reads and checks the greeting and its options (connecting side).
    RESULT ReadGreeting(uint64_t deadlineMs, bool* wantTls);
    // Replaces the plain channel by TLS once the handshake has passed.
    RESULT StartTls(bool client, SSL_CTX* tlsContext, uint64_t deadlineMs);
    bool ServerSetup();
    void CloseAndDrop();
    // Hands the messages read to the notification thread. While the
    // listeners are too far behind, reading waits for them: the peer then
    // waits in its sends, and nothing it sent is lost. The wait is not the
    // peer's silence. False when the reader is to stop or the connection
    // closed meanwhile.
    bool HandOver(NotificationBatch* batch);
    bool KeepAliveActive();
    // Waits for the socket (SocketApi::PollFlags) up to waitMs (-1: no
    // limit) or until the reader is woken: the result of PollOrWake.
    int WaitReader(int flags, int64_t waitMs);
    // Keep-alive accounting of a wait between frames that ended after
    // waitedMs, empty or with data; false when the peer expired and the
    // connection was closed.
    bool OnWait(uint64_t waitedMs, bool data);
    void LogExpired();
    // The pass's first read found the connection closed or failed: logged,
    // closed and dropped.
    bool LookFailed(int result);
    bool ReadFramed();
    // Under m_writeLock: sends the held frames and every pending frame in
    // one send, and tells their writers.
    void SendPending();
    bool ReadRaw();
    // Logs and answers true once the first frame is overdue.
    bool FirstFrameOverdue();
    // Inside a frame: 1 when more bytes can be read, 0 when the connection
    // is closing, stopping or failed, -1 when the peer expired or the first
    // frame is overdue (logged).
    int WaitInFrame();
    void HandleFrame(FrameDecoder::Frame* frame, NotificationBatch* batch);

    std::unique_ptr<ByteChannel> m_channel;  // replaced only under the write lock
    const bool m_framed;
    const bool m_greeting;
    std::unique_ptr<KeepAliveThread> m_pinger;
    // Ends the reader's waits: stop, close, a new keep-alive.
    SocketWaker m_readerWaker;
    // Ends send-queue waits: the transport shuts down. Only a stream's
    // uploads wait, so its descriptor is taken at the first wait: a session
    // under a low open-file limit does not hold one for each connection.
    SocketWaker m_writerWaker{SocketWaker::Deferred{}};
    std::atomic<uint32_t> m_keepAliveInterval{0};
    std::atomic<uint32_t> m_keepAliveTimeout{0};
    RefHolder<ConnectionManager> m_manager;
    RefHolder<NotificationThread> m_notify;
    UUID m_id;
    std::atomic<SocketApi::Handle> m_socket{SocketApi::INVALID_HANDLE};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_openAborted{false};
    std::mutex m_writeLock;
    // Frames whole (header and payload) that Write was allowed to hold;
    // under m_writeLock.
    std::string m_held;
    // A frame handed over for sending, on its writer's stack; the writer
    // waits until done.
    struct PendingFrame {
        const ByteChannel::Span* spans;
        size_t count;
        RESULT result = RESULT_FAIL;
        std::atomic<bool> done{false};
    };
    std::mutex m_pendingLock;
    std::vector<PendingFrame*> m_pending;  // under m_pendingLock
    // Under m_writeLock: the frames of the send in progress and its spans,
    // kept so that a send allocates nothing.
    std::vector<PendingFrame*> m_sending;
    std::vector<ByteChannel::Span> m_sendSpans;
    bool m_nonBlocking = true;
    uint32_t m_peerAddress = 0;
    uint16_t m_peerPort = 0;
    std::atomic<uint64_t> m_lastActivity;
    std::atomic<int> m_state{MESSAGE_HEADER_READ};

    // Used by the reading side: the set-up, then the reader thread.
    FrameDecoder m_decoder;
    KeepAliveMonitor m_keepAlive;
    uint64_t m_lastByte = 0;
    // Accepting side without TLS, from the reader's first pass: when the
    // first frame must have arrived (0: no bound, or it has).
    uint64_t m_firstFrameDeadline = 0;
    // Whether a wait for the listeners has been logged.
    bool m_pauseLogged = false;
    // Raw: the peer ended its input; the reader reads no more.
    bool m_inputEnded = false;
    // Accepting side: the reader's first pass finishes the set-up.
    bool m_setupPending = false;
    bool m_setupEncrypt = false;
    SSL_CTX* m_setupContext = nullptr;

    std::mutex m_certificateLock;
    std::vector<uint8_t> m_peerCertSha256;
};

}  // namespace tavrelo
