#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "FunctionGuard.h"
#include "ISocket.h"
#include "LogRecord.h"
#include "NetworkDataStream.h"
#include "NetworkTransportImpl.h"
#include "QOSWrapper.h"

namespace tavrelo {

namespace {

constexpr char kGreetingMagic[] = "TAVTRPT";
constexpr size_t kMagicSize = 7;
constexpr size_t kVersionSize = 4;
constexpr size_t kGreetingSize = 47;
constexpr uint8_t kFrameMarker[7] = {'T', 'V', 'L', 'M', 'S', 'G', 0};
constexpr size_t kMarkerSize = sizeof(kFrameMarker);
constexpr char kTextMarker[] = "TVLMSG:";
constexpr size_t kTextMarkerSize = 7;
constexpr size_t kFrameHeaderSize = 27;
constexpr uint32_t kDefaultConnectTimeoutMs = 5000;
// An accepted connection must finish its TLS handshake within this time.
constexpr uint32_t kAcceptHandshakeTimeoutMs = 5000;
constexpr int kOptionsWaitMs = 100;
constexpr int kReaderWaitMs = 100;
constexpr uint64_t kIdlePurgeMs = 300000;
constexpr uint64_t kLongSilenceWarningMs = 15100;
// Frames up to this size get their whole buffer at once; larger ones grow
// as their bytes arrive, so an announced length costs nothing by itself.
constexpr size_t kInitialPayloadLimit = 1u << 20;
constexpr size_t kReceiveBufferSize = 64 * 1024;
constexpr size_t kKeptPayloadCapacity = 2u << 20;
constexpr uint32_t kHandOverPayloadSize = 64 * 1024;
constexpr uint32_t kSendChunkSize = 256 * 1024;
// Messages up to this size leave in one send together with their header.
constexpr size_t kCoalesceLimit = 64 * 1024;
constexpr uint64_t kNoDeadline = UINT64_MAX;

uint64_t DeadlineAfter(uint64_t ms)
{
    return TransportClock::NowMs() + ms;
}

// Unread bytes of a stream without moving its read position.
bool UnreadSize(IDataStream* stream, uint32_t* size)
{
    uint32_t total = 0;
    uint32_t position = 0;
    if (stream->GetSize(total) == RESULT_OK && stream->GetPosition(position) == RESULT_OK && position <= total) {
        *size = total - position;
        return true;
    }
    std::string rest;
    uint32_t length = 0;
    if (stream->ReadRemaining(rest, length) != RESULT_OK)
        return false;
    *size = length;
    return true;
}

// Appends the unread bytes of a stream to out; the read position stays.
bool AppendUnread(IDataStream* stream, std::string* out)
{
    uint32_t position = 0;
    uint32_t total = 0;
    if (stream->GetPosition(position) == RESULT_OK && stream->GetSize(total) == RESULT_OK && position <= total) {
        size_t start = out->size();
        out->resize(start + (total - position));
        uint32_t read = 0;
        stream->ReadBytes(&(*out)[start], total - position, read);
        stream->SetPosition(position);
        out->resize(start + read);
        return true;
    }
    std::string rest;
    uint32_t length = 0;
    if (stream->ReadRemaining(rest, length) != RESULT_OK)
        return false;
    out->append(rest, 0, length);
    return true;
}

UUID ParseUuid(const uint8_t* bytes)
{
    UUID id;
    id.data1 = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
               (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    id.data2 = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
    id.data3 = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
    std::memcpy(id.data4, bytes + 8, 8);
    return id;
}

void AppendUuid(std::string* out, const UUID& id)
{
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(id.data1 >> (8 * i));
    bytes[4] = static_cast<uint8_t>(id.data2);
    bytes[5] = static_cast<uint8_t>(id.data2 >> 8);
    bytes[6] = static_cast<uint8_t>(id.data3);
    bytes[7] = static_cast<uint8_t>(id.data3 >> 8);
    std::memcpy(bytes + 8, id.data4, 8);
    out->append(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

void AppendUint32(std::string* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

NetworkTransportImpl::Connection::Connection(ConnectionManager* manager, NotificationThread* notify, bool framed,
                                             bool greeting)
    : m_framed(framed), m_greeting(greeting), m_lastActivity(TransportClock::NowMs())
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
    m_pinger.Stop();
    LOG_WRITE(LOG_LEVEL_SPEW, 3, "Connection Destructor END");
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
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
        if (now >= deadline)
            break;
        int polled = SocketApi::Poll(socket, SocketApi::POLL_READABLE,
                                     static_cast<int>(std::min<uint64_t>(deadline - now, 1000)));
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
    if (ready && !SocketApi::GetPeerIpv4(socket, &m_peerAddress)) {
        error = SocketApi::LastError();
        ready = false;
    }
    if (!ready) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to connect to remote server (non-blocking socket). Error: %d", error);
        SocketApi::Close(socket);
        return RESULT_FAIL;
    }
    m_socket.store(socket);

    auto abandon = [this, socket]() {
        m_socket.store(SocketApi::INVALID_HANDLE);
        if (m_ssl != nullptr) {
            SSL_free(m_ssl);
            m_ssl = nullptr;
        }
        SocketApi::Close(socket);
    };

    // Bytes that never arrive keep a pattern that cannot pass the check.
    char greeting[kGreetingSize + 1];
    std::memcpy(greeting, "INVALID", 7);
    std::memset(greeting + 7, '-', kGreetingSize - 8);
    greeting[kGreetingSize - 1] = 0;
    greeting[kGreetingSize] = 0;
    tavrelo_recv_exact(socket, reinterpret_cast<uint8_t*>(greeting), static_cast<int>(kGreetingSize), deadline);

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
        abandon();
        return RESULT_VERSION_MISMATCH;
    }
    m_id.FromString(std::string(greeting + kMagicSize + kVersionSize, 36));

    // Options: only servers that send them can ask for TLS; a server that
    // sends the bare greeting gets a plain connection after a short wait.
    bool wantTls = false;
    if (SocketApi::Poll(socket, SocketApi::POLL_READABLE, kOptionsWaitMs) > 0) {
        uint8_t present = 0;
        uint64_t optionsDeadline = std::max(deadline, DeadlineAfter(kOptionsWaitMs));
        if (tavrelo_recv_exact(socket, &present, 1, optionsDeadline) == 1 && present != 0) {
            uint8_t options = 0;
            if (tavrelo_recv_exact(socket, &options, 1, optionsDeadline) == 1)
                wantTls = (options & 0x01) != 0;
        }
    }

    if (wantTls) {
        // The server encrypts: never fall back to plain text.
        if (tlsContext == nullptr) {
            abandon();
            return LOG_RETURN(RESULT_FAIL, "Server asked for TLS but no TLS context is available");
        }
        RESULT handshake = RunTlsHandshake(true, tlsContext, deadline);
        if (handshake != RESULT_OK) {
            abandon();
            return handshake;
        }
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

RESULT NetworkTransportImpl::Connection::Initialize(SocketApi::Handle socket, SSL_CTX* tlsContext, bool encrypt)
{
    FUNCTION_GUARD_BEGIN
    m_id.Generate();
    if (m_manager->AddConnection(this) != RESULT_OK) {
        SocketApi::Close(socket);
        return LOG_RETURN(RESULT_FAIL, "Unable to add connection to connection manager.");
    }
    SetNonBlocking(socket, true);
    m_socket.store(socket);
    SocketApi::GetPeerIpv4(socket, &m_peerAddress);

    if (m_greeting) {
        std::string greeting(kGreetingMagic, kMagicSize);
        greeting.append(TRANSPORT_PROTOCOL_VERSION, kVersionSize);
        greeting.append(m_id.ToString());
        greeting.push_back(0x01);
        greeting.push_back(encrypt ? 0x01 : 0x00);
        std::lock_guard<std::mutex> lock(m_writeLock);
        SocketApi::ClearLastError();
        if (tavrelo_send(socket, reinterpret_cast<const uint8_t*>(greeting.data()),
                         static_cast<int>(greeting.size())) <= 0) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket handshake write failure. Error: %d", SocketApi::LastError());
            CloseAndDrop();
            return RESULT_FAIL;
        }
    }

    if (encrypt) {
        // The greeting promised TLS: without a TLS object there is no
        // connection, never a plain one.
        if (tlsContext == nullptr) {
            CloseAndDrop();
            return LOG_RETURN(RESULT_FAIL, "No TLS context for an encrypted connection");
        }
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
    if (m_setupEncrypt) {
        RESULT handshake = RunTlsHandshake(false, m_setupContext, DeadlineAfter(kAcceptHandshakeTimeoutMs));
        if (handshake != RESULT_OK) {
            CloseAndDrop();
            return false;
        }
    }
    m_notify->OnEvent(m_id, TRANSPORT_EVENT_ACCEPTED);
    return true;
}

RESULT NetworkTransportImpl::Connection::RunTlsHandshake(bool client, SSL_CTX* tlsContext, uint64_t deadlineMs)
{
    SocketApi::Handle socket = m_socket.load();
    SSL* ssl = SSL_new(tlsContext);
    if (ssl == nullptr) {
        char text[256] = {};
        ERR_error_string_n(ERR_get_error(), text, sizeof(text));
        return LOG_RETURN(RESULT_FAIL, "Unable to create the TLS object: %s", text);
    }
    // A write that would block is retried with the same arguments once the
    // socket drains; the TLS lock is not held while waiting.
    SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_set_fd(ssl, socket) != 1) {
        SSL_free(ssl);
        return LOG_RETURN(RESULT_FAIL, "Unable to bind the TLS object to the socket");
    }
    {
        std::lock_guard<std::mutex> lock(m_tlsLock);
        m_ssl = ssl;
    }

    for (;;) {
        int result;
        int error;
        unsigned long queued = 0;
        {
            std::lock_guard<std::mutex> lock(m_tlsLock);
            ERR_clear_error();
            result = client ? SSL_connect(ssl) : SSL_accept(ssl);
            error = SSL_get_error(ssl, result);
            if (result != 1)
                queued = ERR_peek_error();
        }
        if (result == 1)
            break;
        bool waited = false;
        if (error == SSL_ERROR_WANT_READ)
            waited = WaitSocket(SocketApi::POLL_READABLE, deadlineMs);
        else if (error == SSL_ERROR_WANT_WRITE)
            waited = WaitSocket(SocketApi::POLL_WRITABLE, deadlineMs);
        if (waited)
            continue;
        if (client) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to complete SSL handshake, closing socket. Error: %d.", error);
            if (error == SSL_ERROR_SYSCALL)
                LogSslSyscallErrors();
            return RESULT_FAIL;
        }
        char text[256] = "TLS handshake timed out";
        if (queued != 0)
            ERR_error_string_n(queued, text, sizeof(text));
        ERR_clear_error();
        return LOG_RETURN(RESULT_FAIL, "%s", text);
    }

    // Fingerprint of the peer's certificate, for pinning by the layer above.
    X509* certificate = SSL_get1_peer_certificate(ssl);
    if (certificate != nullptr) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1)
            m_peerCertSha256.assign(digest, digest + length);
        X509_free(certificate);
    }
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Writers

RESULT NetworkTransportImpl::Connection::SendAll(const UUID& connectionId, const char* bytes, size_t size, bool header)
{
    SocketApi::Handle socket = m_socket.load();
    SocketApi::ClearLastError();
    if (tavrelo_send(socket, reinterpret_cast<const uint8_t*>(bytes), static_cast<int>(size)) > 0)
        return RESULT_OK;
    int error = SocketApi::LastError();
    if (header)
        LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                  "Socket write failure while sending header - Connection ID - %s socket error = %d",
                  connectionId.ToString().c_str(), error);
    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket write failure - Connection ID - %s socket error = %d",
              connectionId.ToString().c_str(), error);
    return RESULT_WRITE_FAILED;
}

