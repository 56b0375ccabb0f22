#include "NetworkTransportConnection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "FrameDecoder.h"
#include "FunctionGuard.h"
#include "ISocket.h"
#include "LogRecord.h"
#include "NetworkDataStream.h"
#include "NetworkTransportConnectionManager.h"
#include "NetworkTransportKeepAlive.h"
#include "NetworkTransportNotificationThread.h"
#include "PlainByteChannel.h"
#include "QOSWrapper.h"
#include "SpinWait.h"
#include "TlsByteChannel.h"

namespace tavrelo {

namespace {

constexpr char kGreetingMagic[] = "TAVTRPT";
constexpr size_t kMagicSize = 7;
constexpr size_t kVersionSize = 4;
constexpr size_t kGreetingSize = 47;
constexpr size_t kTextMarkerSize = 7;
constexpr uint8_t kTextMarker[kTextMarkerSize] = {'T', 'V', 'L', 'M', 'S', 'G', ':'};
constexpr uint32_t kDefaultConnectTimeoutMs = 5000;
// Frames of up to this many parts are sent without allocating.
constexpr uint32_t kFewParts = 7;
// A frame whose payload is larger is never held back: it would be copied.
constexpr uint64_t kHoldFrameBytes = 16 * 1024;
// Held bytes beyond this go out with the frame that would pass it.
constexpr size_t kHeldBytes = 64 * 1024;
// How long a writer waits for the writer that is sending to take its frame
// along before it queues for the lock: about one send of a small frame.
constexpr std::chrono::microseconds kCombineSpin{50};
// An accepted connection must finish its TLS handshake, or without TLS
// send its first frame, within this time.
constexpr uint32_t kAcceptSetupTimeoutMs = 5000;
constexpr int kOptionsWaitMs = 100;
// The slice of waits that look at a condition no wake-up reports.
constexpr int kReaderWaitMs = 100;
// A send-queue wait for bytes to be sent sleeps in the system; the socket
// and the writer waker end it, this slice only bounds it.
constexpr int kQueueSliceMs = 1000;
// The largest unsent mark it sets (the system takes an int).
constexpr uint64_t kQueueLargestMark = 0x7FFFFFFF;
// Where the socket polls writable before the bytes are out, it looks again
// after this pause, doubled up to the longest.
constexpr std::chrono::microseconds kQueueFirstPause{20};
constexpr std::chrono::microseconds kQueueLongestPause{10000};
// A wait for the acknowledgement of bytes all sent looks every half round
// trip; while nothing moves, after half the time it has waited so far, up
// to this: a peer gone quiet costs a few wake-ups a second, and a close
// still ends the wait soon where the writers' waker has no descriptor.
constexpr uint64_t kQueueLongestLookUs = 250000;
constexpr uint64_t kIdlePurgeMs = 300000;
// Reads per pass while frames keep arriving; the pass then ends at a frame
// boundary, so that a stop request is seen.
constexpr int kReadsPerPass = 64;
// Received bytes after which the frames read so far go to the notification
// thread without waiting for the reads to pause.
constexpr size_t kBatchBytes = 64 * 1024;

uint64_t DeadlineAfter(uint64_t ms)
{
    return TransportClock::NowMs() + ms;
}

// The unread bytes of a stream as a span: in place for the system's own
// stream, else copied into copies (reserved for room, so that earlier
// copies stay where they are).
ByteChannel::Span UnreadSpan(IDataStream* stream, std::vector<std::string>* copies, size_t room)
{
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    auto* own = dynamic_cast<NetworkDataStream*>(stream);
    if (own != nullptr) {
        if (!own->PeekUnread(&data, &length))
            return ByteChannel::Span{nullptr, 0};
        return ByteChannel::Span{data, length};
    }
    if (copies->capacity() < room)
        copies->reserve(room);
    copies->emplace_back();
    if (stream->ReadRemaining(copies->back(), length) != RESULT_OK)
        return ByteChannel::Span{nullptr, 0};
    return ByteChannel::Span{reinterpret_cast<const uint8_t*>(copies->back().data()), length};
}

void PutUint32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutUuid(uint8_t* out, const UUID& id)
{
    PutUint32(out, id.data1);
    out[4] = static_cast<uint8_t>(id.data2);
    out[5] = static_cast<uint8_t>(id.data2 >> 8);
    out[6] = static_cast<uint8_t>(id.data3);
    out[7] = static_cast<uint8_t>(id.data3 >> 8);
    std::memcpy(out + 8, id.data4, 8);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

NetworkTransportImpl::Connection::Connection(ConnectionManager* manager, NotificationThread* notify, bool framed,
                                             bool greeting)
    : m_framed(framed), m_greeting(greeting), m_pinger(new KeepAliveThread()), m_lastActivity(TransportClock::NowMs())
{
    m_manager = manager;
    m_notify = notify;
}

NetworkTransportImpl::Connection::~Connection()
{
    LOG_WRITE(LOG_LEVEL_SPEW, 3, "Connection Destructor BEGIN");
    LOG_WRITE(LOG_LEVEL_SPEW, 3, "Connection Destructor ThreadQuit BEGIN");
    // Wake a reader that waits inside a frame before asking it to stop.
    SocketApi::Handle socket = m_socket.load();
    if (socket != SocketApi::INVALID_HANDLE && !m_closed.load())
        SocketApi::Shutdown(socket);
    SetStopTimeout(1000);
    Stop();
    LOG_WRITE(LOG_LEVEL_SPEW, 3, "Connection Destructor ThreadQuit END");
    CloseSocket();
    m_pinger->Stop();
    LOG_WRITE(LOG_LEVEL_SPEW, 3, "Connection Destructor END");
    m_channel.reset();
    // The descriptor is released only here, once no thread can use it, so
    // that a write can never reach a descriptor the system handed out anew.
    socket = m_socket.exchange(SocketApi::INVALID_HANDLE);
    SocketApi::Close(socket);
}

// ---------------------------------------------------------------------------
// Set-up

RESULT NetworkTransportImpl::Connection::Initialize(uint32_t ipv4, uint16_t port, uint32_t timeoutMs,
                                                    SSL_CTX* tlsContext)
{
    FUNCTION_GUARD_BEGIN
    const uint64_t start = TransportClock::NowMs();
    if (ipv4 == 0) {
        ISocket* resolver = nullptr;
        Socket::CreateInstance(&resolver, SOCKET_FAMILY_INET, SOCKET_TYPE_DATAGRAM, SOCKET_PROTOCOL_UDP);
        RESULT resolved = resolver != nullptr ? resolver->ResolveHostName("", &ipv4) : RESULT_FAIL;
        if (resolver != nullptr)
            resolver->Release();
        if (resolved != RESULT_OK)
            return LOG_RETURN(RESULT_FAIL, "Unable to get local host");
    }

    SocketApi::Startup();
    SocketApi::ClearLastError();
    SocketApi::Handle socket = SocketApi::CreateTcp();
    if (socket == SocketApi::INVALID_HANDLE) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to create socket. Error: %d", SocketApi::LastError());
        return RESULT_FAIL;
    }
    if (!SocketApi::SetNoDelay(socket, true)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to set socket option while initializing. Error: %d",
                  SocketApi::LastError());
        SocketApi::Close(socket);
        return RESULT_FAIL;
    }
    const uint64_t deadline = start + (timeoutMs != 0 ? timeoutMs : kDefaultConnectTimeoutMs);

