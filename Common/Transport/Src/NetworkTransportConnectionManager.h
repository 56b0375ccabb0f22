#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "CriticalSection.h"
#include "ExecutionQueue.h"
#include "IRefCountImpl.h"
#include "NetworkTransportImpl.h"
#include "RefHolder.h"
#include "Thread.h"
#include "ThreadChecker.h"

namespace tavrelo {

class ConnectionReaper;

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
    // Shuts the connection's socket down on the caller's thread, then drops
    // it as DeleteConnection does: a writer blocked on the socket, maybe
    // this manager's own thread, must not hold the close up.
    RESULT AbortConnection(const UUID& id);
    bool ConnectionReadyForWrite(const UUID& id);
    // On the caller's thread, which must not be the manager thread.
    RESULT WaitForSendQueue(const UUID& id, uint32_t maxBytes, uint32_t takenWithinMs, uint32_t stallMs);
    // hold and held: as Connection::Write (a write queued to the manager
    // thread is never held).
    RESULT Write(const UUID& id, const UUID& type, IDataStream** parts, uint32_t count, uint32_t timeoutMs,
                 bool hold = false, bool* held = nullptr);
    // Sends the frames held on the connection, if it is still there.
    void SendHeld(const UUID& id);
    RESULT DeleteAllConnections();
    RESULT WriteText(const UUID& id, IDataStream* text, uint32_t timeoutMs);
    RESULT WriteTextSynchronous(const UUID& id, IDataStream* text, uint32_t timeoutMs);
    RESULT GetPeerIpv4(const UUID& id, uint32_t* out);
    // port may be null.
    RESULT GetPeerEndPoint(const UUID& id, uint32_t* ipv4, uint16_t* port);
    RESULT SetConnectionSocketDscp(UUID id, int32_t dscp);
    RESULT GetPeerCertificateFingerprint(const UUID& id, std::vector<uint8_t>* out);

    void SetPurgeEnabled(bool enabled) { m_purgeEnabled.store(enabled); }
    // True once Shutdown began: writers blocked on a stalled peer give up.
    bool IsShuttingDown() const { return m_shuttingDown.load(); }
    uint32_t GetConnectionCount() const { return m_connectionCount.load(); }
    bool IsCurrentThread() const;

    RESULT ExecuteStub(const UUID& objectId, uint16_t operation, IDataStream* input, IDataStream* output) override;
    bool OnStart() override;
    bool ThreadFunc() override;

protected:
    ~ConnectionManager() override;

private:
    bool TextWriteFailed(const UUID& id);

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
    DirectWrite BeginDirectWrite(const UUID& id, RefHolder<Connection>* connection, bool evenIfQueued = false);
    void EndDirectWrite(RefHolder<Connection>* connection);
    RESULT RunItem(uint16_t method, IDataStream* input, IDataStream* output);
    // Releases the references that a queued call carries, without running it.
    void DropItem(uint16_t method, IDataStream* input, IDataStream* output);

    RESULT _InternalAddConnection(Connection* connection);
    RESULT _InternalSetKeepAlive(const UUID& id, uint32_t intervalMs, uint32_t timeoutMs);
    void _InternalDeleteConnection(const UUID& id);
    bool _InternalConnectionReadyForWrite(const UUID& id);
    RESULT _InternalWrite(const UUID& id, const UUID& type, IDataStream** parts, uint32_t count, uint32_t timeoutMs);
    // Any thread, with the connection looked up (null: not found).
    RESULT _InternalWrite(const UUID& id, Connection* connection, const UUID& type, IDataStream** parts, uint32_t count,
                          uint32_t timeoutMs);
    void _InternalDeleteAllConnections();
    void _InternalWriteText(const UUID& id, IDataStream* text, uint32_t timeoutMs);
    RESULT _InternalGetPeerIpv4(const UUID& id, uint32_t* out, uint16_t* port);
    void PurgeIdleConnections();

    // Changed only on the manager thread (and by Shutdown once it stopped),
    // always under m_connectionsLock; other threads read it under the lock.
    std::map<UUID, RefHolder<Connection>> m_connections;
    ThreadChecker m_managerThread;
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

}  // namespace tavrelo
