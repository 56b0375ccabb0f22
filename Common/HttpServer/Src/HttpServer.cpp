/*
 * Serves HTTP over a transport that reports raw bytes and connection events. OnDataReady gathers a
 * connection's bytes in a Request until it is complete; Dispatch then picks a handler by path and
 * WriteResponse sends its answer. Replies and refusals alike end in CloseConnection, so a
 * connection carries one request, and its id stays in m_retired until the closed event so that
 * late bytes are dropped. m_lock guards the connection tables and the byte total, and is released
 * while a handler or the peer filter runs. The watchdog thread refuses connections that take too
 * long. Start wires the transport up and Stop takes it down.
 */
#include "HttpServer.h"

#include "FunctionGuard.h"
#include "LogRecord.h"
#include "NetworkDataStream.h"
#include "StringUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <utility>

namespace tavrelo {

namespace {

// The body repeats the 24-byte status line, which is what Content-Length announces. The whole is
// 24 + 25 + 20 + 2 + 24 = 95 bytes, a sum WriteNotFound asserts, so a change of text has to change
// both numbers.
constexpr char NOT_FOUND_REPLY[] =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 24\r\n\r\n"
    "HTTP/1.1 404 Not Found\r\n";
constexpr const char* DEFAULT_HANDLER_BODY =
    "You have accessed a default HTTP handler. Derive a new handler and implement";

// Yields an empty holder when the stream cannot be created, so callers test the result before
// using it.
RefHolder<IDataStream> NewStream()
{
    RefHolder<IDataStream> holder;
    IDataStream* stream = nullptr;
    if (Succeeded(CreateNetworkDataStream(&stream))) {
        holder.Attach(stream);
    }
    return holder;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" without depending on the process locale.
std::string HttpDate(std::time_t now)
{
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    // tm_year counts from 1900, so 94 prints as 1994. The modulo on the weekday and month keeps
    // the index inside the tables.
    std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[utc.tm_wday % 7], utc.tm_mday,
                  MONTHS[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// A steady clock, so setting the system time neither expires connections nor prolongs them. The
// value has no calendar meaning; just differences between two readings count.
uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

const char* ReasonPhrase(int32_t status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

}  // namespace

// The fallback answer of a handler that does not override this. The 76 is the exact length of the
// text without its terminator and has to follow any change to it.
bool HttpServer::IUriHandler::OnRequest(Request* request, IDataStream* body, std::string* headerLines)
{
    (void)request;
    body->WriteBytes(DEFAULT_HANDLER_BODY, 76);
    *headerLines = "Content-Type: text/html\r\n";
    return true;
}

// False tells WriteResponse that the handler does not stream, which sends it on to OnRequest.
bool HttpServer::IUriHandler::OnStreamingRequest(Request* request, IDataStream* out, StreamProgress** progress)
{
    (void)request;
    (void)out;
    (void)progress;
    return false;
}

HttpServer::HttpServer(uint32_t ipv4, uint16_t port, const TlsParameters* tls)
    : m_bindAddress(ipv4), m_port(port), m_clock(&NowMs)
{
    FUNCTION_GUARD_BEGIN
    if (tls != nullptr) {
        // Works on a copy, so the caller's parameters need not outlive the constructor.
        m_tls.reset(new TlsParameters(*tls));
    }
    FUNCTION_GUARD_END
}

HttpServer::~HttpServer()
{
    // The watchdog thread calls back into this object and uses its lock and tables, so it ends
    // before anything else is taken apart.
    m_watchdog.Stop();
    // The creator stops the server first; should it not, the transport must
    // not keep calling into a destroyed object.
    if (m_transport) {
        m_transport->Finalize();
        m_transport->RemoveNotify(this);
    }
}

// New limits are read at the next check; nothing already tracked is dropped by the call itself.
void HttpServer::SetLimits(const Limits& limits)
{
    CriticalSectionLock lock(m_lock);
    m_limits = limits;
}

// The clock is called with m_lock held and must not run backwards: ages are unsigned differences,
// so a step back would wrap to a huge age and expire the connection.
void HttpServer::SetClock(Clock clock)
{
    CriticalSectionLock lock(m_lock);
    m_clock = std::move(clock);
}

// An empty filter admits every peer. Connections already tracked are not checked again when the
// filter changes.
void HttpServer::SetPeerFilter(PeerFilter filter)
{
    CriticalSectionLock lock(m_lock);
    m_peerFilter = std::move(filter);
}

RESULT HttpServer::Start()
{
    FUNCTION_GUARD_BEGIN
    ITransport* created = nullptr;
    const RESULT result = NetworkTransport::CreateRawInstance(m_bindAddress, m_port, m_tls.get(), &created);
    if (Failed(result)) {
        return LOG_RETURN(result, "Unabled to create transport server object");
    }
    RefHolder<ITransport> transport;
    // Attach takes over the reference the factory handed out; the Start overload then stores the
    // transport in m_transport, which keeps it after this holder is gone.
    transport.Attach(created);
    return Start(transport.Get());
    FUNCTION_GUARD_END
}

RESULT HttpServer::Start(ITransport* transport)
{
    FUNCTION_GUARD_BEGIN
    if (transport == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER, "Invalid Pointer");
    }
    {
        CriticalSectionLock lock(m_lock);
        // Stored before AddNotify, because callbacks may come as soon as the server is registered
        // and need m_transport to reply.
        m_transport = transport;
    }
    RESULT result = transport->Initialize(false, true);
    if (Failed(result)) {
        return LOG_RETURN(result, "Unabled to initialize transport server object.");
    }
    if (m_tls) {
        transport->SetEncryptionEnabled(true);
    }
    result = transport->AddNotify(this);
    if (Failed(result)) {
        return LOG_RETURN(result, "Unabled to AddNotify");
    }
    m_watchdog.ThreadStart(-1);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT HttpServer::Stop()
{
    FUNCTION_GUARD_BEGIN
    m_watchdog.Stop();
    RefHolder<ITransport> transport;
    {
        // Taking the transport out of the member under the lock makes a Refuse that comes later
        // find none and return quietly.
        CriticalSectionLock lock(m_lock);
        transport = m_transport;
        m_transport.Reset();
    }
    // Finalize waits for the connections' reader threads, which may be
    // waiting for the lock in OnDataReady: it runs without the lock.
    if (transport) {
        transport->Finalize();
        transport->RemoveNotify(this);
    }
    CriticalSectionLock lock(m_lock);
    m_pending.clear();  // their connections are gone
    m_connections.clear();
    m_retired.clear();
    // The tables were cleared without going through Forget, which normally subtracts each
    // connection's share, so the total is reset by hand.
    m_bufferedBytes = 0;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Null before Start and after Stop. Otherwise the caller receives a reference of its own and has
// to release it.
ITransport* HttpServer::GetTransport()
{
    CriticalSectionLock lock(m_lock);
    ITransport* transport = m_transport.Get();
    if (transport != nullptr) {
        transport->AddRef();
    }
    return transport;
}

// Includes requests a handler is still answering, since they leave m_pending when Dispatch
// finishes.
size_t HttpServer::GetPendingCount()
{
    CriticalSectionLock lock(m_lock);
    return m_pending.size();
}

size_t HttpServer::GetConnectionCount()
{
    CriticalSectionLock lock(m_lock);
    return m_connections.size();
}

size_t HttpServer::GetBufferedBytes()
{
    CriticalSectionLock lock(m_lock);
    return m_bufferedBytes;
}

// Makes sure the connection has an entry, pushing out another one when the table is full. Expects
// m_lock to be held. False means nothing could be pushed out, and the callers then refuse the
// newcomer with 503.
bool HttpServer::TrackConnection(const UUID& connectionId, uint64_t now)
{
    if (m_connections.count(connectionId) != 0) {
        return true;
    }
    if (m_connections.size() >= m_limits.maxConnections) {
        // Full: the connection longest without its header block makes room,
        // else the one longest waiting for its body, so slow clients cannot
        // keep a normal one out for their time-out. One that has sent nothing
        // yet goes last for its first moment: its request is on its way, and
        // clients that come back as soon as they are pushed out would
        // otherwise push out every newcomer before its bytes arrive. Only
        // requests a handler is answering are never taken.
        auto slowest = m_connections.end();
        int slowestRank = 0;
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->second.dispatching) {
                continue;
            }
            auto pending = m_pending.find(it->first);
            const bool bytesIn = pending != m_pending.end();
            const bool headerIn = bytesIn && pending->second->IsHeaderComplete();
            const bool fresh = !bytesIn && now - it->second.requestStartMs < m_limits.newConnectionGraceMs;
            const int rank = fresh ? 2 : (headerIn ? 1 : 0);  // the lowest goes first
            // Lowest rank wins, then the earliest start. With A (no header, started at 5000), B
            // (header in, started at 1000) and C (no header, started at 3000), A and C have rank 0
            // and B rank 1, so C is taken although B is older.
            const bool slower = slowest == m_connections.end() || rank < slowestRank ||
                                (rank == slowestRank && it->second.requestStartMs < slowest->second.requestStartMs);
            if (slower) {
                slowest = it;
                slowestRank = rank;
            }
        }
        if (slowest == m_connections.end()) {
            return false;
        }
        // Copied, not referenced: Retire erases the map entry this key lives in.
        const UUID victim = slowest->first;
        Retire(victim);
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Refusing request with status %d. Connection ID: %s", 408,
                  victim.ToString().c_str());
        Refuse(victim, 408);
    }
    Connection connection;
    connection.requestStartMs = now;
    connection.lastByteMs = now;
    // Both times start at now, so a connection that never sends a byte still runs into the header
    // time-out.
    m_connections.emplace(connectionId, connection);
    return true;
}

// Replaces the connection's share of the total by its new size: with 1000 bytes in all, of which
// 300 are its own, growing to 450 gives 1000 - 300 + 450 = 1150. The total is updated even when it
// passes the limit; the caller then retires the connection, which takes the share out again.
// Reaching the limit exactly is allowed.
bool HttpServer::HoldBytes(const UUID& connectionId, size_t held)
{
    auto it = m_connections.find(connectionId);
    if (it == m_connections.end()) {
        return true;  // closed meanwhile: nothing is kept for it
    }
    m_bufferedBytes = m_bufferedBytes - it->second.heldBytes + held;
    it->second.heldBytes = held;
    return m_bufferedBytes <= m_limits.maxBufferedBytes;
}

// Drops all state of the connection and gives back its bytes. Harmless for an unknown id. Unlike
// Retire it leaves no mark, so it suits connections that are already closed.
void HttpServer::Forget(const UUID& connectionId)
{
    m_pending.erase(connectionId);
    auto it = m_connections.find(connectionId);
    if (it != m_connections.end()) {
        m_bufferedBytes -= it->second.heldBytes;
        m_connections.erase(it);
    }
}

// For a connection that is still open but finished with. It comes before the reply and the close,
// so that a closed event arriving during them finds the mark and removes it.
void HttpServer::Retire(const UUID& connectionId)
{
    Forget(connectionId);
    m_retired.insert(connectionId);
}

// Works in two passes: the late ones are collected first because Retire erases from the map being
// walked, and they are refused after the lock is released.
void HttpServer::ExpireConnections()
{
    std::map<UUID, int32_t> late;  // connection -> status to refuse it with
    {
        CriticalSectionLock lock(m_lock);
        const uint64_t now = m_clock();
        for (const auto& entry : m_connections) {
            const Connection& connection = entry.second;
            if (connection.dispatching) {
                continue;  // a handler is answering: its reply decides
            }
            auto pending = m_pending.find(entry.first);
            const bool headerIn = pending != m_pending.end() && pending->second->IsHeaderComplete();
            // The total bound stops a request that trickles in forever, each
            // byte restarting the idle clock.
            const bool expired = now - connection.requestStartMs > m_limits.requestTimeoutMs ||
                                 (headerIn ? now - connection.lastByteMs > m_limits.idleTimeoutMs
                                           : now - connection.requestStartMs > m_limits.headerTimeoutMs);
            if (expired) {
                late[entry.first] = 408;
            }
        }
        for (const auto& entry : late) {
            Retire(entry.first);
        }
    }
    for (const auto& entry : late) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Refusing request with status %d. Connection ID: %s", entry.second,
                  entry.first.ToString().c_str());
        Refuse(entry.first, entry.second);
    }
}

bool HttpServer::Watchdog::ThreadFunc()
{
    m_owner.ExpireConnections();
    uint32_t shorter = 0;
    {
        CriticalSectionLock lock(m_owner.m_lock);
        shorter = std::min({m_owner.m_limits.headerTimeoutMs, m_owner.m_limits.idleTimeoutMs,
                            m_owner.m_limits.requestTimeoutMs});
    }
    // Checks about four times within the shortest limit, between 10 and 1000: a limit of 2000
    // gives 500, one of 20000 gives 5000 and is cut to 1000, one of 8 gives 2 and is raised to 10.
    m_pause.Wait(static_cast<int32_t>(std::clamp<uint32_t>(shorter / 4, 10, 1000)));
    return !IsStopRequested();
}

RESULT HttpServer::RegisterHandler(std::string path, IUriHandler* handler)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(m_lock);
    // A second registration of the same path replaces the first. A null handler makes
    // LocateHandler pass over the path and go on to its parent.
    m_handlers[path] = handler;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Finds the longest registered prefix that ends at a slash: "/a/b/c" is tried as "/a/b/c", "/a/b",
// "/a" and then "". A handler meant to catch everything is therefore registered under "", as "/x"
// never tries "/". A name without a slash has to match exactly. On success the caller owns a
// reference to the handler; on failure the handler is null and matchedPath is left as it was.
RESULT HttpServer::LocateHandler(const std::string& uri, IUriHandler** handler, std::string* matchedPath)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(m_lock);
    std::string candidate = uri;
    if (handler != nullptr) {
        *handler = nullptr;
    }
    for (;;) {
        auto it = m_handlers.find(candidate);
        if (it != m_handlers.end() && it->second) {
            if (matchedPath != nullptr) {
                *matchedPath = candidate;
            }
            if (handler != nullptr) {
                *handler = it->second.Get();
                (*handler)->AddRef();
            }
            return RESULT_OK;
        }
        if (candidate.empty()) {
            return RESULT_FAIL;
        }
        const size_t slash = candidate.rfind('/');
        if (slash == std::string::npos) {
            return RESULT_FAIL;
        }
        candidate.resize(slash);
    }
    FUNCTION_GUARD_END
}