    // The socket stays non-blocking for its whole life; every wait is a poll.
    SetNonBlocking(socket, true);
    if (!SocketApi::StartConnect(socket, ipv4, port)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to connect. Error: %d", SocketApi::LastError());
        SocketApi::Close(socket);
        return RESULT_FAIL;
    }

    // Connected and the greeting arriving.
    SocketApi::ClearLastError();
    int error = 0;
    bool ready = false;
    for (;;) {
        uint64_t now = TransportClock::NowMs();
        if (now >= deadline || m_openAborted.load())
            break;
        int polled = SocketApi::Poll(socket, SocketApi::POLL_READABLE,
                                     static_cast<int>(std::min<uint64_t>(deadline - now, kReaderWaitMs)));
        if (polled < 0) {
            error = SocketApi::LastError();
            break;
        }
        if (polled > 0) {
            error = SocketApi::PendingError(socket);
            ready = error == 0;
            break;
        }
    }
    if (ready && !SocketApi::GetPeerIpv4(socket, &m_peerAddress, &m_peerPort)) {
        error = SocketApi::LastError();
        ready = false;
    }
    if (!ready) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to connect to remote server (non-blocking socket). Error: %d", error);
        SocketApi::Close(socket);
        return RESULT_FAIL;
    }
    m_socket.store(socket);
    m_channel.reset(new PlainByteChannel(socket, this));

    bool wantTls = false;
    RESULT result = ReadGreeting(deadline, &wantTls);
    if (result == RESULT_OK && wantTls) {
        // The server encrypts: never fall back to plain text.
        result = tlsContext != nullptr
                     ? StartTls(true, tlsContext, deadline)
                     : LOG_RETURN(RESULT_FAIL, "Server asked for TLS but no TLS context is available");
    }
    if (result != RESULT_OK) {
        m_channel.reset();
        m_socket.store(SocketApi::INVALID_HANDLE);
        SocketApi::Close(socket);
        return result;
    }

    LOG_WRITE(LOG_LEVEL_SPEW, 1, "Connection completed - Connection ID: %s", m_id.ToString().c_str());
    ThreadStart(-1);
    if (!IsRunning()) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Transport client connection object failed to start thread");
        return RESULT_FAIL;
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::Connection::ReadGreeting(uint64_t deadlineMs, bool* wantTls)
{
    // Bytes that never arrive keep a pattern that cannot pass the check.
    char greeting[kGreetingSize + 1];
    std::memcpy(greeting, "INVALID", 7);
    std::memset(greeting + 7, '-', kGreetingSize - 8);
    greeting[kGreetingSize - 1] = 0;
    greeting[kGreetingSize] = 0;
    m_channel->ReceiveExact(reinterpret_cast<uint8_t*>(greeting), static_cast<int>(kGreetingSize), deadlineMs);
    if (m_openAborted.load())
        return LOG_RETURN(RESULT_FAIL, "Opening the connection was ended before the server greeted.");

    int scanCount = 0;
    char version[kVersionSize + 1] = {};
    if (std::memcmp(greeting, kGreetingMagic, kMagicSize) == 0) {
        size_t length = 0;
        while (length < kVersionSize && greeting[kMagicSize + length] != ' ' && greeting[kMagicSize + length] != 0) {
            version[length] = greeting[kMagicSize + length];
            ++length;
        }
        if (length > 0)
            scanCount = 1;
    }
    if (scanCount != 1 || std::strcmp(version, TRANSPORT_PROTOCOL_VERSION) != 0) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                  "The server protocol version (%s) does not match client protocol version (%s). scancount: %d",
                  version, TRANSPORT_PROTOCOL_VERSION, scanCount);
        return RESULT_VERSION_MISMATCH;
    }
    m_id.FromString(std::string(greeting + kMagicSize + kVersionSize, 36));

    // Options: only servers that send them can ask for TLS; a server that
    // sends the bare greeting gets a plain connection after a short wait.
    *wantTls = false;
    SocketApi::Handle socket = m_socket.load();
    if (SocketApi::Poll(socket, SocketApi::POLL_READABLE, kOptionsWaitMs) > 0) {
        uint8_t present = 0;
        uint64_t optionsDeadline = std::max(deadlineMs, DeadlineAfter(kOptionsWaitMs));
        if (m_channel->ReceiveExact(&present, 1, optionsDeadline) == 1 && present != 0) {
            uint8_t options = 0;
            if (m_channel->ReceiveExact(&options, 1, optionsDeadline) == 1)
                *wantTls = (options & 0x01) != 0;
        }
    }
    return RESULT_OK;
}

