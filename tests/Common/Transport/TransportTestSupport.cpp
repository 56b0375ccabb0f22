/*
 * Gives the transport tests a peer and observers that work below and beside the transport under
 * test. Byte-string builders compose greetings and frames, RawPeer moves such bytes over one
 * socket, and once a TLS handshake has been started the same Send and RecvExact calls go through
 * OpenSSL. On the receiving side, Recorder stores what the transport delivers from its own threads
 * and wakes waiting tests through a condition variable, while LogCapture stores log text under a
 * mutex. The TLS contexts for servers share one certificate generated on first use.
 */
#include "TransportTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "ILogger.h"
#include "NetworkDataStream.h"

using namespace tavrelo;

namespace transport_test {

// Lets the id serialize itself into a network stream and reads the result back, so the bytes have
// the order that stream produces.
Bytes UuidBytes(const UUID& id)
{
    RefHolder<IDataStream> stream;
    IDataStream* raw = nullptr;
    CreateNetworkDataStream(&raw);
    stream.Attach(raw);
    id.Serialize(raw);
    return ReadAll(raw);
}

Bytes FrameHeader(const UUID& type, uint32_t length)
{
    // The explicit count of 7 keeps the trailing zero byte, which a plain string literal
    // conversion would drop.
    Bytes header("TVLMSG\0", 7);
    // The length goes out low byte first: 102400 is 0x00019000 and becomes 00 90 01 00. With the 7
    // bytes before it and the 16 of the type, a header is 27 bytes.
    for (int i = 0; i < 4; ++i)
        header.push_back(static_cast<char>(length >> (8 * i)));
    return header + UuidBytes(type);
}

// The length in the header counts the payload alone, not the 27 header bytes. An empty payload
// gives a bare header with length 0, which is how Ping builds its frame.
Bytes FrameBytes(const UUID& type, const Bytes& payload)
{
    return FrameHeader(type, static_cast<uint32_t>(payload.size())) + payload;
}

// The text part is followed by two binary bytes when options are wanted: 0x01, then 1 or 0 for
// TLS. Without options the tls argument has no effect.
Bytes Greeting(const UUID& id, bool withOptions, bool tls)
{
    Bytes greeting = "TAVTRPT0002" + id.ToString();
    if (withOptions) {
        greeting.push_back(0x01);
        greeting.push_back(tls ? 0x01 : 0x00);
    }
    return greeting;
}

Bytes KeepAliveSetup(uint32_t intervalMs, uint32_t timeoutMs)
{
    Bytes payload;
    // Both values are written low byte first, the interval before the time-out, for a payload of 8
    // bytes. An interval of 2000 (0x7D0) becomes D0 07 00 00.
    for (uint32_t value : {intervalMs, timeoutMs})
        for (int i = 0; i < 4; ++i)
            payload.push_back(static_cast<char>(value >> (8 * i)));
    return FrameBytes(KEEPALIVE_SETUP_MESSAGE_TYPE, payload);
}

Bytes Ping()
{
    return FrameBytes(KEEPALIVE_PING_MESSAGE_TYPE, Bytes());
}

RefHolder<IDataStream> StreamOf(const Bytes& bytes)
{
    IDataStream* raw = nullptr;
    CreateNetworkDataStream(&raw);
    RefHolder<IDataStream> stream;
    stream.Attach(raw);
    // Empty input leaves the new stream as it was created, with no zero-length write.
    if (!bytes.empty())
        raw->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return stream;
}

Bytes ReadAll(IDataStream* stream)
{
    std::string bytes;
    uint32_t length = 0;
    stream->ReadRemaining(bytes, length);
    // Only the reported length counts, so anything the string holds beyond it is cut off.
    return bytes.substr(0, length);
}

// ---------------------------------------------------------------------------

RawPeer::~RawPeer()
{
    Close();
}

// Ownership of the socket and the TLS state moves over. The source is left at -1 and null so that
// its destructor does not close what this object now holds.
RawPeer::RawPeer(RawPeer&& other) noexcept : m_fd(other.m_fd), m_ssl(other.m_ssl)
{
    other.m_fd = -1;
    other.m_ssl = nullptr;
}

// Whatever this peer held is closed before it takes over the other socket. The self check matters
// because Close would otherwise destroy the very handles about to be copied.
RawPeer& RawPeer::operator=(RawPeer&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_ssl = other.m_ssl;
        other.m_fd = -1;
        other.m_ssl = nullptr;
    }
    return *this;
}

