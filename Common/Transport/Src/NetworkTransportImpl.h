#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "CriticalSection.h"
#include "Event.h"
#include "ExecutionQueue.h"
#include "IRefCountImpl.h"
#include "ITransport.h"
#include "Mutex.h"
#include "RefHolder.h"
#include "SocketApi.h"
#include "Thread.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tavrelo {

class ConnectionReaper;

class NetworkTransportImpl : public ITransport, public Thread, public IRefCountImpl {
public:
    class Connection;
    class ConnectionManager;
    class NotificationThread;

    NetworkTransportImpl(uint32_t ipv4, uint16_t port, bool framed, bool greeting, const TlsParameters* tls);

    RESULT Initialize(bool asyncNotify, bool enabled) override;
    RESULT SetEnabled(bool enabled) override;
    RESULT ReleaseListenerPort() override;
    RESULT ChangeListenerPort(uint16_t port) override;
    RESULT SetConnectionSocketDscp(UUID connectionId, int32_t dscp) override;
    RESULT Finalize() override;
    RESULT SetEncryptionEnabled(bool enabled) override;
    RESULT AddNotify(ITransportNotify* notify) override;
    RESULT SetKeepAlive(const UUID& connectionId, uint32_t intervalMs, uint32_t timeoutMs) override;
    RESULT SetIdleConnectionPurgeEnabled(bool enabled) override;
    RESULT RemoveNotify(ITransportNotify* notify) override;
    RESULT OpenConnection(uint32_t ipv4, uint16_t port, UUID* connectionId, uint32_t timeoutMs) override;
    RESULT CloseConnection(const UUID& connectionId) override;
    RESULT CloseAllConnections() override;
    RESULT GetPeerIpv4(const UUID& connectionId, uint32_t* ipv4) override;
    RESULT BeginWrite() override;
    RESULT EndWrite() override;
    RESULT ConnectionReadyForWrite(const UUID& connectionId, bool* ready) override;
    RESULT Write(const UUID& connectionId, const UUID& messageType, IDataStream** parts, uint32_t count,
                 uint32_t timeoutMs) override;
    RESULT WriteText(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs) override;
    RESULT WriteTextSynchronous(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs) override;
    RESULT GetStatistics(int32_t* connectionCount) override;
    RESULT ResolveHostName(const std::string& host, uint32_t* ipv4) override;
    RESULT GetPeerCertificateFingerprint(const UUID& connectionId, std::vector<uint8_t>* sha256) override;
    bool IsNotificationThread() override;

    // The listener pass.
    bool ThreadFunc() override;

    // Logs errno and drains the calling thread's OpenSSL error queue.
    static void LogSslSyscallErrors();

protected:
    ~NetworkTransportImpl() override;

private:
    // Takes a reference on the manager (and notification thread) while the
    // object is initialised; false otherwise.
    bool GetWorkers(RefHolder<ConnectionManager>* manager, RefHolder<NotificationThread>* notify);
    RESULT OpenListenSocket(uint16_t port, bool retryBind, SocketApi::Handle* out);
    void ReleaseTlsContext();
    RESULT CreateTlsContext();

    bool m_enabled = false;
    bool m_asyncNotify = false;
    RefHolder<ConnectionManager> m_manager;
    RefHolder<NotificationThread> m_notify;
    TlsParameters m_tls;
    SSL_CTX* m_tlsContext = nullptr;
    std::atomic<bool> m_encryptionEnabled{false};
    Mutex m_objectMutex;
    CriticalSection m_listenLock;
    SocketApi::Handle m_listenSocket = SocketApi::INVALID_HANDLE;
    uint32_t m_bindAddress;
    std::atomic<uint16_t> m_port;
    const bool m_framed;
    const bool m_greeting;
    bool m_initialized = false;
    std::atomic<bool> m_listenEnabled{false};
};

// Monotonic milliseconds for idle purging and keep-alive; tests may move it
// forward.
class TransportClock {
public:
    static uint64_t NowMs();
    static void AdvanceForTesting(uint64_t ms);
};

class NetworkTransportImpl::Connection : public Thread, public IRefCountImpl {
public:
    enum ReaderState { MESSAGE_HEADER_READ = 0, MESSAGE_TYPE_READ = 1, MESSAGE_BODY_READ = 2, MESSAGE_COMPLETE = 3 };