RESULT NetworkTransportImpl::Connection::StartTls(bool client, SSL_CTX* tlsContext, uint64_t deadlineMs)
{
    std::unique_ptr<TlsByteChannel> tls = TlsByteChannel::Create(tlsContext, m_socket.load(), this);
    if (!tls)
        return RESULT_FAIL;
    RESULT handshake = tls->Handshake(client, deadlineMs);
    if (handshake != RESULT_OK)
        return handshake;
    {
        std::lock_guard<std::mutex> lock(m_certificateLock);
        m_peerCertSha256 = tls->PeerCertificateSha256();
    }
    std::lock_guard<std::mutex> lock(m_writeLock);
    m_channel = std::move(tls);
    return RESULT_OK;
}

RESULT NetworkTransportImpl::Connection::Initialize(SocketApi::Handle socket, SSL_CTX* tlsContext, bool encrypt)
{
    FUNCTION_GUARD_BEGIN
    m_id.Generate();
    SetNonBlocking(socket, true);
    SocketApi::GetPeerIpv4(socket, &m_peerAddress, &m_peerPort);
    m_channel.reset(new PlainByteChannel(socket, this));
    m_socket.store(socket);
    if (m_manager->AddConnection(this) != RESULT_OK) {
        m_socket.store(SocketApi::INVALID_HANDLE);
        SocketApi::Close(socket);
        return LOG_RETURN(RESULT_FAIL, "Unable to add connection to connection manager.");
    }

    if (m_greeting) {
        uint8_t greeting[kGreetingSize + 2];
        std::memcpy(greeting, kGreetingMagic, kMagicSize);
        std::memcpy(greeting + kMagicSize, TRANSPORT_PROTOCOL_VERSION, kVersionSize);
        std::memcpy(greeting + kMagicSize + kVersionSize, m_id.ToString().data(), 36);
        greeting[kGreetingSize] = 0x01;
        greeting[kGreetingSize + 1] = encrypt ? 0x01 : 0x00;
        std::lock_guard<std::mutex> lock(m_writeLock);
        const ByteChannel::Span span{greeting, sizeof(greeting)};
        size_t sent = 0;
        SocketApi::ClearLastError();
        if (m_channel->Send(&span, 1, &sent) <= 0) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket handshake write failure. Error: %d", SocketApi::LastError());
            CloseAndDrop();
            return RESULT_FAIL;
        }
    }

    // The greeting promised TLS: without a TLS object there is no
    // connection, never a plain one.
    if (encrypt && tlsContext == nullptr) {
        CloseAndDrop();
        return LOG_RETURN(RESULT_FAIL, "No TLS context for an encrypted connection");
    }
    // The handshake runs on the reader thread, so a slow or silent client
    // never holds up the listener.
    m_setupPending = true;
    m_setupEncrypt = encrypt;
    m_setupContext = tlsContext;
    ThreadStart(0);
    if (!IsRunning()) {
        CloseAndDrop();
        return LOG_RETURN(RESULT_FAIL, "Transport server connection object failed to start thread");
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

bool NetworkTransportImpl::Connection::ServerSetup()
{
    m_setupPending = false;
    if (m_setupEncrypt && StartTls(false, m_setupContext, DeadlineAfter(kAcceptSetupTimeoutMs)) != RESULT_OK) {
        CloseAndDrop();
        return false;
    }
    // A framed peer that never sends a frame would hold the reader for
    // ever: its first frame gets the time a TLS peer gets for its handshake,
    // from the same moment. Counted from the accept, a reader that a loaded
    // machine starts late would drop a frame sent at once and waiting unread.
    // Set before the accepted event, which thus says that the time runs.
    if (m_framed && !m_setupEncrypt)
        m_firstFrameDeadline = DeadlineAfter(kAcceptSetupTimeoutMs);
    m_notify->OnEvent(m_id, TRANSPORT_EVENT_ACCEPTED);
    return true;
}

// ---------------------------------------------------------------------------
// Writers

RESULT NetworkTransportImpl::Connection::Write(const UUID& /*connectionId*/, const UUID& messageType,
                                               IDataStream** parts, uint32_t count, uint32_t timeoutMs, bool hold,
                                               bool* held)
{
    FUNCTION_GUARD_BEGIN
    if (held != nullptr)
        *held = false;
    // The header and the parts leave from where they lie (a frame of a few
    // parts needs no memory of its own).
    uint8_t header[kFrameHeaderSize];
    ByteChannel::Span few[kFewParts + 1];
    std::vector<ByteChannel::Span> many;
    if (count > kFewParts)
        many.resize(count + 1);
    ByteChannel::Span* spans = count > kFewParts ? many.data() : few;
    std::vector<std::string> copies;
    spans[0] = ByteChannel::Span{header, kFrameHeaderSize};
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        spans[1 + i] = parts[i] != nullptr ? UnreadSpan(parts[i], &copies, count) : ByteChannel::Span{nullptr, 0};
        total += spans[1 + i].size;
    }
    if (total > MAX_MESSAGE_SIZE)
        return LOG_RETURN(RESULT_FAIL, "Message exceeded max message size.");
    std::memcpy(header, kFrameMarker, sizeof(kFrameMarker));
    PutUint32(header + 7, static_cast<uint32_t>(total));
    PutUuid(header + 11, messageType);

    PendingFrame frame{spans, count + 1};
    // The frame lives on this stack: whatever way this call ends, no sender
    // may find it afterwards.
    struct Withdraw {
        Connection& connection;
        PendingFrame& frame;
        ~Withdraw()
        {
            if (frame.done.load(std::memory_order_acquire))
                return;
            std::lock_guard<std::mutex> pendingLock(connection.m_pendingLock);
            auto& pending = connection.m_pending;
            pending.erase(std::remove(pending.begin(), pending.end(), &frame), pending.end());
        }
    } withdraw{*this, frame};
    const bool mayHold = hold && timeoutMs == 0 && total <= kHoldFrameBytes;
    std::unique_lock<std::mutex> lock(m_writeLock, std::defer_lock);
    if (timeoutMs == 0 && !mayHold) {
        // Frames written while another writer sends leave together in its
        // next send: one system call for all, and no queue for the lock.
        {
            std::lock_guard<std::mutex> pendingLock(m_pendingLock);
            m_pending.push_back(&frame);
        }
        SpinWait::Until([&] { return frame.done.load(std::memory_order_acquire) || lock.try_lock(); }, kCombineSpin);
        if (!lock.owns_lock() && !frame.done.load(std::memory_order_acquire))
            lock.lock();
        if (!frame.done.load(std::memory_order_acquire))
            SendPending();
        return frame.result;
    }

    lock.lock();
    // A writer that waited for the lock while the transport was finalised
    // fails like a call the manager dropped, without touching the socket.
    if (m_manager->IsShuttingDown())
        return RESULT_FAIL;
    if (mayHold && m_held.size() + total <= kHeldBytes && !m_closed.load()) {
        for (uint32_t i = 0; i < count + 1; ++i)
            if (spans[i].size != 0)
                m_held.append(reinterpret_cast<const char*>(spans[i].data), spans[i].size);
        if (held != nullptr)
            *held = true;
        return RESULT_OK;
    }
    SocketApi::Handle socket = m_socket.load();
    if (timeoutMs != 0) {
        if (m_closed.load() || socket == SocketApi::INVALID_HANDLE)
            return RESULT_NOT_WRITABLE;
        SocketApi::ClearLastError();
        int polled = SocketApi::Poll(socket, SocketApi::POLL_WRITABLE, static_cast<int>(timeoutMs));
        if (polled < 0) {
            LOG_WRITE(LOG_LEVEL_INFORMATION, 0,
                      "The socket is not available for writing. Returning error. Socket error: %d. Connection ID: %s",
                      SocketApi::LastError(), m_id.ToString().c_str());
            return RESULT_NOT_WRITABLE;
        }
        if (polled == 0)
            return RESULT_NOT_WRITABLE;
    }
    {
        std::lock_guard<std::mutex> pendingLock(m_pendingLock);
        m_pending.push_back(&frame);
    }
    SendPending();
    return frame.result;
    FUNCTION_GUARD_END
}