// Can be called repeatedly, since both members are cleared. SSL_free comes with no shutdown call,
// so no TLS close alert is sent and the other side just sees the TCP connection end. SSL_set_fd
// leaves the descriptor to its caller, hence the separate close.
void RawPeer::Close()
{
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void RawPeer::Reset()
{
    // Lingering switched on with zero seconds makes close drop unsent data and send RST in place
    // of an orderly FIN. It has to be set while the descriptor is still open.
    linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    ::close(m_fd);
    m_fd = -1;
}

// Starts from a peer that holds no socket. After a failed connect the descriptor stays in m_fd
// until Close or the destructor, so Valid() does not tell whether the connection was made; the
// return value does.
bool RawPeer::Connect(uint16_t port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(kLoopback);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    // Switches off Nagle's algorithm so that small frames leave at once instead of waiting for
    // earlier data to be acknowledged.
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return true;
}

// A hang-up or socket error also makes poll return a positive count, so the caller goes on to read
// and finds the end there. A failing poll is reported like a time-out.
bool RawPeer::WaitFor(short events, int timeoutMs)
{
    pollfd entry{m_fd, events, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

bool RawPeer::Send(const Bytes& bytes)
{
    size_t sent = 0;
    // A call may accept only part of the data, so the loop resumes at the first unsent byte. On
    // the plain path MSG_NOSIGNAL turns a write to a closed connection into an error return
    // instead of a SIGPIPE.
    while (sent < bytes.size()) {
        long result;
        if (m_ssl != nullptr)
            result = SSL_write(m_ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        else
            result = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result <= 0)
            return false;
        sent += static_cast<size_t>(result);
    }
    return true;
}

bool RawPeer::SendTlsRecordsAtOnce(const std::vector<Bytes>& records)
{
    if (m_ssl == nullptr)
        return false;
    // The records are written to memory, then the socket gets them back.
    BIO* socket = SSL_get_wbio(m_ssl);
    // Replacing the write BIO drops the session's reference to the old one. The extra reference
    // keeps the socket BIO alive until it is put back below.
    BIO_up_ref(socket);
    BIO* memory = BIO_new(BIO_s_mem());
    SSL_set0_wbio(m_ssl, memory);
    bool written = true;
    // After a failed write the remaining records are skipped, but the function still runs on to
    // restore the socket BIO.
    for (const Bytes& record : records)
        written = written &&
                  SSL_write(m_ssl, record.data(), static_cast<int>(record.size())) == static_cast<int>(record.size());
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    // Copied before the swap back, because SSL_set0_wbio frees the memory BIO and the buffer that
    // data points into.
    const Bytes wire(data, static_cast<size_t>(length));
    SSL_set0_wbio(m_ssl, socket);
    // These bytes are already encrypted, so they go straight to the socket; SSL_write would
    // encrypt them a second time.
    for (size_t sent = 0; written && sent < wire.size();) {
        const long result = ::send(m_fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
        written = result > 0;
        sent += written ? static_cast<size_t>(result) : 0;
    }
    return written;
}

bool RawPeer::RecvExact(size_t n, Bytes* out, int timeoutMs)
{
    out->clear();
    // One deadline covers the whole call, so slow pieces do not extend it. On failure, out keeps
    // what had arrived by then.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    while (out->size() < n) {
        // Bytes that OpenSSL has already decrypted no longer show up in poll. If a 33-byte frame
        // came in one record and the caller read its 27-byte header, the other 6 wait inside the
        // session, and polling for them could time out.
        if (m_ssl == nullptr || SSL_pending(m_ssl) == 0) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0 || !WaitFor(POLLIN, left))
                return false;
        }
        // Never asks for more than is missing, so bytes of the next frame stay available to the
        // next call.
        size_t want = std::min(sizeof(buffer), n - out->size());
        long result;
        if (m_ssl != nullptr) {
            result = SSL_read(m_ssl, buffer, static_cast<int>(want));
            // No application data could be handed out yet, so the loop waits again under the same
            // deadline. Other results of zero or less end the call as a failure.
            if (result <= 0 && SSL_get_error(m_ssl, static_cast<int>(result)) == SSL_ERROR_WANT_READ)
                continue;
        } else {
            result = ::recv(m_fd, buffer, want, 0);
        }
        if (result <= 0)
            return false;
        out->append(buffer, static_cast<size_t>(result));
    }
    return true;
}

// Keeps collecting until the time runs out or the connection ends, so with a peer that stays open
// it takes the full time-out even after data has come.
Bytes RawPeer::RecvSome(int timeoutMs)
{
    Bytes out;
    char buffer[65536];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || !WaitFor(POLLIN, left))
            return out;
        long result =
            m_ssl != nullptr ? SSL_read(m_ssl, buffer, sizeof(buffer)) : ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (result <= 0)
            return out;
        out.append(buffer, static_cast<size_t>(result));
    }
}