RESULT NetworkTransportImpl::Connection::Write(const UUID& connectionId, const UUID& messageType, IDataStream** parts,
                                               uint32_t count, uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_writeLock);
    // A writer that waited for the lock while the transport was finalised
    // fails like a call the manager dropped, without touching the socket.
    if (m_manager->IsShuttingDown())
        return RESULT_FAIL;

    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (parts[i] != nullptr && UnreadSize(parts[i], &size))
            total += size;
    }
    if (total > MAX_MESSAGE_SIZE)
        return LOG_RETURN(RESULT_FAIL, "Message exceeded max message size.");

    std::string frame;
    frame.reserve(kFrameHeaderSize + (total <= kCoalesceLimit ? total : 0));
    frame.append(reinterpret_cast<const char*>(kFrameMarker), kMarkerSize);
    AppendUint32(&frame, static_cast<uint32_t>(total));
    AppendUuid(&frame, messageType);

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
    if (m_closed.load() || socket == SocketApi::INVALID_HANDLE) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket write failure - Connection ID - %s socket error = %d",
                  connectionId.ToString().c_str(), 0);
        return RESULT_WRITE_FAILED;
    }

    if (total <= kCoalesceLimit) {
        // Small messages leave with their header in one send.
        for (uint32_t i = 0; i < count; ++i)
            if (parts[i] != nullptr)
                AppendUnread(parts[i], &frame);
        RESULT sent = SendAll(connectionId, frame.data(), frame.size(), false);
        if (sent != RESULT_OK)
            return sent;
        return LOG_RETURN(RESULT_OK, "");
    }

    RESULT sent = SendAll(connectionId, frame.data(), frame.size(), true);
    if (sent != RESULT_OK)
        return sent;
    for (uint32_t i = 0; i < count && sent == RESULT_OK; ++i) {
        uint32_t position = 0;
        uint32_t size = 0;
        if (parts[i] == nullptr)
            continue;
        if (parts[i]->GetPosition(position) != RESULT_OK || parts[i]->GetSize(size) != RESULT_OK || position > size) {
            std::string rest;
            uint32_t length = 0;
            if (parts[i]->ReadRemaining(rest, length) == RESULT_OK && length > 0)
                sent = SendAll(connectionId, rest.data(), length, false);
            continue;
        }
        // Copied and sent in pieces that stay in the cache between the two;
        // the part's read position is put back afterwards.
        if (!m_sendBuffer)
            m_sendBuffer.reset(new char[kSendChunkSize]);
        uint32_t left = size - position;
        while (left > 0 && sent == RESULT_OK) {
            uint32_t read = 0;
            parts[i]->ReadBytes(m_sendBuffer.get(), std::min<uint32_t>(left, kSendChunkSize), read);
            if (read == 0)
                break;
            sent = SendAll(connectionId, m_sendBuffer.get(), read, false);
            left -= read;
        }
        parts[i]->SetPosition(position);
    }
    if (sent != RESULT_OK)
        return sent;
    return LOG_RETURN(RESULT_OK, "");
    FUNCTION_GUARD_END
}