namespace {

// Where the bytes written on a socket have got, as positions in its stream.
uint64_t Written(const SocketApi::SendQueue& queue)
{
    return queue.acknowledged + queue.queued;
}

uint64_t Sent(const SocketApi::SendQueue& queue)
{
    return queue.acknowledged + queue.queued - std::min(queue.unsent, queue.queued);
}

}  // namespace

RESULT NetworkTransportImpl::Connection::WaitForSendQueue(uint32_t maxBytes, uint32_t takenWithinMs, uint32_t stallMs)
{
    FUNCTION_GUARD_BEGIN
    // The caller holds a reference, so the handle stays this socket's
    // (it is closed only by the destructor).
    const SocketApi::Handle socket = m_socket.load();
    if (socket == SocketApi::INVALID_HANDLE)
        return RESULT_CONNECTION_NOT_FOUND;
    // Before each chunk of an upload: room for maxBytes is there once no
    // more wait to be sent, which one call that takes no lock tells. The
    // whole reading below locks the socket; only a wait needs it.
    uint32_t unsent = 0;
    if (maxBytes != 0 && SocketApi::ReadUnsent(socket, &unsent) && unsent <= maxBytes)
        return RESULT_OK;
    SocketApi::SendQueue queue;
    if (!SocketApi::ReadSendQueue(socket, &queue))
        return LOG_RETURN(RESULT_NOT_AVAILABLE,
                          "The send queue cannot be read, nothing to wait for - Connection ID - %s socket error = %d",
                          m_id.ToString().c_str(), SocketApi::LastError());
    // Only what was written before this call counts: other writers may go
    // on adding to the queue (a live share on the same connection). With
    // room for maxBytes, the bytes before them need only have been sent:
    // how many are in flight is the congestion window's to say. With none,
    // the peer must have taken them all, or, where a round trip is short
    // enough, they must all be in flight: the peer takes them within it.
    const bool untilTaken = maxBytes == 0;
    const uint64_t target = Written(queue) - std::min<uint64_t>(Written(queue), maxBytes);
    const auto sent = [&] { return Sent(queue) >= target; };
    const auto takenSoon = [&] {
        return takenWithinMs != 0 && queue.roundTripUs != 0 &&
               queue.roundTripUs <= static_cast<uint64_t>(takenWithinMs) * 1000 && sent();
    };
    const auto reached = [&] { return untilTaken ? queue.acknowledged >= target || takenSoon() : sent(); };
    if (reached())
        return RESULT_OK;
    // The socket polls writable once fewer bytes wait to be sent than the
    // mark. Set one above the bytes written after the target, the wait
    // sleeps in the system until the target's bytes are all sent. Other
    // writers meet the mark too while it is set, so it goes once they are.
    struct UnsentMark {
        SocketApi::Handle socket;
        uint64_t bytes = 0;  // 0: the system's default
        void Set(uint64_t wanted)
        {
            if (wanted != bytes)
                SocketApi::SetUnsentLowWater(socket, static_cast<uint32_t>(wanted));
            bytes = wanted;
        }
        ~UnsentMark() { Set(0); }
    } mark{socket};
    // Shutdown and close wake the waits below; without a descriptor they
    // still end within a slice, or with the socket.
    if (m_writerWaker.Renew() && m_manager->IsShuttingDown())
        return RESULT_FAIL;
    uint64_t lastMove = TransportClock::NowMs();
    uint64_t seen = queue.acknowledged;
    std::chrono::microseconds pause = kQueueFirstPause;
    bool pollAgain = true;
    for (;;) {
        if (!sent()) {
            mark.Set(std::min<uint64_t>(Written(queue) - target + 1, kQueueLargestMark));
            if (pollAgain) {
                const int polled =
                    SocketApi::PollOrWake(socket, SocketApi::POLL_WRITABLE, &m_writerWaker, kQueueSliceMs);
                // Writable although the bytes are not all out: the counts
                // moved between their reads; look again after a pause, not
                // at once.
                pollAgain = (polled & SocketApi::POLL_WRITABLE) == 0;
            } else {
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, kQueueLongestPause);
                pollAgain = true;
            }
        } else {
            // All sent; no event reports the peer's acknowledgement, which
            // comes about a round trip after the last byte left.
            mark.Set(0);
            const uint64_t halfTripUs = std::max<uint64_t>(queue.roundTripUs / 2, kQueueFirstPause.count());
            const uint64_t quietUs = (TransportClock::NowMs() - lastMove) * 1000;
            const uint64_t lookUs = std::min(std::max(halfTripUs, quietUs / 2), kQueueLongestLookUs);
            SocketApi::SleepOrWake(&m_writerWaker, static_cast<uint32_t>(lookUs));
        }
        if (m_manager->IsShuttingDown())
            return RESULT_FAIL;
        if (m_closed.load())
            return RESULT_CONNECTION_NOT_FOUND;
        if (!SocketApi::ReadSendQueue(socket, &queue))
            return LOG_RETURN(RESULT_NOT_AVAILABLE,
                              "The send queue cannot be read, nothing to wait for - Connection ID - %s "
                              "socket error = %d",
                              m_id.ToString().c_str(), SocketApi::LastError());
        if (reached())
            return RESULT_OK;
        const uint64_t now = TransportClock::NowMs();
        if (queue.acknowledged != seen) {
            seen = queue.acknowledged;
            lastMove = now;
        } else if (now - lastMove >= stallMs) {
            return LOG_RETURN(RESULT_TIMEOUT,
                              "The peer took nothing for %u ms, %llu bytes still to go - Connection ID - %s", stallMs,
                              static_cast<unsigned long long>(target - std::min(target, queue.acknowledged)),
                              m_id.ToString().c_str());
        }
    }
    FUNCTION_GUARD_END
}