// Reads the socket directly, beneath any TLS session, and throws the data away. A TLS close alert
// therefore counts as ordinary bytes and only the end of the TCP connection gives true. The
// session cannot be read sensibly afterwards.
bool RawPeer::WaitClosed(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || !WaitFor(POLLIN, left))
            return false;
        long result = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (result <= 0)
            return true;
    }
}

bool RawPeer::StartTlsServer(SSL_CTX* context, int timeoutMs)
{
    // From here on Send and RecvExact take the TLS path, as they test m_ssl. It stays set when the
    // handshake fails, and Close frees it.
    m_ssl = SSL_new(context);
    SSL_set_fd(m_ssl, m_fd);
    WaitFor(POLLIN, timeoutMs);
    return SSL_accept(m_ssl) == 1;
}

// Connect has to come first, since the session is bound to the descriptor in m_fd. The handshake
// runs on the calling thread.
bool RawPeer::StartTlsClient(SSL_CTX* context, int /*timeoutMs*/)
{
    m_ssl = SSL_new(context);
    SSL_set_fd(m_ssl, m_fd);
    return SSL_connect(m_ssl) == 1;
}

RawListener::RawListener(uint32_t ipv4)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system pick a free one at bind; getsockname then reports
    // which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ipv4);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(m_fd, 16);
    socklen_t length = sizeof(address);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

RawListener::~RawListener()
{
    ::close(m_fd);
}

// Leaves peer untouched on failure. On success the move assignment closes any socket that peer
// still held.
bool RawListener::Accept(RawPeer* peer, int timeoutMs)
{
    pollfd entry{m_fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0)
        return false;
    int fd = ::accept(m_fd, nullptr, nullptr);
    if (fd < 0)
        return false;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    *peer = RawPeer(fd);
    return true;
}

// ---------------------------------------------------------------------------

RESULT Recorder::OnDataReady(UUID connectionId, UUID messageType, IDataStream* data)
{
    // A test sets removed once it has taken the recorder off the transport; calls that still come
    // in are counted as well as recorded.
    if (removed.load())
        callsAfterRemoval.fetch_add(1);
    Message message{connectionId, messageType, ReadAll(data)};
    std::function<void(const Message&)> callback;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The callback is copied under the lock but run without it, so it may itself call
        // Messages() or SetOnMessage(). The mutex is not recursive and would deadlock otherwise.
        callback = onMessage;
    }
    if (callback)
        callback(message);
    {
        // Stored only after the callback has returned, so a test released by WaitMessages knows
        // the callback for that message is done.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(message);
    }
    m_cond.notify_all();
    return RESULT_OK;
}

RESULT Recorder::OnEvent(const UUID& connectionId, int32_t event)
{
    if (removed.load())
        callsAfterRemoval.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({connectionId, event});
    }
    m_cond.notify_all();
    return RESULT_OK;
}

// Counts all messages since the recorder was made, not just new ones: after two have been seen,
// waiting for one more means passing 3. Messages that came before the call count too.
bool Recorder::WaitMessages(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_messages.size() >= count; });
}

bool Recorder::WaitEvents(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_events.size() >= count; });
}

// Takes effect with the next delivery; one that has already copied the old callback still runs
// that one.
void Recorder::SetOnMessage(std::function<void(const Message&)> callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    onMessage = std::move(callback);
}

// Returns a copy, so a test can index into it while deliveries go on.
std::vector<Message> Recorder::Messages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::vector<EventRecord> Recorder::Events()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

size_t Recorder::CountEvents(int32_t event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t count = 0;
    for (const EventRecord& record : m_events)
        if (record.event == event)
            ++count;
    return count;
}