    class KeepAliveThread : public Thread {
    public:
        KeepAliveThread();
        ~KeepAliveThread() override;
        void StartKeepAlive(Connection* owner);
        bool ThreadFunc() override;
        void Wake() override;
        void Stop() override;

    private:
        // Sleeps up to ms; returns early when asked to stop.
        void Pause(int ms);

        std::atomic<Connection*> m_owner{nullptr};
        uint32_t m_pingTicks = 0;
        std::mutex m_pauseMutex;
        std::condition_variable m_pauseCond;
        bool m_stopping = false;
    };

    Connection(ConnectionManager* manager, NotificationThread* notify, bool framed, bool greeting);

    // Connecting side: connect, check the greeting, TLS when asked, start the reader.
    RESULT Initialize(uint32_t ipv4, uint16_t port, uint32_t timeoutMs, SSL_CTX* tlsContext);
    // Accepting side: register, greet, start the reader (which runs the TLS
    // handshake and reports the accepted event).
    RESULT Initialize(SocketApi::Handle socket, SSL_CTX* tlsContext, bool encrypt);

    RESULT Write(const UUID& connectionId, const UUID& messageType, IDataStream** parts, uint32_t count,
                 uint32_t timeoutMs);
    RESULT WriteText(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs);
    RESULT SetKeepAlive(uint32_t intervalMs, uint32_t timeoutMs);
    bool ReadyForWrite();
    void PurgeIfIdle();
    static RESULT SetConnectionSocketDscp(Connection* connection, int dscp);
    void CloseSocket();

    const UUID& GetId() const { return m_id; }
    uint32_t GetPeerAddress() const { return m_peerAddress; }
    const std::vector<uint8_t>& GetPeerCertificateSha256() const { return m_peerCertSha256; }
    uint32_t GetKeepAliveInterval() const { return m_keepAliveInterval.load(); }

    bool ThreadFunc() override;
    // -1 error, 0 nothing within 100 ms, 1 data to read.
    int WaitForData();

protected:
    ~Connection() override;

private:
    friend class KeepAliveThread;

    // Result of a read that found nothing to read yet.
    static constexpr int NO_DATA = -2;

    int tavrelo_peek(SocketApi::Handle socket, uint8_t* buffer, int n);
    int tavrelo_recv(SocketApi::Handle socket, uint8_t* buffer, int n);
    int tavrelo_recv_exact(SocketApi::Handle socket, uint8_t* buffer, int n, uint64_t deadlineMs);
    int tavrelo_send(SocketApi::Handle socket, const uint8_t* buffer, int n);
    void SetNonBlocking(SocketApi::Handle socket, bool on);

    // Waits for the socket (TLS: per the last want) until the deadline;
    // false on time-out, close or stop.
    bool WaitSocket(int flags, uint64_t deadlineMs);
    RESULT RunTlsHandshake(bool client, SSL_CTX* tlsContext, uint64_t deadlineMs);
    void CloseAndDrop();
    bool KeepAliveActive();
    bool KeepAliveExpired(uint64_t now);
    bool ServerSetup();
    bool ReadFramed();
    bool ReadRaw();
    // Makes at least n bytes available in the receive buffer, waiting
    // within a frame; false when the connection failed or closed.
    bool FillAtLeast(size_t n);
    // Waits for more bytes of the frame being read; false when the
    // connection closed, failed, expired or is being stopped.
    bool WaitInFrame();
    // One read into the receive buffer: >0 bytes, 0 closed, -1 error, NO_DATA.
    int ReadSome();
    size_t Buffered() const { return m_rxEnd - m_rxBegin; }
    bool GrowPayload(size_t needed);
    void FreePayload();
    void Deliver(const UUID& type, const uint8_t* data, uint32_t length);
    RESULT SendAll(const UUID& connectionId, const char* bytes, size_t size, bool header);

    SSL* m_ssl = nullptr;
    std::mutex m_tlsLock;  // every OpenSSL call on m_ssl
    const bool m_framed;
    const bool m_greeting;
    KeepAliveThread m_pinger;
    std::atomic<uint32_t> m_keepAliveInterval{0};
    std::atomic<uint32_t> m_keepAliveTimeout{0};
    RefHolder<ConnectionManager> m_manager;
    RefHolder<NotificationThread> m_notify;
    UUID m_id;
    std::atomic<SocketApi::Handle> m_socket{SocketApi::INVALID_HANDLE};
    std::atomic<bool> m_closed{false};
    std::mutex m_writeLock;
    bool m_nonBlocking = true;
    uint32_t m_peerAddress = 0;
    std::atomic<uint64_t> m_lastActivity;
    std::atomic<uint64_t> m_lastPing{0};
    bool m_warnedLongSilence = false;
    std::atomic<int> m_state{MESSAGE_HEADER_READ};
    uint32_t m_payloadLength = 0;
    uint32_t m_payloadReceived = 0;
    UUID m_messageType;
    std::unique_ptr<uint8_t[]> m_payload;
    size_t m_payloadCapacity = 0;