void NetworkTransportImpl::Connection::SendPending()
{
    m_sending.clear();
    {
        std::lock_guard<std::mutex> pendingLock(m_pendingLock);
        m_sending.swap(m_pending);
    }
    m_sendSpans.clear();
    m_sendSpans.push_back(ByteChannel::Span{reinterpret_cast<const uint8_t*>(m_held.data()), m_held.size()});
    for (PendingFrame* frame : m_sending)
        m_sendSpans.insert(m_sendSpans.end(), frame->spans, frame->spans + frame->count);

    RESULT result = RESULT_OK;
    size_t sent = 0;
    int error = 0;
    SocketApi::Handle socket = m_socket.load();
    if (m_manager->IsShuttingDown()) {
        result = RESULT_FAIL;
    } else if (m_closed.load() || socket == SocketApi::INVALID_HANDLE ||
               m_channel->Send(m_sendSpans.data(), static_cast<int>(m_sendSpans.size()), &sent) <= 0) {
        error = m_closed.load() ? 0 : SocketApi::LastError();
        result = RESULT_WRITE_FAILED;
    }
    // Held frames are never sent twice; a frame that went out whole before
    // the send failed was written. A writer may go as soon as its frame is
    // done: nothing of it is touched after.
    size_t start = m_held.size();
    m_held.clear();
    bool stopped = false;
    for (PendingFrame* frame : m_sending) {
        size_t end = start;
        for (size_t i = 0; i < frame->count; ++i)
            end += frame->spans[i].size;
        const bool whole = result == RESULT_OK || (result == RESULT_WRITE_FAILED && sent >= end);
        if (!whole && !stopped && result == RESULT_WRITE_FAILED && sent < start + kFrameHeaderSize)
            LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                      "Socket write failure while sending header - Connection ID - %s socket error = %d",
                      m_id.ToString().c_str(), error);
        stopped = stopped || !whole;
        frame->result = whole ? RESULT_OK : result;
        frame->done.store(true, std::memory_order_release);
        start = end;
    }
    m_sending.clear();
    if (result == RESULT_WRITE_FAILED)
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket write failure - Connection ID - %s socket error = %d",
                  m_id.ToString().c_str(), error);
}

