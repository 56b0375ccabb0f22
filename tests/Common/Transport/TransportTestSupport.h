#pragma once

// Helpers of the transport tests: a raw-socket peer that speaks the wire
// format byte by byte, a recording listener, a log capture and test
// certificates made by the openssl tool.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "IDataStream.h"
#include "ILogStore.h"
#include "IRefCountImpl.h"
#include "ITransport.h"
#include "RefHolder.h"
#include "TestPorts.h"
#include "UUID.h"

namespace transport_test {

using Bytes = std::string;

constexpr uint32_t kLoopback = 0x7F000001u;
// A message type and a display id the tests send.
inline const tavrelo::UUID kType(0x7a49fb65u, 0x09ab, 0x11de, 0x8c300800200c9a66ull);
inline const tavrelo::UUID kServerId("4bb66990-daad-11e3-9c1a-0800200c9a66");

Bytes FrameBytes(const tavrelo::UUID& type, const Bytes& payload);
Bytes FrameHeader(const tavrelo::UUID& type, uint32_t length);
Bytes UuidBytes(const tavrelo::UUID& id);
Bytes Greeting(const tavrelo::UUID& id, bool withOptions, bool tls);
Bytes KeepAliveSetup(uint32_t intervalMs, uint32_t timeoutMs);
Bytes Ping();
tavrelo::RefHolder<tavrelo::IDataStream> StreamOf(const Bytes& bytes);
Bytes ReadAll(tavrelo::IDataStream* stream);

using tavrelo::test::PickFreePort;

// One TCP socket, plain or with TLS on top, driven by the test.
class RawPeer {
public:
    RawPeer() = default;
    explicit RawPeer(int fd) : m_fd(fd) {}
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    RawPeer(RawPeer&& other) noexcept;
    RawPeer& operator=(RawPeer&& other) noexcept;

    bool Connect(uint16_t port);
    bool Valid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    bool Send(const Bytes& bytes);
    // With TLS: each of the records encrypted in a record of its own (at
    // most 16 KiB each), the lot sent to the socket in one go.
    bool SendTlsRecordsAtOnce(const std::vector<Bytes>& records);
    // Exactly n bytes within the time-out; fewer means failure (closed or late).
    bool RecvExact(size_t n, Bytes* out, int timeoutMs = 5000);
    // Whatever arrives within the time-out.
    Bytes RecvSome(int timeoutMs);
    // True when the peer closed (EOF or reset) within the time-out.
    bool WaitClosed(int timeoutMs);
    // Aborts with a reset, as a vanished peer does.
    void Reset();
    void Close();

    bool StartTlsServer(SSL_CTX* context, int timeoutMs = 5000);
    bool StartTlsClient(SSL_CTX* context, int timeoutMs = 5000);

private:
    bool WaitFor(short events, int timeoutMs);

    int m_fd = -1;
    SSL* m_ssl = nullptr;
};

// A listening socket whose accepted connections become RawPeers.
class RawListener {
public:
    // Listens at ipv4 (host order) on a port of the system's choice.
    explicit RawListener(uint32_t ipv4 = kLoopback);
    ~RawListener();
    uint16_t Port() const { return m_port; }
    bool Accept(RawPeer* peer, int timeoutMs = 5000);

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

struct Message {
    tavrelo::UUID connection;
    tavrelo::UUID type;
    Bytes payload;
};

struct EventRecord {
    tavrelo::UUID connection;
    int32_t event;
};

class Recorder : public tavrelo::ITransport::ITransportNotify, public tavrelo::IRefCountImpl {
public:
    tavrelo::RESULT OnDataReady(tavrelo::UUID connectionId, tavrelo::UUID messageType,
                                tavrelo::IDataStream* data) override;
    tavrelo::RESULT OnEvent(const tavrelo::UUID& connectionId, int32_t event) override;

    bool WaitMessages(size_t count, int timeoutMs = 5000);
    bool WaitEvents(size_t count, int timeoutMs = 5000);
    std::vector<Message> Messages();
    std::vector<EventRecord> Events();
    size_t CountEvents(int32_t event);
    // Concatenated raw-record bytes; checks each record's header on the way.
    Bytes RawBytes(uint32_t expectedPeer, bool* recordsValid);

    // Called on the delivering thread for every message.
    void SetOnMessage(std::function<void(const Message&)> callback);
    std::atomic<bool> removed{false};
    std::atomic<int> callsAfterRemoval{0};

protected:
    ~Recorder() override = default;

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::function<void(const Message&)> onMessage;
    std::vector<Message> m_messages;
    std::vector<EventRecord> m_events;
};

// Collects log lines while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    bool Contains(const std::string& text);
    // The lines that hold the text.
    size_t Count(const std::string& text);
    bool WaitFor(const std::string& text, int timeoutMs);

private:
    class Store;
    Store* m_store;
};

// A self-signed certificate and key made by `openssl req -x509 -nodes`.
struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
    Bytes sha256;  // of the DER certificate
};
const TestCertificate& Certificate();
SSL_CTX* NewServerContext();
SSL_CTX* NewClientContext();

// Polls until the predicate holds or the time-out passes.
bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);

}  // namespace transport_test
