#pragma once

// What the SDK benchmarks that move files measure against: plain TCP
// sockets over loopback doing the same exchange (the same file read in the
// same chunks, the same waits for the peer), and the process's resident
// memory readings.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Rounds.h"

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:"); -1 when absent.
inline long StatusKb(const char* field)
{
    FILE* f = fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    const size_t n = std::strlen(field);
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0) {
            kb = std::atol(line + n);
        }
    }
    if (f != nullptr) {
        fclose(f);
    }
    return kb;
}

// Resets the peak so the next reading shows one case's own peak.
inline void ResetPeakRss()
{
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f != nullptr) {
        fputs("5", f);
        fclose(f);
    }
}

namespace loopback {

// A side's speed over the rounds, from the seconds it took per round to
// move bytes.
inline std::string SpeedField(const char* key, uint64_t bytes, const std::vector<double>& seconds)
{
    std::vector<double> speeds;
    for (double s : seconds) {
        speeds.push_back(static_cast<double>(bytes) / 1e6 / s);
    }
    const bench::Spread spread = bench::SpreadOf(speeds);
    // Slow links' speeds keep their figures.
    return bench::Field(key, spread, spread.max < 10 ? "%.2f" : "%.0f");
}

// The fields of a transfer's line: both speeds, the cost ratio and our
// speed as a fraction of the reference's.
inline std::string TransferFields(uint64_t bytes, const std::vector<double>& ours, const std::vector<double>& reference,
                                  const char* referenceKey)
{
    return SpeedField("MBps", bytes, ours) + " " + SpeedField(referenceKey, bytes, reference) + " " +
           bench::RatioField(ours, reference) + " " + bench::SpeedOfRefField(ours, reference);
}

// A second reference's speed and ours as a fraction of it, per round.
inline std::string SecondReferenceFields(uint64_t bytes, const std::vector<double>& ours,
                                         const std::vector<double>& reference, const char* referenceKey,
                                         const char* speedOfKey)
{
    return SpeedField(referenceKey, bytes, reference) + " " + bench::SpeedOfRefField(ours, reference, speedOfKey);
}

// A connected loopback socket pair; -1 in both on failure. With noDelay,
// small messages leave at once rather than waiting for the previous one's
// acknowledgement, as the product's transport sets its sockets.
struct SocketPair {
    int a = -1;
    int b = -1;
    explicit SocketPair(bool noDelay = false)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0) {
                ::close(listener);
            }
            return;
        }
        a = ::socket(AF_INET, SOCK_STREAM, 0);
        if (a >= 0 && ::connect(a, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            b = ::accept(listener, nullptr, nullptr);
        }
        ::close(listener);
        if (b < 0 && a >= 0) {
            ::close(a);
            a = -1;
        }
        const int one = 1;
        if (noDelay && Ok() &&
            (::setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0 ||
             ::setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0)) {
            ::close(a);
            ::close(b);
            a = b = -1;
        }
    }
    ~SocketPair()
    {
        if (a >= 0) {
            ::close(a);
        }
        if (b >= 0) {
            ::close(b);
        }
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    bool Ok() const { return a >= 0 && b >= 0; }
};

inline bool SendAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool RecvAll(int fd, void* data, size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, bytes, size, 0);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Sends size bytes of the file from offset in chunks of chunk bytes, each
// read from the file into one buffer and sent behind a 4-byte length, as a
// sender of records does; withPosition puts the low 32 bits of the chunk's
// file position between the length and the bytes.
inline bool SendFileChunks(int socket, int file, uint64_t offset, uint64_t size, size_t chunk,
                           std::vector<char>* buffer, bool withPosition = false)
{
    const size_t head = withPosition ? 8 : 4;
    buffer->resize(chunk + head);
    for (uint64_t sent = 0; sent < size;) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(chunk, size - sent));
        const ssize_t got = ::pread(file, buffer->data() + head, wanted, static_cast<off_t>(offset + sent));
        if (got <= 0) {
            return false;
        }
        const uint32_t length = static_cast<uint32_t>(got);
        const uint32_t position = static_cast<uint32_t>(offset + sent);
        std::memcpy(buffer->data(), &length, 4);
        if (withPosition) {
            std::memcpy(buffer->data() + 4, &position, 4);
        }
        if (!SendAll(socket, buffer->data(), length + head)) {
            return false;
        }
        sent += length;
    }
    return true;
}