RESULT NetworkTransportImpl::Connection::SendHeld()
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_writeLock);
    if (m_held.empty())
        return RESULT_OK;
    SendPending();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::Connection::WriteText(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_writeLock);
    std::vector<std::string> copies;
    ByteChannel::Span spans[2] = {{kTextMarker, m_greeting ? kTextMarkerSize : 0}, {nullptr, 0}};
    if (text != nullptr)
        spans[1] = UnreadSpan(text, &copies, 1);
    if (spans[1].size > MAX_MESSAGE_SIZE)
        return LOG_RETURN(RESULT_FAIL, "Message exceeded max message size.");

    SocketApi::Handle socket = m_socket.load();
    if (timeoutMs != 0) {
        bool writable = !m_closed.load() && socket != SocketApi::INVALID_HANDLE &&
                        SocketApi::Poll(socket, SocketApi::POLL_WRITABLE, static_cast<int>(timeoutMs)) > 0;
        if (!writable) {
            LOG_WRITE(LOG_LEVEL_SPEW, 1, "The socket is not available for writing. Returning error. Connection ID: %s",
                      m_id.ToString().c_str());
            return RESULT_NOT_WRITABLE;
        }
    }
    if (spans[0].size + spans[1].size == 0)
        return LOG_RETURN(RESULT_OK, "");
    size_t sent = 0;
    SocketApi::ClearLastError();
    if (m_closed.load() || socket == SocketApi::INVALID_HANDLE || m_channel->Send(spans, 2, &sent) <= 0)
        return LOG_RETURN(RESULT_WRITE_FAILED, "Socket write failure - Connection ID - %s",
                          connectionId.ToString().c_str());
    return LOG_RETURN(RESULT_OK, "");
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::Connection::SetKeepAlive(uint32_t intervalMs, uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    m_keepAliveInterval.store(intervalMs);
    m_keepAliveTimeout.store(timeoutMs);
    // Their waits were measured for the values before.
    m_readerWaker.Wake();
    m_pinger->IntervalChanged();
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    RefHolder<IDataStream> holder;
    holder.Attach(stream);
    stream->WriteUint32(intervalMs);
    stream->WriteUint32(timeoutMs);
    IDataStream* parts[1] = {stream};
    if (Write(m_id, KEEPALIVE_SETUP_MESSAGE_TYPE, parts, 1, 0) != RESULT_OK)
        return LOG_RETURN(RESULT_FAIL, "Unable to set keepalive on conenction.");
    return RESULT_OK;
    FUNCTION_GUARD_END
}

bool NetworkTransportImpl::Connection::ReadyForWrite()
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_writeLock);
    SocketApi::Handle socket = m_socket.load();
    if (m_closed.load() || socket == SocketApi::INVALID_HANDLE)
        return false;
    return SocketApi::Poll(socket, SocketApi::POLL_WRITABLE, 0) > 0;
    FUNCTION_GUARD_END
}

std::vector<uint8_t> NetworkTransportImpl::Connection::GetPeerCertificateSha256()
{
    std::lock_guard<std::mutex> lock(m_certificateLock);
    return m_peerCertSha256;
}

void NetworkTransportImpl::Connection::PurgeIfIdle()
{
    if (m_keepAliveTimeout.load() != 0 && m_pinger->IsRunning())
        return;
    uint64_t idle = TransportClock::NowMs() - m_lastActivity.load();
    if (idle <= kIdlePurgeMs)
        return;
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Safety timout reached. Connection thread removed. State = %d", m_state.load());
    // Closing wakes the reader, which then sleeps until the destructor stops
    // it; stopping it here could wait on a listener that waits on us.
    CloseSocket();
    m_manager->DeleteConnection(m_id);
}

RESULT NetworkTransportImpl::Connection::SetConnectionSocketDscp(Connection* connection, int dscp)
{
    FUNCTION_GUARD_BEGIN
    if (connection == nullptr)
        return RESULT_INVALID_POINTER;
    int socket = connection->m_socket.load();
    return QOSWrapper::SetDSCP(&socket, dscp);
    FUNCTION_GUARD_END
}

void NetworkTransportImpl::Connection::CloseSocket()
{
    SocketApi::Handle socket = m_socket.load();
    if (socket == SocketApi::INVALID_HANDLE || m_closed.exchange(true))
        return;
    // Shut down first: it ends any wait of a writer that holds the write
    // lock, which the pinger may be waiting for.
    SocketApi::Shutdown(socket);
    m_readerWaker.Wake();
    m_notify->WakeRoomWaiters();
    m_writerWaker.Wake();
    m_pinger->Stop();
    m_notify->OnEvent(m_id, TRANSPORT_EVENT_CLOSED);
}

void NetworkTransportImpl::Connection::CloseAndDrop()
{
    CloseSocket();
    m_manager->DeleteConnection(m_id);
}

// ---------------------------------------------------------------------------
// Waiting for the socket

void NetworkTransportImpl::Connection::SetNonBlocking(SocketApi::Handle socket, bool on)
{
    SocketApi::SetNonBlocking(socket, on);
    m_nonBlocking = on;
}

bool NetworkTransportImpl::Connection::IsClosing()
{
    return m_closed.load() || m_openAborted.load() || m_manager->IsShuttingDown();
}

bool NetworkTransportImpl::Connection::WaitSocket(int flags, uint64_t deadlineMs)
{
    SocketApi::Handle socket = m_socket.load();
    for (;;) {
        if (IsClosing() || socket == SocketApi::INVALID_HANDLE)
            return false;
        uint64_t now = TransportClock::NowMs();
        if (now >= deadlineMs)
            return false;
        int slice = static_cast<int>(std::min<uint64_t>(deadlineMs - now, kReaderWaitMs));
        int polled = SocketApi::Poll(socket, flags, slice);
        if (polled != 0)
            return polled > 0;
    }
}

// ---------------------------------------------------------------------------
// Reader

void NetworkTransportImpl::Connection::Wake()
{
    Thread::Wake();
    m_readerWaker.Wake();
    m_notify->WakeRoomWaiters();
}

int NetworkTransportImpl::Connection::WaitReader(int flags, int64_t waitMs)
{
    // The first frame's deadline is on the transport clock, which may be
    // moved forward; the wait for it lasts a few seconds, so it looks again
    // every slice. Without a wake-up only slices can see a stop.
    if ((m_firstFrameDeadline != 0 || !m_readerWaker.IsValid()) && (waitMs < 0 || waitMs > kReaderWaitMs))
        waitMs = kReaderWaitMs;
    const int timeoutMs = waitMs < 0 ? -1 : static_cast<int>(std::min<int64_t>(waitMs, INT32_MAX));
    return SocketApi::PollOrWake(m_socket.load(), flags, &m_readerWaker, timeoutMs);
}