RESULT NetworkTransportImpl::Connection::WriteText(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_writeLock);
    std::string bytes;
    uint32_t length = 0;
    if (text != nullptr)
        text->ReadRemaining(bytes, length);
    if (length > MAX_MESSAGE_SIZE)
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

    std::string message;
    if (m_greeting)
        message.assign(kTextMarker, kTextMarkerSize);
    message.append(bytes, 0, length);
    if (message.empty())
        return LOG_RETURN(RESULT_OK, "");
    SocketApi::ClearLastError();
    if (m_closed.load() || socket == SocketApi::INVALID_HANDLE ||
        tavrelo_send(socket, reinterpret_cast<const uint8_t*>(message.data()), static_cast<int>(message.size())) <= 0)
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

void NetworkTransportImpl::Connection::PurgeIfIdle()
{
    if (m_keepAliveTimeout.load() != 0 && m_pinger.IsRunning())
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
    m_pinger.Stop();
    m_notify->OnEvent(m_id, TRANSPORT_EVENT_CLOSED);
}

void NetworkTransportImpl::Connection::CloseAndDrop()
{
    CloseSocket();
    m_manager->DeleteConnection(m_id);
}

// ---------------------------------------------------------------------------
// Socket I/O

void NetworkTransportImpl::Connection::SetNonBlocking(SocketApi::Handle socket, bool on)
{
    SocketApi::SetNonBlocking(socket, on);
    m_nonBlocking = on;
}