void HttpServer::WriteNotFound(IDataStream* out)
{
    FUNCTION_GUARD_BEGIN
    static_assert(sizeof(NOT_FOUND_REPLY) - 1 == 95, "the not-found reply is 95 bytes");
    out->WriteBytes(NOT_FOUND_REPLY, sizeof(NOT_FOUND_REPLY) - 1);
    FUNCTION_GUARD_END
}

// True means a reply was sent and the connection closed; false means nothing was sent, so Dispatch
// can still try another answer. Must be called without the lock, since the handler may take long.
bool HttpServer::WriteResponse(UUID connectionId, IUriHandler* handler, Request* request)
{
    RefHolder<IUriHandler> heldHandler;
    heldHandler = handler;
    RefHolder<ITransport> transport;
    {
        CriticalSectionLock lock(m_lock);
        // A reference of its own keeps the transport usable if Stop clears the member while the
        // handler runs.
        transport = m_transport;
    }
    RefHolder<IDataStream> body = NewStream();
    if (!body || !transport) {
        return false;  // the handler is never called without a stream
    }

    IUriHandler::StreamProgress* progressPointer = nullptr;
    // The first call both asks whether the handler streams and collects the first piece. Nothing
    // is put in front of it here, so a streaming handler writes the status line and headers
    // itself.
    if (handler->OnStreamingRequest(request, body.Get(), &progressPointer)) {
        RefHolder<IUriHandler::StreamProgress> progress;
        progress.Attach(progressPointer);
        transport->WriteTextSynchronous(connectionId, body.Get(), 0);
        // The flag is read before a piece is made, so a handler that sets it while filling a chunk
        // still gets that chunk sent. Without a progress object the reply is the first piece
        // alone.
        while (progress && !progress->finished.load()) {
            RefHolder<IDataStream> chunk = NewStream();
            if (!chunk) {
                break;
            }
            // The return value is not looked at: the stream ends by the finished flag, a failed
            // write or a missing stream.
            handler->OnStreamingRequest(request, chunk.Get(), &progressPointer);
            if (progressPointer != progress.Get()) {
                // The handler swapped its progress object: follow the new one.
                progress.Attach(progressPointer);
            }
            const RESULT written = transport->WriteTextSynchronous(connectionId, chunk.Get(), 0);
            if (Failed(written)) {
                break;
            }
        }
        transport->CloseConnection(connectionId);
        return true;
    }

    std::string headerLines;
    // Whatever a declining handler wrote to the body is discarded with the stream.
    if (!handler->OnRequest(request, body.Get(), &headerLines)) {
        return false;
    }
    std::string content;
    uint32_t length = 0;
    body->ReadRemaining(content, length);
    length = static_cast<uint32_t>(content.size());

    const std::string date = HttpDate(std::time(nullptr));
    std::string reply = "HTTP/1.1 200 OK\r\n";
    // Inserted as they are, so each line the handler supplies has to end in CRLF or it would run
    // into the Date header.
    reply += headerLines;
    reply += "Date: " + date + "\r\n";
    reply += "Server: Vantorra 2.0\r\n";
    reply += "Last-Modified: " + date + "\r\n";
    reply += "Connection: close\r\n";
    char contentLength[32];
    // Has to stay the last header, because its format string also writes the blank line that ends
    // the header block.
    std::snprintf(contentLength, sizeof(contentLength), "Content-Length: %u\r\n\r\n", length);
    reply += contentLength;
    reply += content;

    RefHolder<IDataStream> out = NewStream();
    if (!out) {
        return false;
    }
    out->WriteBytes(reply.data(), static_cast<uint32_t>(reply.size()));
    transport->WriteText(connectionId, out.Get(), 0);
    transport->CloseConnection(connectionId);
    return true;
}