// A raw record is a 4-byte peer address, a 4-byte count and then the data, both numbers in host
// byte order. "hello\n" arrives as 14 bytes with a count of 6. With no messages the result is
// empty and recordsValid stays true.
Bytes Recorder::RawBytes(uint32_t expectedPeer, bool* recordsValid)
{
    *recordsValid = true;
    Bytes all;
    for (const Message& message : Messages()) {
        const Bytes& record = message.payload;
        // Too short to hold a header, or not a raw record; it adds no data. The size check also
        // keeps the subtraction of 8 below from wrapping around.
        if (record.size() < 8 || !message.type.IsNil()) {
            *recordsValid = false;
            continue;
        }
        uint32_t peer = 0;
        uint32_t count = 0;
        std::memcpy(&peer, record.data(), 4);
        std::memcpy(&count, record.data() + 4, 4);
        // A wrong header marks the result invalid, yet the record's data is still appended so that
        // the test can show it.
        if (peer != expectedPeer || count == 0 || count > RAW_READ_SIZE || count != record.size() - 8)
            *recordsValid = false;
        all += record.substr(8);
    }
    return all;
}

// ---------------------------------------------------------------------------

class LogCapture::Store : public ILogStore, public IRefCountImpl {
public:
    // Keeps only the message text. The lock is needed because lines may be logged by one thread
    // while a test searches them on another.
    void Write(uint32_t, const std::string&, const std::string&, int64_t, uint32_t, int32_t,
               const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

LogCapture::LogCapture() : m_store(new Store())
{
    ILogger* logger = nullptr;
    GetLogger(&logger);
    logger->AddLogStore(m_store);
    logger->Release();
}

LogCapture::~LogCapture()
{
    // The store is taken off the logger before this object gives up its own reference.
    ILogger* logger = nullptr;
    GetLogger(&logger);
    logger->RemoveLogStore(m_store);
    logger->Release();
    m_store->Release();
}

bool LogCapture::Contains(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    for (const std::string& line : m_store->lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// A line that holds the text twice counts once.
size_t LogCapture::Count(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    size_t count = 0;
    for (const std::string& line : m_store->lines)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

bool LogCapture::WaitFor(const std::string& text, int timeoutMs)
{
    return WaitUntil([&] { return Contains(text); }, timeoutMs);
}

// ---------------------------------------------------------------------------

namespace {
// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}
}  // namespace

// Created on the first call and kept for the rest of the process, so the fingerprint stays equal
// to that of the certificate the server contexts present. The process aborts if the openssl tool
// fails.
const TestCertificate& Certificate()
{
    static TestCertificate* certificate = [] {
        // Must be a writable array, as mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/transport-tls-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        std::string base(folder);
        std::string command = "openssl req -x509 -nodes -newkey rsa:2048 -days 2 -subj /CN=display.test -keyout " +
                              base + "/key.pem -out " + base + "/cert.pem >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::abort();
        auto* made = new TestCertificate();
        made->certificatePem = ReadFile(base + "/cert.pem");
        made->privateKeyPem = ReadFile(base + "/key.pem");
        // Both files are no longer needed once read, and rmdir succeeds only on an empty folder.
        std::remove((base + "/cert.pem").c_str());
        std::remove((base + "/key.pem").c_str());
        ::rmdir(folder);
        BIO* bio = BIO_new_mem_buf(made->certificatePem.data(), static_cast<int>(made->certificatePem.size()));
        X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // Hashes the DER form, not the PEM text, which is why the certificate is parsed first.
        // SHA-256 gives 32 raw bytes.
        X509_digest(x509, EVP_sha256(), digest, &length);
        made->sha256.assign(reinterpret_cast<char*>(digest), length);
        X509_free(x509);
        BIO_free(bio);
        return made;
    }();
    return *certificate;
}

// The caller owns the context and frees it with SSL_CTX_free.
SSL_CTX* NewServerContext()
{
    const TestCertificate& certificate = Certificate();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* bio = BIO_new_mem_buf(certificate.certificatePem.data(), static_cast<int>(certificate.certificatePem.size()));
    X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    bio = BIO_new_mem_buf(certificate.privateKeyPem.data(), static_cast<int>(certificate.privateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    SSL_CTX_use_certificate(context, x509);
    SSL_CTX_use_PrivateKey(context, key);
    // The context holds its own references to the certificate and key, so the local ones can go.
    X509_free(x509);
    EVP_PKEY_free(key);
    return context;
}

SSL_CTX* NewClientContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // The test certificate is self-signed, so verification against known authorities would end the
    // handshake.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    return context;
}

// The predicate is tested before the clock, so even a time-out of zero checks it once, and a
// condition met during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace transport_test