bool NetworkTransportImpl::Connection::WaitSocket(int flags, uint64_t deadlineMs)
{
    SocketApi::Handle socket = m_socket.load();
    for (;;) {
        if (m_closed.load() || socket == SocketApi::INVALID_HANDLE || m_manager->IsShuttingDown())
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

int NetworkTransportImpl::Connection::tavrelo_peek(SocketApi::Handle socket, uint8_t* buffer, int n)
{
    SocketApi::ClearLastError();
    if (m_ssl != nullptr) {
        int result;
        int error;
        {
            std::lock_guard<std::mutex> lock(m_tlsLock);
            ERR_clear_error();
            result = SSL_peek(m_ssl, buffer, n);
            error = SSL_get_error(m_ssl, result);
        }
        if (result > 0)
            return result;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return NO_DATA;
        if (result == 0 && error == SSL_ERROR_ZERO_RETURN) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                      "SSL_peek failed attempting to peek %d bytes, connection was shutdown cleanly. Error: %d", n,
                      error);
            return 0;
        }
        if (result == 0)
            return 0;
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "SSL_peek error attempting to peek %d bytes. Error: %d", n, error);
        if (error == SSL_ERROR_SYSCALL)
            LogSslSyscallErrors();
        return result;
    }
    long result = SocketApi::Peek(socket, buffer, static_cast<unsigned long>(n));
    if (result < 0) {
        int error = SocketApi::LastError();
        if (SocketApi::IsWouldBlock(error))
            return NO_DATA;
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket recv error attempting to peek %d bytes. Error: %d", n, error);
        return -1;
    }
    if (result == 0 && n > 0 && SocketApi::LastError() != 0)
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Socket connection was shutdown attempting to peek %d bytes. Error: %d", n,
                  SocketApi::LastError());
    return static_cast<int>(result);
}

