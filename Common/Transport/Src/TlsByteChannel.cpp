#include "TlsByteChannel.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "LogRecord.h"
#include "NetworkTransportImpl.h"

namespace tavrelo {

namespace {
// The largest TLS record's plaintext.
constexpr size_t kRecordSize = 16384;
// Socket bytes TLS takes per read: several records, where reading exactly
// costs two reads (header, then body) for every record.
constexpr size_t kReadAheadSize = 64 * 1024;
}  // namespace

std::unique_ptr<TlsByteChannel> TlsByteChannel::Create(SSL_CTX* context, SocketApi::Handle socket,
                                                       ISocketWaiter* waiter)
{
    SSL* ssl = SSL_new(context);
    if (ssl == nullptr) {
        char text[256] = {};
        ERR_error_string_n(ERR_get_error(), text, sizeof(text));
        LOG_RETURN(RESULT_FAIL, "Unable to create the TLS object: %s", text);
        return nullptr;
    }
    // A write that would block is retried once the socket drains, and the
    // lock is let go meanwhile: the retry may come from a moved buffer.
    SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_read_ahead(ssl, 1);
    SSL_set_default_read_buffer_len(ssl, kReadAheadSize);
    if (SSL_set_fd(ssl, socket) != 1) {
        SSL_free(ssl);
        LOG_RETURN(RESULT_FAIL, "Unable to bind the TLS object to the socket");
        return nullptr;
    }
    return std::unique_ptr<TlsByteChannel>(new TlsByteChannel(ssl, socket, waiter));
}

TlsByteChannel::TlsByteChannel(SSL* ssl, SocketApi::Handle socket, ISocketWaiter* waiter)
    : ByteChannel(socket, waiter), m_ssl(ssl)
{
}

TlsByteChannel::~TlsByteChannel()
{
    SSL_free(m_ssl);
}

RESULT TlsByteChannel::Handshake(bool client, uint64_t deadlineMs)
{
    for (;;) {
        int result;
        int error;
        unsigned long queued = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ERR_clear_error();
            result = client ? SSL_connect(m_ssl) : SSL_accept(m_ssl);
            error = SSL_get_error(m_ssl, result);
            if (result != 1)
                queued = ERR_peek_error();
        }
        if (result == 1)
            break;
        bool waited = false;
        if (error == SSL_ERROR_WANT_READ)
            waited = m_waiter->WaitSocket(SocketApi::POLL_READABLE, deadlineMs);
        else if (error == SSL_ERROR_WANT_WRITE)
            waited = m_waiter->WaitSocket(SocketApi::POLL_WRITABLE, deadlineMs);
        if (waited)
            continue;
        if (client) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to complete SSL handshake, closing socket. Error: %d.", error);
            if (error == SSL_ERROR_SYSCALL)
                NetworkTransportImpl::LogSslSyscallErrors();
            return RESULT_FAIL;
        }
        char text[256] = "TLS handshake timed out";
        if (queued != 0)
            ERR_error_string_n(queued, text, sizeof(text));
        ERR_clear_error();
        return LOG_RETURN(RESULT_FAIL, "%s", text);
    }

    // Fingerprint of the peer's certificate, for pinning by the layer above.
    X509* certificate = SSL_get1_peer_certificate(m_ssl);
    if (certificate != nullptr) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1)
            m_peerCertSha256.assign(digest, digest + length);
        X509_free(certificate);
    }
    return RESULT_OK;
}

bool TlsByteChannel::HasBuffered()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Whole records read ahead wait in TLS while the socket has nothing
    // more; the part of a record that the last read could not complete
    // waits for the socket.
    return SSL_pending(m_ssl) > 0 || (SSL_has_pending(m_ssl) == 1 && !m_needSocket);
}