    // Accepting side: the reader's first pass finishes the set-up.
    bool m_setupPending = false;
    bool m_setupEncrypt = false;
    SSL_CTX* m_setupContext = nullptr;

    std::vector<uint8_t> m_peerCertSha256;
    std::unique_ptr<char[]> m_sendBuffer;  // under the write lock
    std::vector<uint8_t> m_rx;
    size_t m_rxBegin = 0;
    size_t m_rxEnd = 0;
};

class NetworkTransportImpl::ConnectionManager : public Thread,
                                                public ExecutionQueue,
                                                public ExecutionQueue::IStub,
                                                public IRefCountImpl {
public:
    ConnectionManager();
    RESULT Initialize();
    // Stops the thread, fails every call still queued, drops every
    // connection and refuses later calls. Not on the manager thread.
    void Shutdown();

    RESULT AddConnection(Connection* connection);
    RESULT SetKeepAlive(const UUID& id, uint32_t intervalMs, uint32_t timeoutMs);
    RESULT DeleteConnection(const UUID& id);
    bool ConnectionReadyForWrite(const UUID& id);
    RESULT Write(const UUID& id, const UUID& type, IDataStream** parts, uint32_t count, uint32_t timeoutMs);
    RESULT DeleteAllConnections();
    RESULT WriteText(const UUID& id, IDataStream* text, uint32_t timeoutMs);
    RESULT WriteTextSynchronous(const UUID& id, IDataStream* text, uint32_t timeoutMs);
    RESULT GetPeerIpv4(const UUID& id, uint32_t* out);
    RESULT SetConnectionSocketDscp(UUID id, int32_t dscp);
    RESULT GetPeerCertificateFingerprint(const UUID& id, std::vector<uint8_t>* out);

    void SetPurgeEnabled(bool enabled) { m_purgeEnabled.store(enabled); }
    // True once Shutdown began: writers blocked on a stalled peer give up.
    bool IsShuttingDown() const { return m_shuttingDown.load(); }
    uint32_t GetConnectionCount() const { return m_connectionCount.load(); }
    bool IsCurrentThread() const;

    RESULT ExecuteStub(const UUID& objectId, uint16_t operation, IDataStream* input, IDataStream* output) override;
    bool ThreadFunc() override;

protected:
    ~ConnectionManager() override;

private:
    enum Method : uint16_t {
        METHOD_ADD_CONNECTION = 1,
        METHOD_SET_KEEPALIVE = 2,
        METHOD_DELETE_CONNECTION = 3,
        METHOD_READY_FOR_WRITE = 4,
        METHOD_WRITE = 5,
        METHOD_DELETE_ALL = 6,
        METHOD_WRITE_TEXT = 7,
        METHOD_GET_PEER_IPV4 = 8,
        METHOD_SET_DSCP = 9,
        METHOD_GET_PEER_CERT = 10
    };

    enum DirectWrite {
        DIRECT_READY = 0,      // the connection is held; write on this thread
        DIRECT_NOT_FOUND = 1,  // no such connection
        DIRECT_REFUSED = 2,    // shutting down
        DIRECT_QUEUED = 3      // earlier calls are still queued: post behind them
    };

    // Posts one call; waits for it when sync. False when the manager no
    // longer takes calls (nothing posted).
    bool Post(uint16_t method, IDataStream* input, IDataStream* output, bool sync);
    // Looks a connection up for a write on the calling thread and holds it
    // (and the manager's teardown) until EndDirectWrite.
    DirectWrite BeginDirectWrite(const UUID& id, RefHolder<Connection>* connection);
    void EndDirectWrite(RefHolder<Connection>* connection);
    RESULT RunItem(uint16_t method, IDataStream* input, IDataStream* output);
    // Releases the references that a queued call carries, without running it.
    void DropItem(uint16_t method, IDataStream* input, IDataStream* output);

    void _InternalAddConnection(Connection* connection);
    RESULT _InternalSetKeepAlive(const UUID& id, uint32_t intervalMs, uint32_t timeoutMs);
    void _InternalDeleteConnection(const UUID& id);
    bool _InternalConnectionReadyForWrite(const UUID& id);
    RESULT _InternalWrite(const UUID& id, const UUID& type, IDataStream** parts, uint32_t count, uint32_t timeoutMs);
    // Any thread, with the connection looked up (null: not found).
    RESULT _InternalWrite(const UUID& id, Connection* connection, const UUID& type, IDataStream** parts, uint32_t count,
                          uint32_t timeoutMs);
    void _InternalDeleteAllConnections();
    void _InternalWriteText(const UUID& id, IDataStream* text, uint32_t timeoutMs);
    RESULT _InternalGetPeerIpv4(const UUID& id, uint32_t* out);
    void PurgeIdleConnections();

    // Changed only on the manager thread (and by Shutdown once it stopped),
    // always under m_connectionsLock; other threads read it under the lock.
    std::map<UUID, RefHolder<Connection>> m_connections;
    std::mutex m_connectionsLock;
    std::condition_variable m_directDone;
    uint32_t m_directWriters = 0;  // under m_connectionsLock
    // Calls posted and not yet finished; while any is, writes queue behind
    // them so that one thread's operations keep their order.
    std::atomic<uint32_t> m_queued{0};
    std::atomic<uint32_t> m_connectionCount{0};
    std::atomic<bool> m_purgeEnabled{false};
    std::atomic<uint64_t> m_lastPurge;
    CriticalSection m_textResultLock;
    std::map<UUID, RESULT> m_textResults;

    std::mutex m_postLock;
    bool m_accepting = true;
    bool m_draining = false;
    std::atomic<bool> m_running{false};
    std::unique_ptr<ConnectionReaper> m_reaper;
    std::atomic<bool> m_shuttingDown{false};
};