int NetworkTransportImpl::Connection::tavrelo_recv(SocketApi::Handle socket, uint8_t* buffer, int n)
{
    SocketApi::ClearLastError();
    if (m_ssl != nullptr) {
        int result;
        int error;
        {
            std::lock_guard<std::mutex> lock(m_tlsLock);
            ERR_clear_error();
            result = SSL_read(m_ssl, buffer, n);
            error = SSL_get_error(m_ssl, result);
        }
        if (result > 0)
            return result;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return NO_DATA;
        if (result == 0 && error == SSL_ERROR_ZERO_RETURN) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                      "SSL_read failed attempting to receive %d bytes, connection was shutdown cleanly. Error: %d", n,
                      error);
            return 0;
        }
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "SSL_read error attempting to receive %d bytes. Error: %d", n, error);
        if (error == SSL_ERROR_SYSCALL)
            LogSslSyscallErrors();
        return result < 0 ? -1 : 0;
    }
    long result = SocketApi::Recv(socket, buffer, static_cast<unsigned long>(n));
    if (result < 0) {
        int error = SocketApi::LastError();
        if (SocketApi::IsWouldBlock(error))
            return NO_DATA;
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket recv error attempting to receive %d bytes. Error: %d", n, error);
        return -1;
    }
    if (result == 0 && n > 0)
        LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                  "Socket error attempting to receive %d bytes. Connection was shutdown. Error: %d", n,
                  SocketApi::LastError());
    return static_cast<int>(result);
}

int NetworkTransportImpl::Connection::tavrelo_recv_exact(SocketApi::Handle socket, uint8_t* buffer, int n,
                                                         uint64_t deadlineMs)
{
    int received = 0;
    while (received < n) {
        int result = tavrelo_recv(socket, buffer + received, n - received);
        if (result > 0) {
            received += result;
            continue;
        }
        if (result == NO_DATA && WaitSocket(SocketApi::POLL_READABLE, deadlineMs))
            continue;
        return -1;
    }
    return n;
}

int NetworkTransportImpl::Connection::tavrelo_send(SocketApi::Handle socket, const uint8_t* buffer, int n)
{
    int sent = 0;
    while (sent < n) {
        if (m_ssl != nullptr) {
            int result;
            int error;
            {
                std::lock_guard<std::mutex> lock(m_tlsLock);
                ERR_clear_error();
                result = SSL_write(m_ssl, buffer + sent, n - sent);
                error = SSL_get_error(m_ssl, result);
            }
            if (result > 0) {
                sent += result;
                continue;
            }
            if (error == SSL_ERROR_WANT_WRITE && WaitSocket(SocketApi::POLL_WRITABLE, kNoDeadline))
                continue;
            if (error == SSL_ERROR_WANT_READ && !m_closed.load() && !m_manager->IsShuttingDown()) {
                // The reader thread consumes what TLS waits for.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (result == 0 && error == SSL_ERROR_ZERO_RETURN) {
                LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                          "SSL_write failed attempting to send %d bytes, connection was shutdown cleanly. Error: %d", n,
                          error);
                return 0;
            }
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "SSL_write error attempting to send %d bytes. Error: %d", n, error);
            if (error == SSL_ERROR_SYSCALL)
                LogSslSyscallErrors();
            return result < 0 ? result : -1;
        }
        long result = SocketApi::Send(socket, buffer + sent, static_cast<unsigned long>(n - sent));
        if (result > 0) {
            sent += static_cast<int>(result);
            continue;
        }
        if (result < 0 && SocketApi::IsWouldBlock(SocketApi::LastError()) &&
            WaitSocket(SocketApi::POLL_WRITABLE, kNoDeadline))
            continue;
        if (result == 0) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                      "Socket send attempting to send %d bytes. Connection was shutdown. Error: %d", n,
                      SocketApi::LastError());
            return 0;
        }
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket send error attempting to send %d bytes. Error: %d", n,
                  SocketApi::LastError());
        return -1;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Reader

