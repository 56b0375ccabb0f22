#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CriticalSection.h"
#include "IRefCountImpl.h"
#include "ITransport.h"
#include "Mutex.h"
#include "RefHolder.h"
#include "SocketApi.h"
#include "SocketWaker.h"
#include "SpareDescriptor.h"
#include "Thread.h"
#include "TransportClock.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tavrelo {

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
    RESULT AbortConnection(const UUID& connectionId) override;
    RESULT CloseAllConnections() override;
    RESULT AbortOpens() override;
    RESULT GetPeerIpv4(const UUID& connectionId, uint32_t* ipv4) override;
    RESULT GetPeerPort(const UUID& connectionId, uint16_t* port) override;
    RESULT BeginWrite() override;
    RESULT EndWrite() override;
    RESULT ConnectionReadyForWrite(const UUID& connectionId, bool* ready) override;
    RESULT WaitForSendQueue(const UUID& connectionId, uint32_t maxBytes, uint32_t stallMs) override;
    RESULT WaitUntilSent(const UUID& connectionId, uint32_t takenWithinMs, uint32_t stallMs) override;
    RESULT Write(const UUID& connectionId, const UUID& messageType, IDataStream** parts, uint32_t count,
                 uint32_t timeoutMs) override;
    RESULT WriteText(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs) override;
    RESULT WriteTextSynchronous(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs) override;
    RESULT GetStatistics(int32_t* connectionCount) override;
    RESULT ResolveHostName(const std::string& host, uint32_t* ipv4) override;
    RESULT GetPeerCertificateFingerprint(const UUID& connectionId, std::vector<uint8_t>* sha256) override;
    bool IsNotificationThread() override;
    RESULT AddReaderNotify(ITransportNotify* notify) override;

    // The listener pass: waits until a peer comes, the listener's state
    // changes or it is stopped.
    bool ThreadFunc() override;
    // Also ends the listener's wait for a peer.
    void Wake() override;

    // Logs errno and drains the calling thread's OpenSSL error queue.
    static void LogSslSyscallErrors();

protected:
    ~NetworkTransportImpl() override;

private:
    // Takes a reference on the manager (and notification thread) while the
    // object is initialised; false otherwise.
    bool GetWorkers(RefHolder<ConnectionManager>* manager, RefHolder<NotificationThread>* notify);
    // Both send-queue waits: takenWithinMs 0 never lets sent suffice.
    RESULT WaitOnSendQueue(const UUID& connectionId, uint32_t maxBytes, uint32_t takenWithinMs, uint32_t stallMs);
    RESULT OpenListenSocket(uint16_t port, bool retryBind, SocketApi::Handle* out);
    void ReleaseTlsContext();
    RESULT CreateTlsContext();
    // Runs `change` under the listen lock, which the listener holds while it
    // waits for a peer: the listener is asked to let go, and waits until the
    // change is done.
    void ChangeListenSocket(const std::function<void()>& change);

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
    // Ends the listener's wait; its thread alone makes it (a transport that
    // never listens holds none).
    SocketWaker m_listenWaker{SocketWaker::Deferred{}};
    // The listener pass's: it refuses a waiting peer with the spare when no
    // descriptor is left to accept with, and says so once per shortage.
    SpareDescriptor m_acceptSpare;
    bool m_acceptStarved = false;
    // Changes of the listen socket waiting for the listen lock.
    std::atomic<int> m_listenChanges{0};
    // Connections being opened, so that closing every connection also ends
    // an open under way; a close counted meanwhile fails the open. Once
    // opens are aborted, none begins.
    std::mutex m_openingLock;
    std::vector<Connection*> m_opening;
    uint64_t m_closeAllCount = 0;
    bool m_opensAborted = false;
};

}  // namespace tavrelo
