/*
 * Keeps a transport's connections in a map keyed by id and carries out calls on them, either
 * queued to a manager thread or directly on the caller's thread. A queued call is marshalled into
 * a stream, posted, and unpacked by ExecuteStub and RunItem; a synchronous caller waits on an
 * event and then reads the answer from an output stream. Writes, held-frame sends, aborts and
 * send-queue waits borrow a connection between BeginDirectWrite and EndDirectWrite, both under
 * m_connectionsLock. Connections deleted while the manager runs go to a reaper thread. Shutdown
 * refuses new calls, fails the queued ones, waits for the borrowers and only then empties the map.
 */
#include "NetworkTransportConnectionManager.h"

#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "LogRecord.h"
#include "NativeThread.h"
#include "NetworkDataStream.h"
#include "NetworkTransportConnection.h"
#include "TransportMarshal.h"

namespace tavrelo {

namespace {
constexpr uint64_t kPurgeIntervalMs = 30000;
// Holds the manager whose ThreadFunc runs on this thread, so IsCurrentThread can answer on any
// thread without a lock. Storing the object's address instead of a flag keeps several managers in
// one process apart.
thread_local const void* t_managerThread = nullptr;
}  // namespace

// Connections dropped by the manager are destroyed here: a connection's
// destructor waits for its reader, and a reader may itself be waiting for
// the manager (a listener that writes from the reader thread).
class ConnectionReaper {
public:
    ConnectionReaper()
    {
        // Started in the constructor's body, when the mutex, the condition, the queue and m_stop
        // that Run uses are already initialised.
        m_thread.Create([](void* self) { static_cast<ConnectionReaper*>(self)->Run(); }, this);
    }
    ~ConnectionReaper()
    {
        {
            // Set under the mutex so that Run cannot test its condition, miss the change and then
            // sleep through the notification. Run empties the queue before it obeys m_stop, so
            // Join also waits for the connections added last.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cond.notify_all();
        m_thread.Join();
        // Left only when the thread could not be started.
        m_pending.clear();
    }

    void Add(RefHolder<NetworkTransportImpl::Connection>&& connection)
    {
        {
            // The caller's reference is dropped while the mutex is still held. Run needs the same
            // mutex to take the entry, so it cannot release its copy first and leave the caller
            // with the last reference, which would run the destructor on the caller's thread.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.push_back(connection);
            connection.Reset();
        }
        m_cond.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_cond.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            // Stopping alone does not end the loop: with m_stop set and entries still queued, one
            // more batch is released first.
            if (m_pending.empty() && m_stop)
                return;
            std::deque<RefHolder<NetworkTransportImpl::Connection>> batch;
            batch.swap(m_pending);
            // The references are dropped without the mutex. A connection's destructor can wait
            // long for its reader, and meanwhile Add must still get in, as it is called with
            // m_connectionsLock held and would otherwise stall every direct write.
            lock.unlock();
            batch.clear();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<RefHolder<NetworkTransportImpl::Connection>> m_pending;
    bool m_stop = false;
    platform::NativeThread m_thread;
};

NetworkTransportImpl::ConnectionManager::ConnectionManager() : m_lastPurge(TransportClock::NowMs()) {}

NetworkTransportImpl::ConnectionManager::~ConnectionManager()
{
    LOG_WRITE(LOG_LEVEL_SPEW, 3, "ConnectionManager - Destructor - BEGIN");
    Shutdown();
    LOG_WRITE(LOG_LEVEL_SPEW, 3, "ConnectionManager - Destructor - END");
}

RESULT NetworkTransportImpl::ConnectionManager::Initialize()
{
    // The reaper must exist before the thread starts, since the calls run there hand it
    // connections. The stub is registered under the same default UUID that Post passes to Execute,
    // and m_running tells Shutdown that there is something to undo.
    m_reaper.reset(new ConnectionReaper());
    AddStub(UUID(), this);
    ThreadStart(-1);
    m_running.store(true);
    return RESULT_OK;
}

bool NetworkTransportImpl::ConnectionManager::IsCurrentThread() const
{
    return t_managerThread == this;
}

void NetworkTransportImpl::ConnectionManager::Shutdown()
{
    // Set before anything else: from here BeginDirectWrite refuses new borrowers and ExecuteStub
    // drops calls instead of running them.
    m_shuttingDown.store(true);
    {
        // Post tests m_accepting and queues its call under this same lock. Once the flag is
        // cleared here, no call can slip in behind the final ProcessQueue below, where its
        // synchronous caller would wait for an event nobody signals.
        std::lock_guard<std::mutex> lock(m_postLock);
        m_accepting = false;
    }
    Stop();
    // Only the first Shutdown after Initialize goes on. The destructor calls Shutdown again, and a
    // manager that was not initialised has no stub or reaper to take down.
    if (!m_running.exchange(false))
        return;
    // Calls that were queued but never carried out fail now; their waiting
    // callers wake.
    m_draining = true;
    // Runs on the thread that called Shutdown. That is possible because with m_draining set
    // ExecuteStub goes to DropItem, which releases marshalled streams and does not touch the
    // connection map.
    ProcessQueue();
    RemoveStub(UUID());

    std::map<UUID, RefHolder<Connection>> connections;
    {
        // Writers on their own threads hold connections and hand them to the
        // reaper: let them finish (they give up at once now) before both go.
        std::unique_lock<std::mutex> lock(m_connectionsLock);
        for (auto& entry : m_connections)
            entry.second->WakeWriters();
        m_directDone.wait(lock, [this] { return m_directWriters == 0; });
        connections.swap(m_connections);
    }
    m_connectionCount.store(0);
    {
        CriticalSectionLock lock(m_textResultLock);
        m_textResults.clear();
    }
    // Released outside m_connectionsLock, because a connection's destructor waits for its reader.
    // The reaper goes last: until the wait above ended, EndDirectWrite could still hand it
    // connections, and its destructor finishes those.
    connections.clear();
    m_reaper.reset();
}

// Queues one marshalled call for the manager thread and, with sync, returns only after it has run
// or been dropped. True means the call was queued, not that the operation succeeded: that result
// is in output. On false nothing was queued, so the caller must take back the references it put
// into input.
bool NetworkTransportImpl::ConnectionManager::Post(uint16_t method, IDataStream* input, IDataStream* output, bool sync)
{
    Event done(false, false);
    {
        std::lock_guard<std::mutex> lock(m_postLock);
        if (!m_accepting)
            return false;
        // Counted before the call is queued and counted out by ExecuteStub. While the count is not
        // 0, Write goes through the queue too, so a thread that posts a WriteText and then calls
        // Write gets the two sent in that order.
        m_queued.fetch_add(1);
        if (Execute(UUID(), method, input, output, 0, sync ? &done : nullptr) != RESULT_OK) {
            m_queued.fetch_sub(1);
            return false;
        }
    }
    // Done after m_postLock is released, so other callers can post while this one waits. The event
    // lives on this stack frame, which is why a call without sync passes nullptr instead of its
    // address.
    Wake();
    if (sync)
        done.Wait(-1);
    return true;
}

RESULT NetworkTransportImpl::ConnectionManager::AddConnection(Connection* connection)
{
    RefHolder<IDataStream> input = NewStream();
    RefHolder<IDataStream> output = NewStream();
    // The pointer travels without an added reference. The post is synchronous, so the caller's own
    // reference covers the connection until the map has taken one, and a dropped call leaves
    // nothing to release.
    WritePointer(input.Get(), connection);
    if (!Post(METHOD_ADD_CONNECTION, input.Get(), output.Get(), true))
        return RESULT_FAIL;
    // Preset to failure because a call dropped during shutdown leaves the output stream empty.
    int32_t result = RESULT_FAIL;
    output->ReadInt32(result);
    return result;
}

RESULT NetworkTransportImpl::ConnectionManager::SetKeepAlive(const UUID& id, uint32_t intervalMs, uint32_t timeoutMs)
{
    RefHolder<IDataStream> input = NewStream();
    RefHolder<IDataStream> output = NewStream();
    id.Serialize(input.Get());
    input->WriteUint32(intervalMs);
    input->WriteUint32(timeoutMs);
    if (!Post(METHOD_SET_KEEPALIVE, input.Get(), output.Get(), true))
        return RESULT_FAIL;
    int32_t result = RESULT_FAIL;
    output->ReadInt32(result);
    return result;
}

RESULT NetworkTransportImpl::ConnectionManager::DeleteConnection(const UUID& id)
{
    RefHolder<IDataStream> input = NewStream();
    id.Serialize(input.Get());
    // Does not wait, and the outcome of the post is ignored: it is refused only once the manager
    // is shutting down, and Shutdown empties the map itself.
    Post(METHOD_DELETE_CONNECTION, input.Get(), nullptr, false);
    return RESULT_OK;
}

// Closes the socket on the caller's thread before queueing the delete, so the close does not have
// to wait behind calls already queued. evenIfQueued is true for that reason. An unknown id skips
// the close and still queues the delete, which then finds nothing in the map.
RESULT NetworkTransportImpl::ConnectionManager::AbortConnection(const UUID& id)
{
    RefHolder<Connection> connection;
    if (BeginDirectWrite(id, &connection, true) == DIRECT_READY) {
        connection->CloseSocket();
        EndDirectWrite(&connection);
    }
    return DeleteConnection(id);
}

bool NetworkTransportImpl::ConnectionManager::ConnectionReadyForWrite(const UUID& id)
{
    RefHolder<IDataStream> input = NewStream();
    RefHolder<IDataStream> output = NewStream();
    id.Serialize(input.Get());
    if (!Post(METHOD_READY_FOR_WRITE, input.Get(), output.Get(), true))
        return false;
    bool ready = false;
    if (output->ReadBool(ready) != RESULT_OK)
        return false;
    return ready;
}

RESULT NetworkTransportImpl::ConnectionManager::WaitForSendQueue(const UUID& id, uint32_t maxBytes,
                                                                 uint32_t takenWithinMs, uint32_t stallMs)
{
    // The manager thread carries everyone's operations: it never waits here.
    if (IsCurrentThread())
        return LOG_RETURN(RESULT_FAIL, "Send queue wait refused on the connection manager's thread.");
    RefHolder<Connection> connection;
    // Nothing is written, so there is no order to keep with queued calls.
    switch (BeginDirectWrite(id, &connection, true)) {
    case DIRECT_READY: {
        // The borrowed connection counts in m_directWriters for the whole wait. Shutdown waits for
        // that count to reach 0, and so wakes the writers of each connection first.
        const RESULT result = connection->WaitForSendQueue(maxBytes, takenWithinMs, stallMs);
        EndDirectWrite(&connection);
        return result;
    }
    case DIRECT_NOT_FOUND:
        return RESULT_CONNECTION_NOT_FOUND;
    default:
        return RESULT_FAIL;
    }
}

// Borrows a connection for use on the caller's thread. DIRECT_READY is the one answer that fills
// in connection and raises m_directWriters, and it must be paired with EndDirectWrite. Shutdown is
// tested under the lock that Shutdown later takes to wait, so once its wait has ended no new
// borrower can appear. DIRECT_QUEUED sends the caller behind the queued calls; evenIfQueued is for
// operations whose order against them does not matter.
NetworkTransportImpl::ConnectionManager::DirectWrite NetworkTransportImpl::ConnectionManager::BeginDirectWrite(
    const UUID& id, RefHolder<Connection>* connection, bool evenIfQueued)
{
    std::lock_guard<std::mutex> lock(m_connectionsLock);
    if (m_shuttingDown.load())
        return DIRECT_REFUSED;
    if (m_queued.load() != 0 && !evenIfQueued)
        return DIRECT_QUEUED;
    auto found = m_connections.find(id);
    if (found == m_connections.end())
        return DIRECT_NOT_FOUND;
    *connection = found->second;
    ++m_directWriters;
    return DIRECT_READY;
}

void NetworkTransportImpl::ConnectionManager::EndDirectWrite(RefHolder<Connection>* connection)
{
    std::lock_guard<std::mutex> lock(m_connectionsLock);
    auto found = m_connections.find((*connection)->GetId());
    // Pointers are compared as well as ids, since only an entry for this very connection proves
    // that another reference remains. Holding m_connectionsLock keeps that entry from being erased
    // between the test and the Reset.
    if (found != m_connections.end() && found->second.Get() == connection->Get())
        connection->Reset();  // the map's reference remains
    else
        m_reaper->Add(std::move(*connection));  // maybe the last one: never destroyed on a writer's thread
    // The last borrower notifies while holding the lock that Shutdown waits with, so the manager's
    // members are still there when m_directDone is used.
    if (--m_directWriters == 0)
        m_directDone.notify_all();
}

RESULT NetworkTransportImpl::ConnectionManager::Write(const UUID& id, const UUID& type, IDataStream** parts,
                                                      uint32_t count, uint32_t timeoutMs, bool hold, bool* held)
{
    // The frame goes out on the caller's thread under the connection's
    // write lock; a round trip through the manager thread costs more than
    // a small frame's send.
    RefHolder<Connection> connection;
    switch (BeginDirectWrite(id, &connection)) {
    case DIRECT_READY: {
        // Gives the connection back when the scope is left, also if Write throws. A borrow that
        // was not returned would leave m_directWriters above 0 and Shutdown waiting without end.
        struct Direct {
            ConnectionManager* manager;
            RefHolder<Connection>* connection;
            ~Direct() { manager->EndDirectWrite(connection); }
        } direct{this, &connection};
        RESULT result = connection->Write(id, type, parts, count, timeoutMs, hold, held);
        // Writes no longer wake the manager; the idle purge still runs on time.
        if (m_purgeEnabled.load() && TransportClock::NowMs() - m_lastPurge.load() > kPurgeIntervalMs)
            Wake();
        return result;
    }
    case DIRECT_NOT_FOUND:
        // With a null connection this only logs and returns RESULT_CONNECTION_NOT_FOUND, the same
        // answer the queued path gives for an unknown id.
        return _InternalWrite(id, nullptr, type, parts, count, timeoutMs);
    case DIRECT_REFUSED:
        return RESULT_FAIL;
    case DIRECT_QUEUED:
        break;
    }

    // The queued path does not pass on hold and held: the manager thread calls the connection's
    // Write with their defaults, so the frame is sent rather than kept, and *held stays as the
    // caller set it.
    RefHolder<IDataStream> input = NewStream();
    RefHolder<IDataStream> output = NewStream();
    id.Serialize(input.Get());
    type.Serialize(input.Get());
    input->WriteUint32(count);
    input->WriteUint32(timeoutMs);
    // Each stream gets a reference for its trip through the queue. Exactly one side releases it:
    // RunItem after the write, DropItem during shutdown, or the loop below when the post is
    // refused. Null parts are marshalled as they are, so the count still matches the number of
    // pointers.
    for (uint32_t i = 0; i < count; ++i) {
        if (parts[i] != nullptr)
            parts[i]->AddRef();
        WritePointer(input.Get(), parts[i]);
    }
    if (!Post(METHOD_WRITE, input.Get(), output.Get(), true)) {
        for (uint32_t i = 0; i < count; ++i)
            if (parts[i] != nullptr)
                parts[i]->Release();
        return RESULT_FAIL;
    }
    int32_t result = RESULT_FAIL;
    output->ReadInt32(result);
    return result;
}

void NetworkTransportImpl::ConnectionManager::SendHeld(const UUID& id)
{
    // Held frames are older than any write queued to the manager thread.
    RefHolder<Connection> connection;
    if (BeginDirectWrite(id, &connection, true) != DIRECT_READY)
        return;
    connection->SendHeld();
    EndDirectWrite(&connection);
}

RESULT NetworkTransportImpl::ConnectionManager::DeleteAllConnections()
{
    // No output stream goes along, which is why RunItem tests output for null before it answers
    // this method.
    RefHolder<IDataStream> input = NewStream();
    Post(METHOD_DELETE_ALL, input.Get(), nullptr, false);
    return RESULT_OK;
}

// Looked up without inserting: a write to a connection that is already gone
// must not leave an entry behind.
bool NetworkTransportImpl::ConnectionManager::TextWriteFailed(const UUID& id)
{
    CriticalSectionLock lock(m_textResultLock);
    const auto found = m_textResults.find(id);
    return found != m_textResults.end() && found->second == RESULT_WRITE_FAILED;
}

// Queues the text and returns at once, so RESULT_OK says nothing about the send. The send's result
// is kept in m_textResults, and a later call for the same id is refused if it was
// RESULT_WRITE_FAILED. Other failures do not block later texts.
RESULT NetworkTransportImpl::ConnectionManager::WriteText(const UUID& id, IDataStream* text, uint32_t timeoutMs)
{
    if (TextWriteFailed(id))
        return RESULT_WRITE_FAILED;
    RefHolder<IDataStream> input = NewStream();
    id.Serialize(input.Get());
    input->WriteUint32(timeoutMs);
    if (text != nullptr)
        text->AddRef();
    WritePointer(input.Get(), text);
    if (!Post(METHOD_WRITE_TEXT, input.Get(), nullptr, false)) {
        if (text != nullptr)
            text->Release();
        return RESULT_FAIL;
    }
    return RESULT_OK;
}

RESULT NetworkTransportImpl::ConnectionManager::WriteTextSynchronous(const UUID& id, IDataStream* text,
                                                                     uint32_t timeoutMs)
{
    if (TextWriteFailed(id))
        return RESULT_WRITE_FAILED;
    RefHolder<IDataStream> input = NewStream();
    RefHolder<IDataStream> output = NewStream();
    id.Serialize(input.Get());
    input->WriteUint32(timeoutMs);
    if (text != nullptr)
        text->AddRef();
    WritePointer(input.Get(), text);
    // Waits until the text has been handled, but the output stream is not read: RunItem leaves the
    // write's result in m_textResults, where the next text call looks. RESULT_OK here means the
    // queue has dealt with the call.
    if (!Post(METHOD_WRITE_TEXT, input.Get(), output.Get(), true)) {
        if (text != nullptr)
            text->Release();
        return RESULT_FAIL;
    }
    return RESULT_OK;
}

RESULT NetworkTransportImpl::ConnectionManager::GetPeerIpv4(const UUID& id, uint32_t* out)
{
    return GetPeerEndPoint(id, out, nullptr);
}

RESULT NetworkTransportImpl::ConnectionManager::GetPeerEndPoint(const UUID& id, uint32_t* ipv4, uint16_t* port)
{
    RefHolder<IDataStream> input = NewStream();
    RefHolder<IDataStream> output = NewStream();
    id.Serialize(input.Get());
    *ipv4 = 0;
    if (port != nullptr)
        *port = 0;
    if (!Post(METHOD_GET_PEER_IPV4, input.Get(), output.Get(), true))
        return RESULT_FAIL;
    uint32_t address = 0;
    int32_t result = RESULT_FAIL;
    uint16_t peerPort = 0;
    // The fields must be read in the order RunItem writes them: address, result, port. The out
    // values were zeroed before the post, so a refused call leaves zeros behind.
    output->ReadUint32(address);
    if (output->ReadInt32(result) != RESULT_OK || output->ReadUint16(peerPort) != RESULT_OK)
        return RESULT_FAIL;
    *ipv4 = address;
    if (port != nullptr)
        *port = peerPort;
    return result;
}

RESULT NetworkTransportImpl::ConnectionManager::SetConnectionSocketDscp(UUID id, int32_t dscp)
{
    RefHolder<IDataStream> input = NewStream();
    RefHolder<IDataStream> output = NewStream();
    id.Serialize(input.Get());
    // The signed value crosses the stream as 32 unsigned bits and is cast back in RunItem: -1
    // travels as 4294967295 and arrives as -1.
    input->WriteUint32(static_cast<uint32_t>(dscp));
    if (!Post(METHOD_SET_DSCP, input.Get(), output.Get(), true))
        return RESULT_FAIL;
    int32_t result = RESULT_FAIL;
    output->ReadInt32(result);
    return result;
}

RESULT NetworkTransportImpl::ConnectionManager::GetPeerCertificateFingerprint(const UUID& id, std::vector<uint8_t>* out)
{
    RefHolder<IDataStream> input = NewStream();
    RefHolder<IDataStream> output = NewStream();
    id.Serialize(input.Get());
    out->clear();
    if (!Post(METHOD_GET_PEER_CERT, input.Get(), output.Get(), true))
        return RESULT_FAIL;
    int32_t result = RESULT_FAIL;
    std::string fingerprint;
    if (output->ReadInt32(result) != RESULT_OK)
        return RESULT_FAIL;
    // The string follows only a RESULT_OK answer. It carries raw bytes, so both ends copy by range
    // instead of treating it as text; in the other cases out stays empty.
    if (result == RESULT_OK && output->ReadString(fingerprint) == RESULT_OK)
        out->assign(fingerprint.begin(), fingerprint.end());
    return result;
}

// ---------------------------------------------------------------------------
// Manager thread

RESULT NetworkTransportImpl::ConnectionManager::ExecuteStub(const UUID& /*objectId*/, uint16_t operation,
                                                            IDataStream* input, IDataStream* output)
{
    // Counted out once the call has run or been dropped, before its waiting
    // caller wakes.
    struct Finished {
        std::atomic<uint32_t>& queued;
        ~Finished() { queued.fetch_sub(1); }
    } finished{m_queued};
    FUNCTION_GUARD_BEGIN
    // Once shutting down, what is still queued fails instead of running.
    if (m_draining || m_shuttingDown.load()) {
        // Nothing is written to output, so a synchronous caller wakes to an empty answer and
        // reports its failure. RESULT_OK only says that the call has been dealt with.
        DropItem(operation, input, output);
        return RESULT_OK;
    }
    return RunItem(operation, input, output);
    FUNCTION_GUARD_END
}

// Releases the stream references that Write and WriteText added before posting. The other methods
// marshal no references of their own and need nothing here. The fields are read in the order they
// were written, because the pointers come last and can be reached only by reading past the rest.
void NetworkTransportImpl::ConnectionManager::DropItem(uint16_t method, IDataStream* input, IDataStream* /*output*/)
{
    UUID id;
    if (method == METHOD_WRITE) {
        UUID type;
        uint32_t count = 0;
        uint32_t timeout = 0;
        id.Deserialize(input);
        type.Deserialize(input);
        input->ReadUint32(count);
        input->ReadUint32(timeout);
        for (uint32_t i = 0; i < count; ++i) {
            IDataStream* part = nullptr;
            if (!ReadPointer(input, &part))
                break;
            if (part != nullptr)
                part->Release();
        }
    } else if (method == METHOD_WRITE_TEXT) {
        uint32_t timeout = 0;
        IDataStream* text = nullptr;
        id.Deserialize(input);
        input->ReadUint32(timeout);
        if (ReadPointer(input, &text) && text != nullptr)
            text->Release();
    }
}

// Unpacks one call and runs it on the manager thread. The return value tells whether the call
// could be carried out; the operation's own result goes into output for the waiting caller. Each
// case must read its fields in the order the matching public method wrote them.
RESULT NetworkTransportImpl::ConnectionManager::RunItem(uint16_t method, IDataStream* input, IDataStream* output)
{
    UUID id;
    switch (method) {
    case METHOD_ADD_CONNECTION: {
        Connection* connection = nullptr;
        if (!ReadPointer(input, &connection) || connection == nullptr)
            return LOG_RETURN(RESULT_FAIL, "Unable to read connection pointer from stream.");
        output->WriteInt32(_InternalAddConnection(connection));
        return RESULT_OK;
    }
    case METHOD_SET_KEEPALIVE: {
        uint32_t interval = 0;
        uint32_t timeout = 0;
        id.Deserialize(input);
        input->ReadUint32(interval);
        input->ReadUint32(timeout);
        output->WriteInt32(_InternalSetKeepAlive(id, interval, timeout));
        return RESULT_OK;
    }
    case METHOD_DELETE_CONNECTION:
        id.Deserialize(input);
        _InternalDeleteConnection(id);
        return RESULT_OK;
    case METHOD_READY_FOR_WRITE:
        id.Deserialize(input);
        output->WriteBool(_InternalConnectionReadyForWrite(id));
        return RESULT_OK;
    case METHOD_WRITE: {
        UUID type;
        uint32_t count = 0;
        uint32_t timeout = 0;
        id.Deserialize(input);
        type.Deserialize(input);
        input->ReadUint32(count);
        input->ReadUint32(timeout);
        std::vector<IDataStream*> parts;
        parts.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            IDataStream* part = nullptr;
            if (!ReadPointer(input, &part)) {
                // Gives back the references of the streams unpacked so far, since the caller has
                // handed them over and will not release them after a successful post.
                for (IDataStream* taken : parts)
                    if (taken != nullptr)
                        taken->Release();
                return LOG_RETURN(RESULT_FAIL, "Unable to marshal stream pointer from stream.");
            }
            parts.push_back(part);
        }
        RESULT result = _InternalWrite(id, type, parts.data(), count, timeout);
        for (IDataStream* part : parts)
            if (part != nullptr)
                part->Release();
        output->WriteInt32(result);
        return RESULT_OK;
    }
    case METHOD_DELETE_ALL:
        _InternalDeleteAllConnections();
        if (output != nullptr)
            output->WriteInt32(RESULT_OK);
        return RESULT_OK;
    case METHOD_WRITE_TEXT: {
        uint32_t timeout = 0;
        IDataStream* text = nullptr;
        id.Deserialize(input);
        input->ReadUint32(timeout);
        if (!ReadPointer(input, &text))
            return LOG_RETURN(RESULT_FAIL, "Unable to marshal stream pointer from stream.");
        // Takes over the reference WriteText added, so it is released on leaving the case whether
        // or not the text was sent.
        RefHolder<IDataStream> holder;
        holder.Attach(text);
        _InternalWriteText(id, text, timeout);
        return RESULT_OK;
    }
    case METHOD_GET_PEER_IPV4: {
        uint32_t address = 0;
        uint16_t port = 0;
        id.Deserialize(input);
        RESULT result = _InternalGetPeerIpv4(id, &address, &port);
        output->WriteUint32(address);
        output->WriteInt32(result);
        output->WriteUint16(port);
        return RESULT_OK;
    }
    case METHOD_SET_DSCP: {
        uint32_t dscp = 0;
        id.Deserialize(input);
        auto found = m_connections.find(id);
        if (found == m_connections.end()) {
            output->WriteInt32(RESULT_FAIL);
            return RESULT_OK;
        }
        input->ReadUint32(dscp);
        output->WriteInt32(Connection::SetConnectionSocketDscp(found->second.Get(), static_cast<int32_t>(dscp)));
        return RESULT_OK;
    }
    case METHOD_GET_PEER_CERT: {
        id.Deserialize(input);
        auto found = m_connections.find(id);
        if (found == m_connections.end()) {
            output->WriteInt32(LOG_RETURN(RESULT_CONNECTION_NOT_FOUND, "Connection not found"));
            return RESULT_OK;
        }
        const std::vector<uint8_t> fingerprint = found->second->GetPeerCertificateSha256();
        if (fingerprint.empty()) {
            output->WriteInt32(RESULT_NOT_AVAILABLE);
            return RESULT_OK;
        }
        output->WriteInt32(RESULT_OK);
        output->WriteString(std::string(fingerprint.begin(), fingerprint.end()));
        return RESULT_OK;
    }
    default:
        return LOG_RETURN(RESULT_FAIL, "Invalid method Id");
    }
}

RESULT NetworkTransportImpl::ConnectionManager::_InternalAddConnection(Connection* connection)
{
    if (!THREAD_CHECK(m_managerThread))
        return RESULT_FAIL;
    const UUID& id = connection->GetId();
    {
        std::lock_guard<std::mutex> connectionsLock(m_connectionsLock);
        // A second add under an id already in the map keeps the first connection. The lock is for
        // threads in BeginDirectWrite, which search the map meanwhile.
        if (m_connections.find(id) == m_connections.end())
            m_connections[id] = connection;
        m_connectionCount.store(static_cast<uint32_t>(m_connections.size()));
    }
    CriticalSectionLock lock(m_textResultLock);
    m_textResults[id] = RESULT_OK;
    return RESULT_OK;
}

RESULT NetworkTransportImpl::ConnectionManager::_InternalSetKeepAlive(const UUID& id, uint32_t intervalMs,
                                                                      uint32_t timeoutMs)
{
    // Searched without m_connectionsLock, as in the other calls on this thread: the map is changed
    // only here on the manager thread, or by Shutdown after Stop. The lock is needed for changes
    // and for lookups from other threads. An id already gone is answered with RESULT_OK.
    auto found = m_connections.find(id);
    if (found == m_connections.end()) {
        LOG_WRITE(LOG_LEVEL_SPEW, 1, "Connection not found");
        return RESULT_OK;
    }
    return found->second->SetKeepAlive(intervalMs, timeoutMs);
}

void NetworkTransportImpl::ConnectionManager::_InternalDeleteConnection(const UUID& id)
{
    if (!THREAD_CHECK(m_managerThread))
        return;
    {
        std::lock_guard<std::mutex> connectionsLock(m_connectionsLock);
        auto found = m_connections.find(id);
        if (found != m_connections.end()) {
            // A reference is taken before the erase, which drops the map's own, so the connection
            // cannot be destroyed here under the lock. A direct writer still using it finds no
            // entry in EndDirectWrite and passes its reference to the reaper too.
            RefHolder<Connection> connection = found->second;
            m_connections.erase(found);
            m_reaper->Add(std::move(connection));
        }
        m_connectionCount.store(static_cast<uint32_t>(m_connections.size()));
    }
    CriticalSectionLock lock(m_textResultLock);
    m_textResults.erase(id);
}

bool NetworkTransportImpl::ConnectionManager::_InternalConnectionReadyForWrite(const UUID& id)
{
    auto found = m_connections.find(id);
    if (found == m_connections.end()) {
        LOG_WRITE(LOG_LEVEL_SPEW, 2, "Connection not found");
        return false;
    }
    return found->second->ReadyForWrite();
}

RESULT NetworkTransportImpl::ConnectionManager::_InternalWrite(const UUID& id, const UUID& type, IDataStream** parts,
                                                               uint32_t count, uint32_t timeoutMs)
{
    auto found = m_connections.find(id);
    return _InternalWrite(id, found != m_connections.end() ? found->second.Get() : nullptr, type, parts, count,
                          timeoutMs);
}

RESULT NetworkTransportImpl::ConnectionManager::_InternalWrite(const UUID& id, Connection* connection, const UUID& type,
                                                               IDataStream** parts, uint32_t count, uint32_t timeoutMs)
{
    if (connection == nullptr)
        return LOG_RETURN(RESULT_CONNECTION_NOT_FOUND, "Connection not found");
    return connection->Write(id, type, parts, count, timeoutMs);
}

void NetworkTransportImpl::ConnectionManager::_InternalDeleteAllConnections()
{
    if (!THREAD_CHECK(m_managerThread))
        return;
    {
        std::lock_guard<std::mutex> connectionsLock(m_connectionsLock);
        // Add empties each holder, so the clear that follows removes only null entries and runs no
        // connection destructor on this thread.
        for (auto& entry : m_connections)
            m_reaper->Add(std::move(entry.second));
        m_connections.clear();
        m_connectionCount.store(0);
    }
    CriticalSectionLock lock(m_textResultLock);
    m_textResults.clear();
}

void NetworkTransportImpl::ConnectionManager::_InternalWriteText(const UUID& id, IDataStream* text, uint32_t timeoutMs)
{
    auto found = m_connections.find(id);
    if (found == m_connections.end()) {
        LOG_WRITE(LOG_LEVEL_SPEW, 1, "Connection not found");
        return;
    }
    // Catches texts queued before an earlier one failed. With three queued and the first ending in
    // RESULT_WRITE_FAILED, the other two return here without being sent.
    if (TextWriteFailed(id))
        return;
    RESULT result = found->second->WriteText(id, text, timeoutMs);
    // Taken only after the send, so callers in TextWriteFailed do not wait behind a slow peer. The
    // entry cannot outlive its connection through this assignment, because deletions run on this
    // same thread.
    CriticalSectionLock lock(m_textResultLock);
    m_textResults[id] = result;
}

RESULT NetworkTransportImpl::ConnectionManager::_InternalGetPeerIpv4(const UUID& id, uint32_t* out, uint16_t* port)
{
    auto found = m_connections.find(id);
    if (found == m_connections.end()) {
        *out = 0;
        *port = 0;
        return LOG_RETURN(RESULT_FAIL, "Connection not found");
    }
    *out = found->second->GetPeerAddress();
    *port = found->second->GetPeerPort();
    return RESULT_OK;
}

void NetworkTransportImpl::ConnectionManager::PurgeIdleConnections()
{
    if (!m_purgeEnabled.load())
        return;
    uint64_t now = TransportClock::NowMs();
    // Write uses the same bound before it wakes this thread: at 30000 ms neither acts, at 30001
    // both do. m_lastPurge is read from the clock again after the loop, so the time a purge takes
    // is not part of the next interval.
    if (now - m_lastPurge <= kPurgeIntervalMs)
        return;
    for (auto& entry : m_connections)
        entry.second->PurgeIfIdle();
    m_lastPurge = TransportClock::NowMs();
}

bool NetworkTransportImpl::ConnectionManager::OnStart()
{
    // Binds the identity that THREAD_CHECK tests before a connection is added or deleted.
    // t_managerThread is separate and serves IsCurrentThread.
    m_managerThread.Bind();
    return true;
}

bool NetworkTransportImpl::ConnectionManager::ThreadFunc()
{
    t_managerThread = this;
    // Queued calls go first, so connections they delete are already out of the map when the idle
    // purge walks it.
    ProcessQueue();
    PurgeIdleConnections();
    return false;
}

}  // namespace tavrelo