void HttpServer::Refuse(const UUID& connectionId, int32_t status)
{
    RefHolder<ITransport> transport;
    {
        // Some callers already hold m_lock here, as TrackConnection does, so this relies on the
        // lock being re-entrant.
        CriticalSectionLock lock(m_lock);
        transport = m_transport;
    }
    RefHolder<IDataStream> out = NewStream();
    if (!transport || !out) {
        return;
    }
    // The status line doubles as the body, and its size is the Content-Length: for 408 it is
    // "HTTP/1.1 408 Request Timeout" plus CRLF, 30 bytes.
    const std::string statusLine = FormatString("HTTP/1.1 %d %s\r\n", status, ReasonPhrase(status));
    const std::string reply = statusLine +
                              "Content-Type: text/html\r\nContent-Length: " + std::to_string(statusLine.size()) +
                              "\r\nConnection: close\r\n\r\n" + statusLine;
    out->WriteBytes(reply.data(), static_cast<uint32_t>(reply.size()));
    transport->WriteText(connectionId, out.Get(), 0);
    // The rest of such a request cannot be told from the next one.
    transport->CloseConnection(connectionId);
}

RESULT HttpServer::OnDataReady(UUID connectionId, UUID messageType, IDataStream* data)
{
    FUNCTION_GUARD_BEGIN
    static_cast<void>(messageType);
    if (data == nullptr) {
        return RESULT_OK;
    }
    CriticalSectionLock lock(m_lock);
    if (m_retired.count(connectionId) != 0) {
        return RESULT_OK;  // answered or refused: the rest is not a request of its own
    }
    if (m_connections.count(connectionId) == 0) {
        // The bytes came before the accepted event: the peer is vetted here.
        lock.Unlock();
        const bool admitted = PeerAdmitted(connectionId);
        lock.Lock();
        // The lock was open during the check, so another thread may have refused the connection by
        // now.
        if (m_retired.count(connectionId) != 0) {
            return RESULT_OK;
        }
        if (!admitted) {
            Shut(connectionId);
            return RESULT_OK;
        }
    }
    uint32_t peer = 0;
    // The peer's address comes ahead of the request bytes in the stream. It has to be read off
    // first, or AppendData would take it for part of the request.
    data->ReadUint32(peer);
    const uint64_t now = m_clock();
    if (!TrackConnection(connectionId, now)) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Refusing request with status %d. Connection ID: %s", 503,
                  connectionId.ToString().c_str());
        m_retired.insert(connectionId);
        Refuse(connectionId, 503);
        return RESULT_OK;
    }
    // Restarts the idle clock. The entry exists, because TrackConnection has just succeeded.
    m_connections[connectionId].lastByteMs = now;

    // This holder keeps the request alive through the rest of the call, even after Retire has
    // erased it from m_pending.
    RefHolder<Request> request;
    auto it = m_pending.find(connectionId);
    if (it == m_pending.end()) {
        request.Attach(new Request());
        m_pending[connectionId] = request.Get();
    } else {
        request = it->second;
    }
    request->AppendData(data);

    // An error found in the request itself takes precedence over the memory limit. HoldBytes is
    // then skipped, and Retire subtracts the share recorded last, so the total still adds up.
    int32_t status = request->GetErrorStatus();
    // Past the total, the request that would pass it is the one refused.
    if (status == 0 && !HoldBytes(connectionId, request->HeldBytes())) {
        status = 503;
    }
    if (status != 0) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Refusing request with status %d. Connection ID: %s", status,
                  connectionId.ToString().c_str());
        Retire(connectionId);
        Refuse(connectionId, status);
        return RESULT_OK;
    }
    // An incomplete request stays in m_pending and waits for the next call.
    if (request->IsComplete()) {
        Dispatch(connectionId, request.Get(), peer, lock);
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// Asks the transport and runs the filter, so callers release the lock first. With a filter set, a
// peer whose address or port cannot be found out is turned away.
bool HttpServer::PeerAdmitted(const UUID& connectionId)
{
    PeerFilter filter;
    RefHolder<ITransport> transport;
    {
        CriticalSectionLock lock(m_lock);
        filter = m_peerFilter;
        transport = m_transport;
    }
    if (!filter) {
        return true;
    }
    uint32_t ipv4 = 0;
    uint16_t port = 0;
    return transport && Succeeded(transport->GetPeerIpv4(connectionId, &ipv4)) &&
           Succeeded(transport->GetPeerPort(connectionId, &port)) && filter(ipv4, port);
}

// Closes without any reply, unlike Refuse. Called with the lock held; retiring the id makes
// OnDataReady ignore bytes still under way.
void HttpServer::Shut(const UUID& connectionId)
{
    LOG_WRITE(LOG_LEVEL_WARNING, 0, "Closing a connection from a peer that may not use this server. Connection ID: %s",
              connectionId.ToString().c_str());
    Retire(connectionId);
    if (m_transport) {
        m_transport->CloseConnection(connectionId);
    }
}

// Entered and left with the lock held, but released in between. Answers are tried in order: the
// handler for the path, the refusal status left on the request, the FILE_NOT_FOUND handler, and
// finally the fixed 404.
void HttpServer::Dispatch(const UUID& connectionId, Request* request, uint32_t peer, CriticalSectionLock& lock)
{
    RefHolder<IUriHandler> handler;
    {
        IUriHandler* found = nullptr;
        std::string matchedPath;
        // The result need not be checked: when nothing matches, found stays null and the handler
        // path empty.
        LocateHandler(request->GetUri(), &found, &matchedPath);
        handler.Attach(found);
        request->SetHandlerPath(matchedPath);
    }
    request->ProcessRequestData();
    request->SetPeerAddress(peer);

    RefHolder<Request> held;
    // A closed event during the unlocked stretch erases the request from m_pending; this reference
    // keeps it alive until the reply is done.
    held = request;
    auto connection = m_connections.find(connectionId);
    if (connection != m_connections.end()) {
        // Set before the lock is released, so that neither ExpireConnections nor TrackConnection
        // takes the connection while its handler runs.
        connection->second.dispatching = true;
    }
    RefHolder<ITransport> transport = m_transport;
    lock.Unlock();

    // Asked of the transport's own thread, so never under the lock.
    uint16_t peerPort = 0;
    if (transport && Succeeded(transport->GetPeerPort(connectionId, &peerPort))) {
        request->SetPeerPort(peerPort);
    }

    bool handled = false;
    if (handler) {
        handled = WriteResponse(connectionId, handler.Get(), request);
    }
    // Comes before the fallback handler, so a refusal status set on the request is what the client
    // sees, not a not-found page.
    if (!handled && request->GetRefusalStatus() != 0) {
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "Refusing request with status %d. Connection ID: %s",
                  request->GetRefusalStatus(), connectionId.ToString().c_str());
        Refuse(connectionId, request->GetRefusalStatus());
        handled = true;
    }
    if (!handled) {
        handler.Reset();
        IUriHandler* fallback = nullptr;
        std::string unused;
        // The name has no slash, so the lookup finds a handler registered under exactly this name
        // or none.
        if (Succeeded(LocateHandler("FILE_NOT_FOUND", &fallback, &unused))) {
            handler.Attach(fallback);
            handled = WriteResponse(connectionId, handler.Get(), request);
        }
    }

    if (!handled && transport) {
        // Declined or unrouted: whatever follows on the connection cannot be
        // trusted to start a request of its own, so the reply ends it.
        RefHolder<IDataStream> out = NewStream();
        if (out) {
            WriteNotFound(out.Get());
            transport->WriteText(connectionId, out.Get(), 0);
        } else {
            LOG_RETURN(RESULT_FAIL, "Unable to create response stream");
        }
        transport->CloseConnection(connectionId);
    }

    lock.Lock();
    // Looked up again: the connection may have closed while unlocked.
    if (m_connections.count(connectionId) != 0) {
        // The mark is left just for a connection still open: its closed event will remove it. For
        // one already closed no such event would come, and the id would linger in m_retired.
        Retire(connectionId);
    } else {
        Forget(connectionId);  // already reported closed: nothing is to come
    }
}