int NetworkTransportImpl::Connection::WaitForData()
{
    if (Buffered() >= kMarkerSize || (!m_framed && Buffered() > 0))
        return 1;
    if (m_ssl != nullptr) {
        // Records TLS has already decrypted do not make the socket readable.
        int pending;
        {
            std::lock_guard<std::mutex> lock(m_tlsLock);
            pending = SSL_pending(m_ssl);
        }
        if (pending > 0)
            return 1;
    }
    SocketApi::ClearLastError();
    int polled = SocketApi::Poll(m_socket.load(), SocketApi::POLL_READABLE, kReaderWaitMs);
    return polled < 0 ? -1 : (polled > 0 ? 1 : 0);
}

bool NetworkTransportImpl::Connection::KeepAliveActive()
{
    return m_keepAliveTimeout.load() != 0 && m_pinger.IsRunning();
}

bool NetworkTransportImpl::Connection::KeepAliveExpired(uint64_t now)
{
    if (!KeepAliveActive())
        return false;
    uint32_t timeout = m_keepAliveTimeout.load();
    uint64_t silence = now - m_lastPing.load();
    if (silence > timeout) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Keep Alive on connection expired - Connection ID %s. Error: %d. Keepalive: %d",
                  m_id.ToString().c_str(), SocketApi::LastError(), static_cast<int>(timeout));
        return true;
    }
    if (!m_warnedLongSilence && silence >= kLongSilenceWarningMs) {
        m_warnedLongSilence = true;
        LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                  "Keep Alive on connection REACHED 15 SEC TIMEOUT, would have disconnected. Connection ID %s. New "
                  "keepalive: %d",
                  m_id.ToString().c_str(), static_cast<int>(timeout));
    }
    return false;
}

bool NetworkTransportImpl::Connection::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    if (m_setupPending && !ServerSetup())
        return false;
    if (m_closed.load())
        return false;

    int waited = WaitForData();
    if (waited < 0) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket error, closing socket. Error: %d", SocketApi::LastError());
        CloseAndDrop();
        return false;
    }
    if (waited == 0) {
        if (KeepAliveExpired(TransportClock::NowMs())) {
            CloseAndDrop();
            return false;
        }
        return true;
    }

    if (Buffered() == 0) {
        uint8_t first = 0;
        int peeked = tavrelo_peek(m_socket.load(), &first, 1);
        if (peeked == NO_DATA)
            return true;
        if (peeked < 0) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket error - Connection ID - %s retval = %d socket error = %d",
                      m_id.ToString().c_str(), peeked, SocketApi::LastError());
            CloseAndDrop();
            return false;
        }
        if (peeked == 0) {
            int error = SocketApi::LastError();
            if (error != 0)
                LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Socket closed - Connection ID - %s retval = %d, error: %d",
                          m_id.ToString().c_str(), 0, error);
            CloseAndDrop();
            return false;
        }
    }
    return m_framed ? ReadFramed() : ReadRaw();
    FUNCTION_GUARD_END
}

bool NetworkTransportImpl::Connection::ReadRaw()
{
    uint8_t buffer[RAW_READ_SIZE];
    int received = tavrelo_recv(m_socket.load(), buffer, static_cast<int>(RAW_READ_SIZE));
    if (received < 1)
        return true;  // a close or error is found by the next pass
    Deliver(UUID(), buffer, static_cast<uint32_t>(received));
    return true;
}

int NetworkTransportImpl::Connection::ReadSome()
{
    if (m_rx.empty())
        m_rx.resize(kReceiveBufferSize);
    if (m_rxBegin == m_rxEnd)
        m_rxBegin = m_rxEnd = 0;
    else if (m_rxEnd == m_rx.size()) {
        std::memmove(m_rx.data(), m_rx.data() + m_rxBegin, Buffered());
        m_rxEnd -= m_rxBegin;
        m_rxBegin = 0;
    }
    int received = tavrelo_recv(m_socket.load(), m_rx.data() + m_rxEnd, static_cast<int>(m_rx.size() - m_rxEnd));
    if (received > 0)
        m_rxEnd += static_cast<size_t>(received);
    return received;
}

bool NetworkTransportImpl::Connection::WaitInFrame()
{
    // Inside a frame: wait for the rest, but not past a dead peer.
    for (;;) {
        if (IsStopRequested() || m_closed.load())
            return false;
        if (KeepAliveExpired(TransportClock::NowMs()))
            return false;
        int polled = SocketApi::Poll(m_socket.load(), SocketApi::POLL_READABLE, kReaderWaitMs);
        if (polled < 0)
            return false;
        if (polled > 0)
            return true;
    }
}