int NetworkTransportImpl::Connection::WaitForData()
{
    // Records that TLS has already decrypted do not make the socket readable.
    if (m_channel->HasBuffered())
        return 1;
    const int64_t waitMs =
        KeepAliveActive() ? static_cast<int64_t>(m_keepAlive.SilenceLeftMs(m_keepAliveTimeout.load())) : -1;
    SocketApi::ClearLastError();
    int polled = WaitReader(SocketApi::POLL_READABLE, waitMs);
    if (polled < 0)
        return -1;
    return (polled & SocketApi::POLL_READABLE) != 0 ? 1 : 0;
}

bool NetworkTransportImpl::Connection::KeepAliveActive()
{
    return m_keepAliveTimeout.load() != 0 && m_pinger->IsRunning();
}

void NetworkTransportImpl::Connection::LogExpired()
{
    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Keep Alive on connection expired - Connection ID %s. Error: %d. Keepalive: %d",
              m_id.ToString().c_str(), SocketApi::LastError(), static_cast<int>(m_keepAliveTimeout.load()));
}

bool NetworkTransportImpl::Connection::OnWait(uint64_t waitedMs, bool data)
{
    if (!KeepAliveActive())
        return true;
    const uint32_t timeout = m_keepAliveTimeout.load();
    const KeepAliveMonitor::Verdict verdict =
        data ? m_keepAlive.AddWaitBeforeData(waitedMs, timeout) : m_keepAlive.AddSilence(waitedMs, timeout);
    switch (verdict) {
    case KeepAliveMonitor::EXPIRED:
        LogExpired();
        CloseAndDrop();
        return false;
    case KeepAliveMonitor::LONG_SILENCE:
        LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                  "Keep Alive on connection REACHED 15 SEC TIMEOUT, would have disconnected. Connection ID %s. New "
                  "keepalive: %d",
                  m_id.ToString().c_str(), static_cast<int>(timeout));
        return true;
    case KeepAliveMonitor::ALIVE:
        break;
    }
    return true;
}

bool NetworkTransportImpl::Connection::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    if (m_setupPending && !ServerSetup())
        return false;
    if (m_closed.load())
        return false;
    if (FirstFrameOverdue()) {
        CloseAndDrop();
        return false;
    }

    if (m_inputEnded) {
        // Nothing more comes in; the queued close (or a stop) wakes this.
        SocketApi::SleepOrWake(&m_readerWaker, kReaderWaitMs * 1000u);
        return true;
    }

    const uint64_t before = TransportClock::NowMs();
    int waited = WaitForData();
    if (waited < 0) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket error, closing socket. Error: %d", SocketApi::LastError());
        CloseAndDrop();
        return false;
    }
    if (!OnWait(TransportClock::NowMs() - before, waited > 0))
        return false;
    if (waited == 0)
        return true;
    return m_framed ? ReadFramed() : ReadRaw();
    FUNCTION_GUARD_END
}

bool NetworkTransportImpl::Connection::LookFailed(int result)
{
    if (result > 0 || result == ByteChannel::WOULD_BLOCK)
        return false;
    if (result < 0) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket error - Connection ID - %s retval = %d socket error = %d",
                  m_id.ToString().c_str(), result, SocketApi::LastError());
    } else {
        int error = SocketApi::LastError();
        if (error != 0)
            LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Socket closed - Connection ID - %s retval = %d, error: %d",
                      m_id.ToString().c_str(), 0, error);
    }
    CloseAndDrop();
    return true;
}

bool NetworkTransportImpl::Connection::ReadRaw()
{
    uint8_t buffer[RAW_READ_SIZE];
    int received = m_channel->Receive(buffer, static_cast<int>(RAW_READ_SIZE), ByteChannel::READ_LOOK);
    if (received == 0) {
        // A peer that half-closes after its request still waits for the
        // answer, which a listener hands over on this thread before this
        // read: the close is queued behind it instead of cutting it off.
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0,
                  "The peer ended its input, closing after the writes handed over - Connection ID - %s",
                  m_id.ToString().c_str());
        m_inputEnded = true;
        m_manager->DeleteConnection(m_id);
        return true;
    }
    if (LookFailed(received))
        return false;
    if (received < 1)
        return true;
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    RefHolder<IDataStream> holder;
    holder.Attach(stream);
    stream->WriteUint32(m_peerAddress);
    stream->WriteUint32(static_cast<uint32_t>(received));
    stream->WriteBytes(buffer, static_cast<uint32_t>(received));
    NotificationBatch batch(m_id);
    m_notify->Receive(&batch, UUID(), stream);
    return HandOver(&batch);
}

bool NetworkTransportImpl::Connection::FirstFrameOverdue()
{
    if (m_firstFrameDeadline == 0 || TransportClock::NowMs() < m_firstFrameDeadline)
        return false;
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "No frame within %u ms of the connection, closing - Connection ID - %s",
              kAcceptSetupTimeoutMs, m_id.ToString().c_str());
    return true;
}

int NetworkTransportImpl::Connection::WaitInFrame()
{
    for (;;) {
        if (IsStopRequested() || m_closed.load())
            return 0;
        if (FirstFrameOverdue())
            return -1;
        // The peer's pings wait behind the rest of this frame: only a peer
        // that sends nothing at all is gone.
        int64_t waitMs = -1;
        if (KeepAliveActive()) {
            const uint64_t left =
                KeepAliveMonitor::StallLeftMs(TransportClock::NowMs() - m_lastByte, m_keepAliveTimeout.load());
            if (left == 0) {
                LogExpired();
                return -1;
            }
            waitMs = static_cast<int64_t>(left);
        }
        const int flags = m_channel->WaitFlags();
        int polled = WaitReader(flags, waitMs);
        if (polled < 0)
            return 0;  // the next pass reports the error
        if ((polled & flags) != 0)
            return 1;
    }
}

