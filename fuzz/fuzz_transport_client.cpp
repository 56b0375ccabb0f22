// The connecting side of the transport against a display that sends the
// input: the greeting and then the byte stream of the connection, in clear
// or inside TLS. The first input byte chooses how:
//   bit 0 set: the next 49 bytes are the greeting as they are;
//   else a valid greeting, asking for TLS when bit 1 is set, after which
//   the display runs the TLS handshake and sends the rest encrypted
//   (ending with a TLS close when bit 2 is set).
// A connection that opens must report its close once the display has
// closed; one that never does is a hang.
#include "IRefCountImpl.h"
#include "ITransport.h"
#include "RefHolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <string>

using namespace tavrelo;

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

class ClosedWatcher : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    RESULT OnDataReady(UUID, UUID, IDataStream* data) override
    {
        // Read what a listener would: the whole payload.
        std::string bytes;
        uint32_t length = 0;
        data->ReadRemaining(bytes, length);
        return RESULT_OK;
    }
    RESULT OnEvent(const UUID& id, int32_t event) override
    {
        if (event == TRANSPORT_EVENT_CLOSED) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed.insert(id);
            m_cv.notify_all();
        }
        return RESULT_OK;
    }
    bool WaitClosed(const UUID& id)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool closed = m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_closed.count(id) > 0; });
        m_closed.erase(id);
        return closed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::set<UUID> m_closed;
};

// A self-signed P-256 certificate made in memory.
SSL_CTX* NewServerContext()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("display"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return context;
}

// The display's side, made once.
struct Display {
    int listener = -1;
    uint16_t port = 0;
    SSL_CTX* tls = nullptr;
};

Display& TheDisplay()
{
    static Display display = [] {
        Display h;
        h.listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        ::bind(h.listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(h.listener, 16);
        socklen_t length = sizeof(address);
        ::getsockname(h.listener, reinterpret_cast<sockaddr*>(&address), &length);
        h.port = ntohs(address.sin_port);
        h.tls = NewServerContext();
        return h;
    }();
    return display;
}

int AcceptOne(int listener)
{
    // libFuzzer's timer interrupts the wait now and then.
    pollfd entry{listener, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, 5000);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return -1;
    int fd = ::accept(listener, nullptr, nullptr);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    return fd;
}

void SendAll(int fd, SSL* ssl, const uint8_t* data, size_t size)
{
    size_t sent = 0;
    while (sent < size) {
        long n = ssl != nullptr ? SSL_write(ssl, data + sent, static_cast<int>(size - sent))
                                : ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Display& display = TheDisplay();
    // A transport of its own for every input: its threads and connections
    // are all gone when the input is done.
    ITransport* transport = nullptr;
    NetworkTransport::CreateInstance(0, 0, &transport);
    transport->Initialize(true, true);
    RefHolder<ClosedWatcher> watcher;
    watcher.Attach(new ClosedWatcher());
    transport->AddNotify(watcher.Get());
    const uint8_t mode = data[0];
    ++data;
    --size;
    const bool rawGreeting = (mode & 1) != 0;
    const bool tls = !rawGreeting && (mode & 2) != 0;

    std::string greeting;
    if (rawGreeting) {
        const size_t n = std::min<size_t>(size, 49);
        greeting.assign(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
    } else {
        greeting = "TAVTRPT0002" + UUID("4bb66990-daad-11e3-9c1a-0800200c9a66").ToString();
        greeting.push_back(1);
        greeting.push_back(tls ? 1 : 0);
    }

    UUID id;
    auto opening =
        std::async(std::launch::async, [&] { return transport->OpenConnection(kLoopback, display.port, &id, 2000); });
    int fd = AcceptOne(display.listener);
    if (fd < 0) {
        std::fprintf(stderr, "the transport never connected\n");
        __builtin_trap();
    }
    SendAll(fd, nullptr, reinterpret_cast<const uint8_t*>(greeting.data()), greeting.size());
    SSL* ssl = nullptr;
    if (tls) {
        ssl = SSL_new(display.tls);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ssl = nullptr;
        }
    }
    if (!tls || ssl != nullptr)
        SendAll(fd, ssl, data, size);
    if (ssl != nullptr && (mode & 4) != 0)
        SSL_shutdown(ssl);
    ::shutdown(fd, SHUT_WR);

    const RESULT opened = opening.get();
    if (opened == RESULT_OK && !watcher->WaitClosed(id)) {
        std::fprintf(stderr, "the reader hung on this input\n");
        __builtin_trap();
    }
    SSL_free(ssl);
    ::close(fd);
    transport->Finalize();
    transport->Release();
    return 0;
}