class NetworkTransportImpl::NotificationThread : public Thread,
                                                 public ExecutionQueue,
                                                 public ExecutionQueue::IStub,
                                                 public IRefCountImpl {
public:
    explicit NotificationThread(bool asyncNotify);
    RESULT Initialize();
    // Delivers what is queued (unless called on this thread), then stops
    // the thread and refuses later events.
    void Shutdown();

    RESULT AddNotify(ITransportNotify* notify);
    RESULT RemoveNotify(ITransportNotify* notify);
    RESULT OnEvent(const UUID& id, int32_t event);
    RESULT OnDataReady(UUID id, UUID type, IDataStream* data);
    // Takes over a received payload (allocated with new[]); the stream for
    // the listeners is built on the notification thread, off the reader's path.
    RESULT OnPayloadReady(const UUID& id, const UUID& type, uint8_t* payload, uint32_t length, size_t capacity);
    // Payload buffers come back here once delivered and are reused by the
    // readers: fresh memory for every large frame costs more than a copy.
    uint8_t* TakeBuffer(size_t minimum, size_t* capacity);
    void ReturnBuffer(uint8_t* buffer, size_t capacity);
    bool IsCurrentThread() const;

    RESULT ExecuteStub(const UUID& objectId, uint16_t operation, IDataStream* input, IDataStream* output) override;
    bool ThreadFunc() override;

protected:
    ~NotificationThread() override;

private:
    enum Method : uint16_t { METHOD_ON_EVENT = 1, METHOD_ON_DATA_READY = 2, METHOD_FLUSH = 3, METHOD_ON_PAYLOAD = 4 };

    bool IsListener(ITransportNotify* notify);
    void DeliverToListeners(const UUID& id, const UUID& type, IDataStream* data);
    bool PostLocked(uint16_t method, IDataStream* input, Event* completion);

    CriticalSection m_listenerLock;
    const bool m_asyncNotify;
    std::set<ITransportNotify*> m_listeners;
    // Held shared by every delivery, exclusively by RemoveNotify, so that a
    // removed listener is never called after RemoveNotify returns.
    std::shared_mutex m_deliveryGate;
    std::mutex m_poolLock;
    std::vector<std::pair<uint8_t*, size_t>> m_pool;
    std::mutex m_postLock;
    bool m_accepting = true;
    bool m_draining = false;
    std::atomic<bool> m_running{false};
};

}  // namespace tavrelo