bool NetworkTransportImpl::Connection::FillAtLeast(size_t n)
{
    while (Buffered() < n) {
        int received = ReadSome();
        if (received > 0)
            continue;
        if (received != NO_DATA || !WaitInFrame())
            return false;
    }
    return true;
}

bool NetworkTransportImpl::Connection::GrowPayload(size_t needed)
{
    if (needed <= m_payloadCapacity)
        return true;
    size_t capacity = std::max<size_t>(needed, std::min<size_t>(m_payloadLength, kInitialPayloadLimit));
    capacity = std::max(capacity, std::min<size_t>(m_payloadCapacity * 2, m_payloadLength));
    std::unique_ptr<uint8_t[]> grown;
    if (m_payloadReceived == 0) {
        size_t pooled = 0;
        grown.reset(m_notify->TakeBuffer(capacity, &pooled));
        if (grown)
            capacity = pooled;
    }
    if (!grown)
        grown.reset(new (std::nothrow) uint8_t[capacity]);
    if (!grown) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "MESSAGE_BODY_READ unable to new memory of size %d", static_cast<int>(capacity));
        return false;
    }
    if (m_payloadReceived > 0)
        std::memcpy(grown.get(), m_payload.get(), m_payloadReceived);
    m_payload = std::move(grown);
    m_payloadCapacity = capacity;
    return true;
}

void NetworkTransportImpl::Connection::FreePayload()
{
    // A buffer of ordinary size is kept for the next frame: fresh memory for
    // every frame costs more than the copy itself.
    if (m_payloadCapacity > kKeptPayloadCapacity) {
        m_payload.reset();
        m_payloadCapacity = 0;
    }
    m_payloadReceived = 0;
}

void NetworkTransportImpl::Connection::Deliver(const UUID& type, const uint8_t* data, uint32_t length)
{
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    RefHolder<IDataStream> holder;
    holder.Attach(stream);
    if (!m_framed) {
        stream->WriteUint32(m_peerAddress);
        stream->WriteUint32(length);
    }
    if (length > 0)
        stream->WriteBytes(data, length);
    m_notify->OnDataReady(m_id, type, stream);
}