// Receives records of a 4-byte length and its bytes until size bytes of
// content came, writing them to out; withPosition expects each chunk's
// position behind its length, as SendFileChunks puts it, counted from offset.
inline bool ReceiveChunks(int socket, uint64_t size, FILE* out, std::vector<char>* buffer, bool withPosition = false,
                          uint64_t offset = 0)
{
    for (uint64_t got = 0; got < size;) {
        uint32_t head[2] = {};
        if (!RecvAll(socket, head, withPosition ? 8 : 4) || head[0] == 0 ||
            (withPosition && head[1] != static_cast<uint32_t>(offset + got))) {
            return false;
        }
        const uint32_t length = head[0];
        if (buffer->size() < length) {
            buffer->resize(length);
        }
        if (!RecvAll(socket, buffer->data(), length)) {
            return false;
        }
        if (out != nullptr) {
            std::fwrite(buffer->data(), 1, length, out);
        }
        got += length;
    }
    return true;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for a stop-and-wait pull of the whole file over a loopback socket
// pair: the puller's fetch(socket, size, position, sink, buffer) asks for
// readSize bytes at a position and takes the answer, writing the bytes to
// /dev/null, then asks for the next read; the server's serve(socket, file,
// buffer) answers one request, false once the puller has gone. Negative on
// failure.
template <typename Serve, typename Fetch>
double PullWith(const std::string& path, uint64_t length, uint32_t readSize, bool noDelay, Serve serve, Fetch fetch)
{
    SocketPair pair(noDelay);
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FILE* sink = std::fopen("/dev/null", "wb");
    if (!pair.Ok() || file < 0 || sink == nullptr) {
        if (file >= 0) {
            ::close(file);
        }
        if (sink != nullptr) {
            std::fclose(sink);
        }
        return -1;
    }
    std::thread server([&] {
        std::vector<char> buffer;
        while (serve(pair.b, file, &buffer)) {
        }
    });
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> buffer;
    bool ok = true;
    for (uint64_t position = 0; ok && position < length;) {
        const uint64_t size = std::min<uint64_t>(readSize, length - position);
        ok = fetch(pair.a, size, position, sink, &buffer);
        position += size;
    }
    const double seconds = SecondsSince(start);
    ::shutdown(pair.a, SHUT_RDWR);
    server.join();
    ::close(file);
    std::fclose(sink);
    return ok ? seconds : -1;
}

// A read request: 4-byte size, 8-byte position.
struct ReadRequest {
    static constexpr size_t kSize = 12;
    uint32_t size = 0;
    uint64_t position = 0;

    bool Send(int socket) const
    {
        char bytes[kSize];
        std::memcpy(bytes, &size, 4);
        std::memcpy(bytes + 4, &position, 8);
        return SendAll(socket, bytes, kSize);
    }
    bool Receive(int socket)
    {
        char bytes[kSize];
        if (!RecvAll(socket, bytes, kSize)) {
            return false;
        }
        std::memcpy(&size, bytes, 4);
        std::memcpy(&position, bytes + 4, 8);
        return true;
    }
    // The bytes the file holds for this request.
    uint64_t Served(uint64_t length) const { return std::min<uint64_t>(size, length - std::min(length, position)); }
};

// Seconds for a stop-and-wait pull of the whole file over plain TCP: the
// puller asks for readSize bytes at a position (12 bytes), the server reads
// them from the file in chunks of chunk bytes and sends each, the puller
// writes them to /dev/null and asks for the next read once the last chunk
// came; negative on failure.
inline double PullSeconds(const std::string& path, uint64_t length, uint32_t readSize, size_t chunk)
{
    auto serve = [&](int socket, int file, std::vector<char>* buffer) {
        ReadRequest request;
        return request.Receive(socket) &&
               SendFileChunks(socket, file, request.position, request.Served(length), chunk, buffer);
    };
    auto fetch = [&](int socket, uint64_t size, uint64_t position, FILE* sink, std::vector<char>* buffer) {
        return ReadRequest{readSize, position}.Send(socket) && ReceiveChunks(socket, size, sink, buffer);
    };
    return PullWith(path, length, readSize, false, serve, fetch);
}

// Seconds for the same pull done as the product's wire must do a read, over
// plain TCP with small fixed-size messages where the wire has calls, each
// side waiting where the wire waits: the puller sends the request (12 bytes)
// and the server answers it (4 bytes) once it has taken it; the server sends
// a reply header (10 bytes), then an End (4 bytes) and waits for the
// puller's acknowledgement (4 bytes); it sends the chunks, each behind its
// 4-byte position, unanswered; then an End, and waits for its
// acknowledgement. The puller counts the read complete when that End came
// and only then asks for the next. Negative on failure.
inline double WirePullSeconds(const std::string& path, uint64_t length, uint32_t readSize, size_t chunk)
{
    constexpr uint32_t kAnswer = 0;
    constexpr uint32_t kMarker = 0x00005555;
    constexpr uint32_t kEnd = 0x00444E45;
    constexpr uint32_t kAck = 0x004B4341;
    // One side's End, answered by the other.
    auto end = [&](int socket) {
        uint32_t ack = 0;
        return SendAll(socket, &kEnd, 4) && RecvAll(socket, &ack, 4) && ack == kAck;
    };
    auto acknowledgeEnd = [&](int socket) {
        uint32_t message = 0;
        return RecvAll(socket, &message, 4) && message == kEnd && SendAll(socket, &kAck, 4);
    };
    uint32_t sequence = 0;
    auto serve = [&](int socket, int file, std::vector<char>* buffer) {
        ReadRequest request;
        if (!request.Receive(socket) || !SendAll(socket, &kAnswer, 4)) {
            return false;
        }
        char header[10];
        const uint16_t code = 0;
        std::memcpy(header, &kMarker, 4);
        std::memcpy(header + 4, &sequence, 4);
        std::memcpy(header + 8, &code, 2);
        ++sequence;
        return SendAll(socket, header, sizeof header) && end(socket) &&
               SendFileChunks(socket, file, request.position, request.Served(length), chunk, buffer, true) &&
               end(socket);
    };
    auto fetch = [&](int socket, uint64_t size, uint64_t position, FILE* sink, std::vector<char>* buffer) {
        uint32_t answer = 1;
        if (!ReadRequest{readSize, position}.Send(socket) || !RecvAll(socket, &answer, 4) || answer != kAnswer) {
            return false;
        }
        char header[10];
        uint32_t marker = 0;
        if (!RecvAll(socket, header, sizeof header)) {
            return false;
        }
        std::memcpy(&marker, header, 4);
        return marker == kMarker && acknowledgeEnd(socket) &&
               ReceiveChunks(socket, size, sink, buffer, true, position) && acknowledgeEnd(socket);
    };
    return PullWith(path, length, readSize, true, serve, fetch);
}

// Seconds for posting the whole file over plain TCP in chunks of chunk
// bytes: one-way when replyEvery is false, with a 4-byte acknowledgement of
// the whole at the end; with replyEvery, stop-and-wait, each chunk
// acknowledged before the next is sent. With storeAt, the receiver writes
// each chunk to that file before acknowledging, as a display storing an
// upload does. Negative on failure.
inline double PostSeconds(const std::string& path, uint64_t length, size_t chunk, bool replyEvery,
                          const std::string& storeAt = std::string())
{
    SocketPair pair;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FILE* store = storeAt.empty() ? nullptr : std::fopen(storeAt.c_str(), "wb");
    if (!pair.Ok() || file < 0 || (!storeAt.empty() && store == nullptr)) {
        if (file >= 0) {
            ::close(file);
        }
        if (store != nullptr) {
            std::fclose(store);
        }
        return -1;
    }
    std::thread receiver([&] {
        std::vector<char> buffer;
        const uint32_t ack = 1;
        for (uint64_t got = 0; got < length;) {
            const uint64_t part = replyEvery ? std::min<uint64_t>(chunk, length - got) : length;
            if (!ReceiveChunks(pair.b, part, store, &buffer)) {
                return;
            }
            got += part;
            if (replyEvery && !SendAll(pair.b, &ack, 4)) {
                return;
            }
        }
        if (!replyEvery) {
            SendAll(pair.b, &ack, 4);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> buffer;
    bool ok = true;
    uint32_t ack = 0;
    for (uint64_t sent = 0; ok && sent < length;) {
        const uint64_t part = replyEvery ? std::min<uint64_t>(chunk, length - sent) : length;
        ok = SendFileChunks(pair.a, file, sent, part, chunk, &buffer) && (!replyEvery || RecvAll(pair.a, &ack, 4));
        sent += part;
    }
    ok = ok && (replyEvery || RecvAll(pair.a, &ack, 4));
    const double seconds = SecondsSince(start);
    ::shutdown(pair.a, SHUT_RDWR);
    receiver.join();
    ::close(file);
    if (store != nullptr) {
        ok = std::fclose(store) == 0 && ok;
    }
    return ok ? seconds : -1;
}

}  // namespace loopback