RESULT HttpServer::OnEvent(const UUID& connectionId, int32_t event)
{
    FUNCTION_GUARD_BEGIN
    if (event == TRANSPORT_EVENT_CLOSED) {
        // A request that never completed would otherwise stay until the
        // server goes.
        CriticalSectionLock lock(m_lock);
        Forget(connectionId);
        // No more bytes can follow the close, so the id need not be remembered any longer.
        m_retired.erase(connectionId);
    } else if (event == TRANSPORT_EVENT_ACCEPTED) {
        CriticalSectionLock lock(m_lock);
        // The request may have been read, vetted and even answered before
        // this event.
        if (m_retired.count(connectionId) != 0 || m_connections.count(connectionId) != 0) {
            return RESULT_OK;
        }
        lock.Unlock();
        const bool admitted = PeerAdmitted(connectionId);
        lock.Lock();
        // While the lock was open, OnDataReady may have tracked or refused the same connection;
        // its decision stands.
        if (m_retired.count(connectionId) != 0 || m_connections.count(connectionId) != 0) {
            return RESULT_OK;
        }
        if (!admitted) {
            Shut(connectionId);
            return RESULT_OK;
        }
        // Tracking starts at the accept, so a client that connects and stays silent counts towards
        // the limit and is timed out.
        if (!TrackConnection(connectionId, m_clock())) {
            LOG_WRITE(LOG_LEVEL_WARNING, 0, "Refusing request with status %d. Connection ID: %s", 503,
                      connectionId.ToString().c_str());
            m_retired.insert(connectionId);
            Refuse(connectionId, 503);
        }
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

}  // namespace tavrelo