bool NetworkTransportImpl::Connection::ReadFramed()
{
    // Whatever way a pass ends, the state is back at MESSAGE_HEADER_READ.
    struct StateReset {
        std::atomic<int>& state;
        ~StateReset() { state.store(MESSAGE_HEADER_READ); }
    } reset{m_state};

    auto fail = [this]() {
        FreePayload();
        if (!IsStopRequested())
            CloseAndDrop();
        return false;
    };

    // Hunt the marker; anything in front of it is skipped byte by byte.
    for (;;) {
        if (Buffered() < kMarkerSize) {
            int received = ReadSome();
            if (received == NO_DATA)
                return true;
            if (received <= 0)
                return fail();
            continue;
        }
        if (std::memcmp(m_rx.data() + m_rxBegin, kFrameMarker, kMarkerSize) == 0) {
            m_rxBegin += kMarkerSize;
            break;
        }
        ++m_rxBegin;
    }

    if (!FillAtLeast(4))
        return fail();
    const uint8_t* lengthBytes = m_rx.data() + m_rxBegin;
    m_payloadLength = static_cast<uint32_t>(lengthBytes[0]) | (static_cast<uint32_t>(lengthBytes[1]) << 8) |
                      (static_cast<uint32_t>(lengthBytes[2]) << 16) | (static_cast<uint32_t>(lengthBytes[3]) << 24);
    m_rxBegin += 4;
    if (m_payloadLength > MAX_MESSAGE_SIZE)
        return true;  // the hunt skips the rest of this frame
    m_payloadReceived = 0;
    m_lastActivity.store(TransportClock::NowMs());
    m_state.store(MESSAGE_TYPE_READ);

    if (!FillAtLeast(16))
        return fail();
    m_messageType = ParseUuid(m_rx.data() + m_rxBegin);
    m_rxBegin += 16;
    m_state.store(m_payloadLength > 0 ? MESSAGE_BODY_READ : MESSAGE_COMPLETE);

    if (m_payloadLength > 0) {
        if (!GrowPayload(std::min<size_t>(m_payloadLength, kInitialPayloadLimit))) {
            FreePayload();
            return true;
        }
        while (m_payloadReceived < m_payloadLength) {
            size_t remaining = m_payloadLength - m_payloadReceived;
            if (Buffered() > 0) {
                size_t take = std::min(remaining, Buffered());
                if (!GrowPayload(m_payloadReceived + take)) {
                    FreePayload();
                    return true;
                }
                std::memcpy(m_payload.get() + m_payloadReceived, m_rx.data() + m_rxBegin, take);
                m_rxBegin += take;
                m_payloadReceived += static_cast<uint32_t>(take);
                continue;
            }
            if (m_payloadReceived == m_payloadCapacity && !GrowPayload(m_payloadReceived + 1)) {
                FreePayload();
                return true;
            }
            size_t room = std::min(remaining, m_payloadCapacity - m_payloadReceived);
            // Read straight into the payload; the bytes arrive once.
            int received = tavrelo_recv(m_socket.load(), m_payload.get() + m_payloadReceived,
                                        static_cast<int>(std::min<size_t>(room, INT32_MAX)));
            if (received > 0) {
                m_payloadReceived += static_cast<uint32_t>(received);
                continue;
            }
            if (received != NO_DATA || !WaitInFrame())
                return fail();
        }
        m_lastActivity.store(TransportClock::NowMs());
        m_state.store(MESSAGE_COMPLETE);
    }

    const uint8_t* payload = m_payload.get();
    if (m_messageType == KEEPALIVE_SETUP_MESSAGE_TYPE) {
        IDataStream* stream = nullptr;
        CreateNetworkDataStream(&stream);
        RefHolder<IDataStream> holder;
        holder.Attach(stream);
        if (m_payloadLength > 0)
            stream->WriteBytes(payload, m_payloadLength);
        uint32_t interval = 0;
        uint32_t timeout = 0;
        stream->ReadUint32(interval);
        stream->ReadUint32(timeout);
        m_keepAliveInterval.store(interval);
        m_keepAliveTimeout.store(timeout);
        if (!m_pinger.IsRunning())
            m_lastPing.store(TransportClock::NowMs());
        m_pinger.StartKeepAlive(this);
    } else if (m_messageType == KEEPALIVE_PING_MESSAGE_TYPE) {
        m_lastPing.store(TransportClock::NowMs());
        m_warnedLongSilence = false;
        if (!m_pinger.IsRunning())
            m_pinger.StartKeepAlive(this);
    } else if (m_payloadLength >= kHandOverPayloadSize && !m_notify->HasReaderListeners()) {
        // Large payloads go to the notification thread as they are, so the
        // copy into the listeners' stream does not hold up the next read.
        m_notify->OnPayloadReady(m_id, m_messageType, m_payload.release(), m_payloadLength, m_payloadCapacity);
        m_payloadCapacity = 0;
    } else {
        Deliver(m_messageType, payload, m_payloadLength);
    }
    FreePayload();
    return true;
}

// ---------------------------------------------------------------------------
// Pinger

NetworkTransportImpl::Connection::KeepAliveThread::KeepAliveThread() = default;

NetworkTransportImpl::Connection::KeepAliveThread::~KeepAliveThread()
{
    Stop();
}

void NetworkTransportImpl::Connection::KeepAliveThread::StartKeepAlive(Connection* owner)
{
    m_owner.store(owner);
    if (IsRunning())
        return;
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_stopping = false;
    }
    m_pingTicks = 0;
    ThreadStart(-1);
}

void NetworkTransportImpl::Connection::KeepAliveThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        if (IsStopRequested())
            m_stopping = true;
    }
    m_pauseCond.notify_all();
    Thread::Wake();
}

void NetworkTransportImpl::Connection::KeepAliveThread::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_stopping = true;
    }
    m_pauseCond.notify_all();
    Thread::Stop();
}

void NetworkTransportImpl::Connection::KeepAliveThread::Pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    m_pauseCond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

bool NetworkTransportImpl::Connection::KeepAliveThread::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    Connection* owner = m_owner.load();
    // Nothing to ping on a closed connection; sleep until stopped.
    if (owner == nullptr || owner->m_closed.load())
        return false;
    ++m_pingTicks;
    if (m_pingTicks > owner->GetKeepAliveInterval() / 50) {
        if (owner->Write(owner->GetId(), KEEPALIVE_PING_MESSAGE_TYPE, nullptr, 0, 10) != RESULT_OK) {
            Pause(5);
            return true;
        }
        m_pingTicks = 0;
    }
    Pause(50);
    return true;
    FUNCTION_GUARD_END
}

}  // namespace tavrelo