int TlsByteChannel::ReceiveInto(const Room* rooms, int /*count*/, ReadKind kind)
{
    uint8_t* buffer = rooms[0].data;
    const int n = static_cast<int>(std::min<size_t>(rooms[0].size, INT32_MAX));
    SocketApi::ClearLastError();
    int result;
    int error;
    bool tookSocketBytes;
    bool partialRecord;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ERR_clear_error();
        BIO* socketBio = SSL_get_rbio(m_ssl);
        const uint64_t before = BIO_number_read(socketBio);
        result = SSL_read(m_ssl, buffer, n);
        error = SSL_get_error(m_ssl, result);
        tookSocketBytes = BIO_number_read(socketBio) != before;
        partialRecord = SSL_has_pending(m_ssl) == 1;
        m_needSocket = result <= 0 && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE);
    }
    m_wantWrite = false;
    if (result > 0)
        return result;

    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        m_wantWrite = error == SSL_ERROR_WANT_WRITE;
        // The socket is non-blocking, so a want mostly means that nothing
        // has arrived yet. Only bytes taken from the socket that left neither
        // data nor a partial record mean that TLS itself asks for another
        // exchange with the peer.
        if (error == SSL_ERROR_WANT_READ && tookSocketBytes && !partialRecord) {
            if (kind == READ_RECV)
                LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "SSL_read failed (WANT_READ), going to retry. %d bytes, Error: %d",
                          n, error);
            else if (kind == READ_RECV_EXACT)
                LOG_WRITE(LOG_LEVEL_WARNING, 0,
                          "SSL_read in recv_exact failed (WANT_READ), going to retry. %d bytes, Error: %d", n, error);
        }
        return WOULD_BLOCK;
    }

    switch (kind) {
    case READ_LOOK:
        if (result == 0) {
            if (error == SSL_ERROR_ZERO_RETURN)
                LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                          "SSL_peek failed attempting to peek %d bytes, connection was shutdown cleanly. Error: %d", n,
                          error);
            return 0;
        }
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "SSL_peek error attempting to peek %d bytes. Error: %d", n, error);
        break;
    case READ_RECV:
        if (result == 0) {
            if (error == SSL_ERROR_ZERO_RETURN)
                LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                          "SSL_read failed attempting to receive %d bytes, connection was shutdown cleanly. Error: %d",
                          n, error);
            return 0;
        }
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "SSL_read error attempting to receive %d bytes. Error: %d", n, error);
        break;
    case READ_RECV_EXACT:
        if (result == 0) {
            if (error == SSL_ERROR_ZERO_RETURN)
                LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                          "SSL_read in recv_exact failed attempting to receive %d bytes, connection was shutdown "
                          "cleanly. Error: %d",
                          n, error);
            return -1;
        }
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "SSL_read in recv_exact error attempting to receive %d bytes. Error: %d", n,
                  error);
        break;
    }
    if (error == SSL_ERROR_SYSCALL)
        NetworkTransportImpl::LogSslSyscallErrors();
    return -1;
}

long TlsByteChannel::Send(const Span* spans, int count, size_t* sent)
{
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += spans[i].size;
    *sent = 0;
    const int logged = static_cast<int>(std::min<size_t>(total, INT_MAX));

    // The first record carries the header and as much of the payload as
    // fits, so that a small frame costs one record; the rest is written from
    // where it lies.
    if (!m_record)
        m_record.reset(new uint8_t[kRecordSize]);
    size_t staged = 0;
    int index = 0;
    size_t offset = 0;
    while (index < count && staged < kRecordSize) {
        size_t take = std::min(spans[index].size - offset, kRecordSize - staged);
        // An empty span may have no data pointer at all.
        if (take != 0)
            std::memcpy(m_record.get() + staged, spans[index].data + offset, take);
        staged += take;
        offset += take;
        if (offset == spans[index].size) {
            ++index;
            offset = 0;
        }
    }
    long result = WriteAll(m_record.get(), static_cast<int>(staged), logged);
    if (result <= 0)
        return result;
    *sent = staged;
    for (; index < count; ++index, offset = 0) {
        while (offset < spans[index].size) {
            int piece = static_cast<int>(std::min<size_t>(spans[index].size - offset, INT_MAX / 2));
            result = WriteAll(spans[index].data + offset, piece, logged);
            if (result <= 0)
                return result;
            offset += static_cast<size_t>(piece);
            *sent += static_cast<size_t>(piece);
        }
    }
    return static_cast<long>(total);
}

long TlsByteChannel::WriteAll(const uint8_t* data, int n, int total)
{
    if (n == 0)
        return 0;
    bool waited = false;
    for (;;) {
        int result;
        int error;
        bool wroteToSocket;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ERR_clear_error();
            BIO* socketBio = SSL_get_wbio(m_ssl);
            const uint64_t before = BIO_number_written(socketBio);
            result = SSL_write(m_ssl, data, n);
            error = SSL_get_error(m_ssl, result);
            wroteToSocket = BIO_number_written(socketBio) != before;
        }
        if (result > 0)
            return n;
        if (error == SSL_ERROR_WANT_WRITE) {
            // A full socket is waited for; a socket that was writable and
            // took nothing is TLS asking to write again.
            if (waited && !wroteToSocket)
                LOG_WRITE(LOG_LEVEL_WARNING, 0, "SSL_write failed (WANT_WRITE), going to retry. %d bytes, Error: %d",
                          total, error);
            waited = m_waiter->WaitSocket(SocketApi::POLL_WRITABLE, UINT64_MAX);
            if (waited)
                continue;
        } else if (error == SSL_ERROR_WANT_READ && !m_waiter->IsClosing()) {
            // The reader thread consumes what TLS waits for.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (result == 0) {
            if (error == SSL_ERROR_ZERO_RETURN)
                LOG_WRITE(LOG_LEVEL_SEVERE, 0,
                          "SSL_write failed attempting to send %d bytes, connection was shutdown cleanly. Error: %d",
                          total, error);
            return 0;
        }
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "SSL_write error attempting to send %d bytes. Error: %d", total, error);
        if (error == SSL_ERROR_SYSCALL)
            NetworkTransportImpl::LogSslSyscallErrors();
        return -1;
    }
}

}  // namespace tavrelo
