// Loopback throughput of 1 KiB, 64 KiB and 1 MiB messages through the
// framed transport, plain and with TLS 1.2, next to a plain TCP socket pair
// and a TLS 1.2 socket pair (OpenSSL directly) moving the same bytes. Each
// case runs in interleaved rounds (Rounds.h) and prints one line: the median
// and min-max of both speeds, of the per-round cost ratio and of our speed as
// a fraction of the reference's, and the median ratio of the CPU time (all
// threads, both ends) spent per byte, which a loaded machine disturbs less
// than the throughput. The transport sends to a raw peer
// ("send"), receives from one ("recv") and, plain, talks to a second
// transport ("pair").
//   transport_bench [plain|tls] [1KiB|64KiB|1MiB] [rounds] [send|recv|pair]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "IRefCountImpl.h"
#include "ITransport.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"
#include "Rounds.h"
#include "TestPorts.h"

using namespace tavrelo;
using Clock = std::chrono::steady_clock;

namespace {

const UUID kType(0x7a49fb65u, 0x09ab, 0x11de, 0x8c300800200c9a66ull);
// The IPv4 loopback address in host byte order: the socket code below passes it through htonl,
// while OpenConnection gets it as it stands.
constexpr uint32_t kLoopback = 0x7F000001u;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// ---------------------------------------------------------------------------
// Sockets and TLS for the reference pairs and the TLS peer

int Listen(uint16_t* port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero sin_port, and binding to port 0 lets the kernel pick a free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, 8);
    // getsockname reads back the port that bind chose. It comes in network order, so ntohs turns
    // it into the number that Connect and OpenConnection take.
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

int Connect(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(kLoopback);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Turns off Nagle's algorithm, which could otherwise hold back a small write until earlier
    // data is acknowledged and so distort the 1 KiB cases.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

int AcceptOne(int listener)
{
    int fd = ::accept(listener, nullptr, nullptr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

struct Pem {
    std::string certificate;
    std::string key;
};

// Runs the openssl command to make a self-signed certificate and its key in a temporary folder,
// reads both into memory and deletes the files. The process exits with status 1 if the folder or
// the certificate cannot be made.
Pem MakeCertificate()
{
    // A writable array, not a pointer to a literal, because mkdtemp replaces the six X characters
    // in place.
    char folder[] = "/tmp/transport-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        std::exit(1);
    std::string base(folder);
    // -nodes leaves the key unencrypted, so that ServerContext can load it without a passphrase.
    std::string command = "openssl req -x509 -nodes -newkey rsa:2048 -days 1 -subj /CN=bench -keyout " + base +
                          "/key.pem -out " + base + "/cert.pem >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    auto read = [](const std::string& path) {
        std::ifstream file(path);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    };
    Pem pem{read(base + "/cert.pem"), read(base + "/key.pem")};
    // Both files have to go first, as rmdir removes only an empty folder.
    std::remove((base + "/cert.pem").c_str());
    std::remove((base + "/key.pem").c_str());
    ::rmdir(folder);
    return pem;
}

SSL_CTX* ServerContext(const Pem& pem)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // Minimum and maximum are the same version, so the handshake cannot settle on TLS 1.3, and the
    // reference pair and the TLS peer of the transport run the same protocol version.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    BIO* bio = BIO_new_mem_buf(pem.certificate.data(), static_cast<int>(pem.certificate.size()));
    X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    bio = BIO_new_mem_buf(pem.key.data(), static_cast<int>(pem.key.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    SSL_CTX_use_certificate(context, x509);
    SSL_CTX_use_PrivateKey(context, key);
    // The context took its own references to the certificate and the key, so the local ones are
    // dropped here. The caller owns the returned context and frees it with SSL_CTX_free.
    X509_free(x509);
    EVP_PKEY_free(key);
    return context;
}

SSL_CTX* ClientContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    // The certificate is self-signed and made for this run, so no trust store knows it; with peer
    // verification on, the handshake would fail.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    return context;
}

// Writes the whole buffer through TLS when ssl is set and straight to the socket otherwise. One
// call may take only part of the data, so the loop carries on from sent; a result of zero or less
// ends it with false.
bool SendAll(int fd, SSL* ssl, const char* data, size_t size)
{
    size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising
        // SIGPIPE, which would end the process.
        long n = ssl != nullptr ? SSL_write(ssl, data + sent, static_cast<int>(size - sent))
                                : ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads and discards exactly total bytes, or returns false when the connection ends or fails
// first. Each read asks for at most what is still missing, so it never waits for bytes beyond
// total.
bool Drain(int fd, SSL* ssl, size_t total)
{
    std::vector<char> buffer(1 << 20);
    size_t received = 0;
    while (received < total) {
        long n = ssl != nullptr
                     ? SSL_read(ssl, buffer.data(), static_cast<int>(std::min(buffer.size(), total - received)))
                     : ::recv(fd, buffer.data(), std::min(buffer.size(), total - received), 0);
        if (n <= 0)
            return false;
        received += static_cast<size_t>(n);
    }
    return true;
}

// Process CPU seconds (all threads, user and system).
double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Whole seconds and microseconds are summed apart: 2 s + 700000 us of user time and 1 s +
    // 600000 us of system time give 3 + 1.3 = 4.3.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double mbps = 0;
    double cpuNsPerByte = 0;  // both ends of the connection
};

// Times the data phase of a run.
class Meter {
public:
    // Construction starts both clocks, so a Meter has to be created after connections, handshakes
    // and payloads are ready; whatever runs before it stays out of the result.
    Meter() : m_start(Clock::now()), m_cpu(CpuSeconds()) {}
    Result Finish(size_t bytes) const
    {
        Result result;
        // Megabytes here are 10^6 bytes: 268435456 bytes (256 MiB) in 0.5 s give about 537.
        result.mbps = static_cast<double>(bytes) / 1e6 / Seconds(Clock::now() - m_start);
        // CPU seconds become nanoseconds per byte: 0.5 s for 268435456 bytes is about 1.86. Both
        // ends run in this process, so its CPU time covers the two of them.
        result.cpuNsPerByte = (CpuSeconds() - m_cpu) * 1e9 / static_cast<double>(bytes);
        return result;
    }

private:
    Clock::time_point m_start;
    double m_cpu;
};

// A socket pair (plain or TLS 1.2) moving count messages of size bytes.
Result ReferencePair(size_t size, size_t count, const Pem* pem)
{
    uint16_t port = 0;
    int listener = Listen(&port);
    SSL_CTX* serverContext = pem != nullptr ? ServerContext(*pem) : nullptr;
    SSL_CTX* clientContext = pem != nullptr ? ClientContext() : nullptr;
    int receiverFd = -1;
    SSL* receiverSsl = nullptr;
    // Accepting needs its own thread: SSL_accept and SSL_connect each block until the other side
    // answers, so running them one after the other on a single thread would hang.
    std::thread acceptor([&] {
        receiverFd = AcceptOne(listener);
        if (serverContext != nullptr) {
            receiverSsl = SSL_new(serverContext);
            SSL_set_fd(receiverSsl, receiverFd);
            SSL_accept(receiverSsl);
        }
    });
    // The socket is already listening, so this connect can complete before the acceptor thread
    // reaches accept.
    int senderFd = Connect(port);
    SSL* senderSsl = nullptr;
    if (clientContext != nullptr) {
        senderSsl = SSL_new(clientContext);
        SSL_set_fd(senderSsl, senderFd);
        SSL_connect(senderSsl);
    }
    // The join ends the setup and makes receiverFd and receiverSsl, written by the thread, valid
    // to read here.
    acceptor.join();

    std::string message(size, 'm');
    Meter meter;
    // Reading has to go on beside the sends; otherwise the socket buffers would fill and the
    // sender would block for good.
    std::thread reader([&] { Drain(receiverFd, receiverSsl, size * count); });
    for (size_t i = 0; i < count; ++i)
        SendAll(senderFd, senderSsl, message.data(), message.size());
    // The clock stops only after the reader is done, so bytes still lying in socket buffers do not
    // count as moved.
    reader.join();
    Result result = meter.Finish(size * count);

    // The plain case passes null pointers here, which the OpenSSL free functions ignore.
    // SSL_set_fd does not hand over the descriptor, so the sockets are closed separately.
    SSL_free(senderSsl);
    SSL_free(receiverSsl);
    SSL_CTX_free(serverContext);
    SSL_CTX_free(clientContext);
    ::close(senderFd);
    ::close(receiverFd);
    ::close(listener);
    return result;
}

// ---------------------------------------------------------------------------
// The transport

class Counter : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    RESULT OnDataReady(UUID, UUID, IDataStream* data) override
    {
        uint32_t size = 0;
        data->GetSize(size);
        std::lock_guard<std::mutex> lock(mutex);
        bytes += size;
        ++messages;
        // target stays at SIZE_MAX until WaitMessages sets it, so messages arriving before the
        // wait are counted without a notification.
        if (messages >= target)
            cond.notify_all();
        return RESULT_OK;
    }
    RESULT OnEvent(const UUID&, int32_t) override { return RESULT_OK; }
    bool WaitMessages(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        target = count;
        // The predicate is tested before blocking, so a count reached earlier returns at once. The
        // result is false if 120 seconds pass without reaching it.
        return cond.wait_for(lock, std::chrono::seconds(120), [&] { return messages >= count; });
    }
    std::mutex mutex;
    std::condition_variable cond;
    size_t bytes = 0;
    size_t messages = 0;
    size_t target = SIZE_MAX;
};

RefHolder<IDataStream> Payload(size_t size)
{
    IDataStream* stream = nullptr;
    CreateNetworkDataStream(&stream);
    RefHolder<IDataStream> holder;
    holder.Attach(stream);
    std::string bytes(size, 'm');
    stream->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return holder;
}

// Two framed transports in this process, plain.
Result TransportPair(size_t size, size_t count)
{
    ITransport* server = nullptr;
    uint16_t port = 0;
    // Another process can take the picked port before Initialize uses it, so a failed start is
    // released and tried again with a new port, up to five times.
    for (int attempt = 0; attempt < 5 && server == nullptr; ++attempt) {
        port = tavrelo::test::PickFreePort();
        NetworkTransport::CreateInstance(0, port, &server);
        if (server->Initialize(true, true) != RESULT_OK) {
            server->Release();
            server = nullptr;
        }
    }
    if (server == nullptr)
        std::exit(2);
    RefHolder<Counter> counter;
    counter.Attach(new Counter());
    // Registered before the client connects, so that the first message already finds the counter.
    server->AddNotify(counter.Get());
    ITransport* client = nullptr;
    NetworkTransport::CreateInstance(0, 0, &client);
    client->Initialize(true, true);
    UUID id;
    if (client->OpenConnection(kLoopback, port, &id, 0) != RESULT_OK)
        std::exit(2);

    RefHolder<IDataStream> payload = Payload(size);
    IDataStream* parts[] = {payload.Get()};
    Meter meter;
    for (size_t i = 0; i < count; ++i)
        client->Write(id, kType, parts, 1, 0);
    // Waits for delivery at the server, not just for the last Write to return, so the measured
    // time covers the whole path.
    counter->WaitMessages(count);
    Result result = meter.Finish(size * count);
    client->Finalize();
    client->Release();
    server->Finalize();
    server->Release();
    return result;
}

// One transport against a peer that speaks the greeting (with TLS through
// OpenSSL when pem is given): the transport sending or receiving.
Result TransportWithPeer(size_t size, size_t count, const Pem* pem, bool transportSends)
{
    uint16_t port = 0;
    int listener = Listen(&port);
    SSL_CTX* serverContext = pem != nullptr ? ServerContext(*pem) : nullptr;
    int peerFd = -1;
    SSL* peerSsl = nullptr;
    std::thread acceptor([&] {
        peerFd = AcceptOne(listener);
        // The peer's side of the greeting is a fixed tag, a UUID as text and two single bytes, the
        // last of which is 1 when TLS follows and 0 when it does not.
        std::string greeting = "TAVTRPT0002" + UUID("4bb66990-daad-11e3-9c1a-0800200c9a66").ToString();
        greeting.push_back(1);
        greeting.push_back(serverContext != nullptr ? 1 : 0);
        // The null ssl sends the greeting in clear even in a TLS run; the handshake starts only
        // after it.
        SendAll(peerFd, nullptr, greeting.data(), greeting.size());
        if (serverContext != nullptr) {
            peerSsl = SSL_new(serverContext);
            SSL_set_fd(peerSsl, peerFd);
            SSL_accept(peerSsl);
        }
    });
    ITransport* client = nullptr;
    NetworkTransport::CreateInstance(0, 0, &client);
    client->Initialize(true, true);
    RefHolder<Counter> counter;
    counter.Attach(new Counter());
    client->AddNotify(counter.Get());
    UUID id;
    if (client->OpenConnection(kLoopback, port, &id, 5000) != RESULT_OK)
        std::exit(3);
    acceptor.join();

    std::string frame;
    if (!transportSends) {
        // The explicit length keeps the closing zero byte, which a plain C string assignment would
        // drop.
        frame.assign("TVLMSG\0", 7);
        // The payload size goes out as four bytes, lowest first: 1024 becomes 00 04 00 00.
        for (int i = 0; i < 4; ++i)
            frame.push_back(static_cast<char>(static_cast<uint32_t>(size) >> (8 * i)));
        IDataStream* typeStream = nullptr;
        CreateNetworkDataStream(&typeStream);
        kType.Serialize(typeStream);
        std::string typeBytes;
        uint32_t length = 0;
        typeStream->ReadRemaining(typeBytes, length);
        typeStream->Release();
        frame += typeBytes + std::string(size, 'm');
    }
    RefHolder<IDataStream> payload = Payload(size);
    IDataStream* parts[] = {payload.Get()};

    Meter meter;
    if (transportSends) {
        // Each message carries 27 bytes ahead of its payload: 7 of tag, 4 of size and 16 of type.
        // At 1 KiB that is 1051 bytes per message, or 68878336 for 65536 messages.
        std::thread reader([&] { Drain(peerFd, peerSsl, (27 + size) * count); });
        for (size_t i = 0; i < count; ++i)
            client->Write(id, kType, parts, 1, 0);
        reader.join();
    } else {
        for (size_t i = 0; i < count; ++i)
            SendAll(peerFd, peerSsl, frame.data(), frame.size());
        counter->WaitMessages(count);
    }
    // Only payload bytes are counted, so the framing shows up as a cost of the transport.
    Result result = meter.Finish(size * count);

    client->Finalize();
    client->Release();
    SSL_free(peerSsl);
    SSL_CTX_free(serverContext);
    ::close(peerFd);
    ::close(listener);
    return result;
}

// ---------------------------------------------------------------------------
// Interleaved rounds

// Runs ours and the reference in interleaved rounds (Rounds.h) and prints
// one line; the cost of a round is its time for the same bytes.
void RunCase(const std::string& name, const char* referenceName, int rounds, const std::function<Result()>& ours,
             const std::function<Result()>& reference)
{
    std::vector<Result> results[2];
    auto side = [&](int which, const std::function<Result()>& run) {
        // which and run are captured by value because they are parameters of side and are gone
        // once it returns; results outlives the closures and is shared by reference.
        return [&, which, run]() -> double {
            const Result result = run();
            results[which].push_back(result);
            // Both sides move the same payload, so the inverse speed stands in for time: 500 MB/s
            // costs 0.002. A speed of zero yields -1 instead of a division by zero.
            return result.mbps > 0 ? 1.0 / result.mbps : -1;
        };
    };
    const auto series = bench::Interleave(rounds, {side(0, ours), side(1, reference)});
    if (series.empty()) {
        std::printf("%s failed\n", name.c_str());
        return;
    }
    std::vector<double> mbps[2];
    std::vector<double> cpu[2];
    for (int which = 0; which < 2; ++which) {
        for (const Result& result : results[which]) {
            mbps[which].push_back(result.mbps);
            cpu[which].push_back(result.cpuNsPerByte);
        }
    }
    const std::string referenceKey = std::string(referenceName) + "_MBps";
    std::printf("%s %s %s %s %s cpu_per_byte_ratio=%.2f rounds=%d\n", name.c_str(),
                bench::Field("MBps", bench::SpreadOf(mbps[0]), "%.0f").c_str(),
                bench::Field(referenceKey.c_str(), bench::SpreadOf(mbps[1]), "%.0f").c_str(),
                bench::RatioField(series[0], series[1]).c_str(), bench::SpeedOfRefField(series[0], series[1]).c_str(),
                bench::SpreadOf(bench::Ratios(cpu[0], cpu[1])).median, rounds);
    // Output to a pipe or file is buffered, so flushing shows each line as soon as its case ends.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const std::string onlySize = argc > 2 ? argv[2] : "";
    // atoi gives 0 for text that is not a number, which max raises to one round.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    const std::string onlyCase = argc > 4 ? argv[4] : "";
    auto run = [&](const std::string& prefix, const char* direction, const char* referenceName,
                   const std::function<Result()>& ours, const std::function<Result()>& reference) {
        if (onlyCase.empty() || onlyCase == direction)
            RunCase(prefix + direction, referenceName, rounds, ours, reference);
    };
    // Made before the filters are looked at, so a plain-only run needs the openssl command too.
    Pem pem = MakeCertificate();
    // Counts move about 256 MiB plain and 128 MiB with TLS per run.
    struct Size {
        const char* name;
        size_t bytes;
        size_t plainCount;
        size_t tlsCount;
    };
    // The 1 KiB row moves 64 MiB plain and 32 MiB with TLS; the other two rows move 256 MiB and
    // 128 MiB.
    const Size sizes[] = {
        {"1KiB", 1024, 65536, 32768},
        {"64KiB", 64 * 1024, 4096, 2048},
        {"1MiB", 1024 * 1024, 256, 128},
    };
    for (const Size& size : sizes) {
        if (only == "tls")
            break;
        if (!onlySize.empty() && onlySize != size.name)
            continue;
        const std::string prefix = std::string("transport_") + size.name + "_plain_";
        // Captures size by reference, which holds because run finishes all rounds before the loop
        // moves on.
        auto reference = [&] { return ReferencePair(size.bytes, size.plainCount, nullptr); };
        run(
            prefix, "send", "raw_tcp", [&] { return TransportWithPeer(size.bytes, size.plainCount, nullptr, true); },
            reference);
        run(
            prefix, "recv", "raw_tcp", [&] { return TransportWithPeer(size.bytes, size.plainCount, nullptr, false); },
            reference);
        run(
            prefix, "pair", "raw_tcp", [&] { return TransportPair(size.bytes, size.plainCount); }, reference);
    }
    // There is no pair case here, since TransportPair sets up plain transports only.
    for (const Size& size : sizes) {
        if (only == "plain")
            break;
        if (!onlySize.empty() && onlySize != size.name)
            continue;
        const std::string prefix = std::string("transport_") + size.name + "_tls_";
        auto reference = [&] { return ReferencePair(size.bytes, size.tlsCount, &pem); };
        run(
            prefix, "send", "raw_tls", [&] { return TransportWithPeer(size.bytes, size.tlsCount, &pem, true); },
            reference);
        run(
            prefix, "recv", "raw_tls", [&] { return TransportWithPeer(size.bytes, size.tlsCount, &pem, false); },
            reference);
    }
    return 0;
}