void NetworkTransportImpl::Connection::HandleFrame(FrameDecoder::Frame* frame, NotificationBatch* batch)
{
    IDataStream* stream = nullptr;
    if (frame->length > 0)
        CreateNetworkDataStream(std::move(frame->payload), frame->length, &stream);
    else
        CreateNetworkDataStream(&stream);
    if (stream == nullptr)
        return;
    RefHolder<IDataStream> holder;
    holder.Attach(stream);

    if (frame->type == KEEPALIVE_SETUP_MESSAGE_TYPE) {
        uint32_t interval = 0;
        uint32_t timeout = 0;
        stream->ReadUint32(interval);
        stream->ReadUint32(timeout);
        m_keepAliveInterval.store(interval);
        m_keepAliveTimeout.store(timeout);
        m_keepAlive.Reset();
        m_pinger->StartKeepAlive(this);
    } else if (frame->type == KEEPALIVE_PING_MESSAGE_TYPE) {
        m_keepAlive.Reset();
        if (!m_pinger->IsRunning())
            m_pinger->StartKeepAlive(this);
    } else {
        m_notify->Receive(batch, frame->type, stream);
    }
}

bool NetworkTransportImpl::Connection::ReadFramed()
{
    // Whatever way a pass ends, the state is back at MESSAGE_HEADER_READ.
    struct StateReset {
        std::atomic<int>& state;
        ~StateReset() { state.store(MESSAGE_HEADER_READ); }
    } reset{m_state};
    static const int kReaderStates[] = {MESSAGE_HEADER_READ, MESSAGE_HEADER_READ, MESSAGE_TYPE_READ, MESSAGE_BODY_READ};

    // Frames that arrive together reach the notification thread together,
    // before every wait and whenever a batch's worth has come: holding more
    // would leave that thread idle while this one reads.
    NotificationBatch batch(m_id);
    size_t batched = 0;
    auto handOver = [&] {
        batched = 0;
        if (HandOver(&batch))
            return true;
        m_decoder.Reset();
        return false;
    };
    for (int reads = 0; reads < kReadsPerPass || m_decoder.InFrame();) {
        FrameDecoder::Room rooms[2] = {};
        const int count = m_decoder.PrepareRead(rooms);
        const ByteChannel::Room into[2] = {{rooms[0].data, rooms[0].size}, {rooms[1].data, rooms[1].size}};
        const FrameDecoder::State state = m_decoder.GetState();
        // Inside a frame header the bytes that must follow are read as one
        // exact read is.
        ByteChannel::ReadKind kind = ByteChannel::READ_RECV;
        if (reads == 0)
            kind = ByteChannel::READ_LOOK;
        else if (state == FrameDecoder::READING_LENGTH || state == FrameDecoder::READING_TYPE)
            kind = ByteChannel::READ_RECV_EXACT;
        const int asked = static_cast<int>(std::min<size_t>(rooms[0].size + rooms[1].size, INT32_MAX));
        int received = m_channel->ReceiveInto(into, count, kind);
        if (reads == 0 && LookFailed(received))
            return false;
        if (received > 0) {
            ++reads;
            m_decoder.CommitRead(static_cast<size_t>(received));
            const uint64_t now = TransportClock::NowMs();
            m_lastByte = now;
            bool framed = false;
            FrameDecoder::Frame frame;
            while (m_decoder.Next(&frame)) {
                framed = true;
                m_state.store(MESSAGE_COMPLETE);
                HandleFrame(&frame, &batch);
            }
            const FrameDecoder::State after = m_decoder.GetState();
            m_state.store(kReaderStates[after]);
            if (framed || after >= FrameDecoder::READING_TYPE)
                m_lastActivity.store(now);
            if (framed)
                m_firstFrameDeadline = 0;
            batched += static_cast<size_t>(received);
            if (batched >= kBatchBytes && !handOver())
                return false;
            // A short read took all there was: skip the read that would only
            // find nothing.
            if (received == asked || !m_channel->ShortReadEmpties() || m_channel->HasBuffered())
                continue;
            received = ByteChannel::WOULD_BLOCK;
        }
        if (received == ByteChannel::WOULD_BLOCK) {
            if (!m_decoder.InFrame())
                break;
            if (!handOver())
                return false;
            int waited = WaitInFrame();
            if (waited > 0)
                continue;
            m_decoder.Reset();
            if (waited < 0) {
                CloseAndDrop();
                return false;
            }
            break;
        }
        // Closed or failed: the partial frame is lost, and the next pass
        // finds the closed socket.
        m_decoder.Reset();
        break;
    }
    return handOver();
}

bool NetworkTransportImpl::Connection::HandOver(NotificationBatch* batch)
{
    if (m_notify->Flush(batch))
        return true;
    if (!m_pauseLogged) {
        m_pauseLogged = true;
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0,
                  "The listeners are more than %llu bytes behind the peer: reading waits for them - Connection ID - %s",
                  static_cast<unsigned long long>(NotificationThread::kMaxQueuedBytes), m_id.ToString().c_str());
    }
    for (;;) {
        // Room made after this look ends the wait below.
        const uint64_t seen = m_notify->RoomChanges();
        if (m_notify->Flush(batch))
            break;
        if (IsStopRequested() || m_closed.load())
            return false;
        m_notify->WaitForRoom(seen, kReaderWaitMs);
    }
    // The peer's pings wait in the socket behind what it sent meanwhile.
    const uint64_t now = TransportClock::NowMs();
    m_lastByte = now;
    m_lastActivity.store(now);
    return true;
}

}  // namespace tavrelo
