#pragma once

#include "CriticalSection.h"
#include "CriticalSectionLock.h"
#include "Event.h"
#include "IDataStream.h"
#include "IRefCountImpl.h"
#include "ITransport.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "Thread.h"
#include "UUID.h"

#include <rapidjson/document.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {

// A small HTTP/1.1 server on a raw transport: one request per connection,
// answered by the handler registered for the request's path (or with 404),
// after which the server closes the connection.
class HttpServer : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    class IUriHandler : public IRefCountImpl {
    public:
        // One request as it is received and parsed.
        class Request : public IRefCountImpl {
        public:
            // Largest header block and body the server accepts; beyond them
            // the request is answered with 431 or 413 and the connection closed.
            static constexpr size_t MAX_HEADER_BLOCK = 64 * 1024;
            static constexpr int32_t MAX_BODY = 10 * 1024 * 1024;

            Request();

            virtual void ProcessRequestData();
            // Adds the name=value pairs of an urlencoded text; always 0.
            virtual RESULT ParseParameters(const std::string& text);

            std::string GetMethod() const { return m_method; }
            std::string GetUri() const { return m_uri; }
            // RESULT_FAIL while the request is not complete.
            RESULT GetBody(std::string* out) const;
            // Case-insensitive name; the value keeps its case and loses the
            // blanks around it. RESULT_FAIL when absent or the header block is
            // not complete yet; `out` is written only on success.
            RESULT GetHeaderValue(std::string name, std::string* out) const;
            // How many header lines carry the name (any letter case); 0 while
            // the header block is not complete.
            size_t CountHeader(const std::string& name) const;
            // The typed forms fail also when the value does not convert; the
            // out-value is then left alone.
            RESULT GetHeaderValueAsFloat(const std::string& name, float* out) const;
            RESULT GetHeaderValueAsUInt16(const std::string& name, uint16_t* out) const;
            RESULT GetHeaderValueAsInt32(const std::string& name, int32_t* out) const;
            RESULT GetHeaderValueAsUInt32(const std::string& name, uint32_t* out) const;
            RESULT GetHeaderValueAsBool(const std::string& name, bool* out) const;
            RESULT GetHeaderValueAsIpv4(const std::string& name, uint32_t* out) const;

            // One received chunk (uint32 count and the bytes), read from `data`.
            void AppendData(IDataStream* data);
            // The same with the bytes at hand.
            void AppendBytes(const std::string& chunk);

            bool IsHeaderComplete() const { return m_headerComplete; }
            bool IsComplete() const { return m_complete; }
            // 0, or the status (400, 413, 414, 431, 501, 505) with which the
            // request is to be refused; such a request never completes.
            int32_t GetErrorStatus() const { return m_errorStatus; }
            int32_t GetContentLength() const { return m_contentLength; }
            // The memory this request holds or will hold once its announced
            // body is in.
            size_t HeldBytes() const;
            const std::string& GetHeaderBlock() const { return m_headerBlock; }
            // Bytes received after the end of a complete request: the start of
            // the next request on the same connection.
            std::string TakeExcess();

            // A handler that declines a request it cannot take as sent sets
            // the status to refuse it with (400), in place of the 404.
            void SetRefusalStatus(int32_t status) { m_refusalStatus = status; }
            int32_t GetRefusalStatus() const { return m_refusalStatus; }

            const std::string& GetHandlerPath() const { return m_handlerPath; }
            void SetHandlerPath(const std::string& path) { m_handlerPath = path; }
            const std::vector<std::string>& GetPathSegments() const { return m_pathSegments; }
            const rapidjson::Document& GetParameters() const { return m_parameters; }
            uint32_t GetPeerAddress() const { return m_peerAddress; }
            void SetPeerAddress(uint32_t ipv4) { m_peerAddress = ipv4; }
            // The peer's port; 0 when the transport cannot tell.
            uint16_t GetPeerPort() const { return m_peerPort; }
            void SetPeerPort(uint16_t port) { m_peerPort = port; }

        protected:
            ~Request() override = default;

        private:
            void ParseHeaderBlock();
            void CheckBodyComplete();
            void ParseJsonBody();
            void ParseMultipart(const std::string& contentType);

            bool m_headerComplete = false;
            bool m_complete = false;
            std::string m_headerBlock;
            std::string m_body;
            std::string m_method;
            std::string m_uri;
            std::string m_handlerPath;
            std::vector<std::string> m_pathSegments;
            rapidjson::Document m_parameters;
            uint32_t m_peerAddress = 0;
            uint16_t m_peerPort = 0;
            int32_t m_contentLength = 0;
            bool m_hasContentLength = false;
            int32_t m_errorStatus = 0;
            int32_t m_refusalStatus = 0;
            std::string m_excess;
        };

        // Shared by a streaming handler and the server: the handler sets
        // `finished` once its last chunk is written.
        class StreamProgress : public IRefCountImpl {
        public:
            std::atomic<bool> finished{false};

        protected:
            ~StreamProgress() override = default;
        };

        // A simple reply: write the body into `body`, add header lines (each
        // ending in "\r\n") to `headerLines`, return true. False declines.
        virtual bool OnRequest(Request* request, IDataStream* body, std::string* headerLines);
        // A streamed reply: write the whole first chunk (status line and
        // headers included) into `out` and return true; for more chunks, hand
        // out a StreamProgress with one reference in `progress`.
        virtual bool OnStreamingRequest(Request* request, IDataStream* out, StreamProgress** progress);

    protected:
        ~IUriHandler() override = default;
    };

    using Request = IUriHandler::Request;

    // What clients can make the server hold. At maxConnections a new
    // connection takes the place of the one longest without its header
    // block, else of the one longest waiting for its body (which gets 408);
    // one that has sent nothing yet goes last for its first
    // newConnectionGraceMs. The new one is refused with 503 when a handler
    // is answering every one. Past maxBufferedBytes (all requests being
    // received, their announced bodies counted) the request that would pass
    // it gets 503; a request whose header block is not in within
    // headerTimeoutMs of its start, that sends nothing for idleTimeoutMs, or
    // that is not whole within requestTimeoutMs of its start gets 408. Each
    // refusal closes the connection.
    struct Limits {
        size_t maxConnections = 64;
        uint32_t headerTimeoutMs = 10000;
        uint32_t idleTimeoutMs = 10000;
        uint32_t requestTimeoutMs = 30000;
        size_t maxBufferedBytes = 64 * 1024 * 1024;
        uint32_t newConnectionGraceMs = 1000;
    };

    // Whether a peer (IPv4 address and port, host order) may be served at
    // all. Asked once per connection, before any of its bytes are kept; a
    // refused connection is closed without a reply.
    using PeerFilter = std::function<bool(uint32_t peerIpv4, uint16_t peerPort)>;

    // `tls` may be null; the record is copied.
    HttpServer(uint32_t ipv4, uint16_t port, const TlsParameters* tls);

    // Milliseconds of a clock that never goes back.
    using Clock = std::function<uint64_t()>;

    // Before Start.
    void SetLimits(const Limits& limits);
    // Replaces the clock of the time-outs (tests drive time with it).
    void SetClock(Clock clock);
    void SetPeerFilter(PeerFilter filter);
    // Serves on a new raw transport on the server's address and port.
    RESULT Start();
    // Serves on a raw transport the caller made (the server takes a
    // reference); Start() is this on a transport of its own.
    RESULT Start(ITransport* transport);
    RESULT Stop();

    // Registers (or replaces) the handler for an exact path.
    RESULT RegisterHandler(std::string path, IUriHandler* handler);
    // Tries the URI, then each shorter prefix cut at a "/"; the handler comes
    // with a reference for the caller.
    RESULT LocateHandler(const std::string& uri, IUriHandler** handler, std::string* matchedPath);
    // The fixed 95-byte not-found reply.
    static void WriteNotFound(IDataStream* out);
    bool WriteResponse(UUID connectionId, IUriHandler* handler, Request* request);

    // ITransport::ITransportNotify
    RESULT OnDataReady(UUID connectionId, UUID messageType, IDataStream* data) override;
    RESULT OnEvent(const UUID& connectionId, int32_t event) override;

    // Refuses every connection whose time-out has passed; the watchdog runs
    // it about four times per the shorter time-out.
    void ExpireConnections();

    // Requests being received, open connections and the bytes the requests
    // hold (for tests).
    size_t GetPendingCount();
    size_t GetConnectionCount();
    size_t GetBufferedBytes();
    // The transport, with a reference for the caller; null when not started.
    ITransport* GetTransport();

protected:
    ~HttpServer() override;

private:
    // One open connection as the server sees it.
    struct Connection {
        uint64_t requestStartMs = 0;  // accepted
        uint64_t lastByteMs = 0;
        size_t heldBytes = 0;      // this connection's share of m_bufferedBytes
        bool dispatching = false;  // a handler is answering its request
    };

    // Checks the time-outs about four times per the shorter one.
    class Watchdog : public Thread {
    public:
        explicit Watchdog(HttpServer& owner) : m_owner(owner) {}
        ~Watchdog() override { Thread::Stop(); }
        bool ThreadFunc() override;
        void Wake() override
        {
            m_pause.Set();
            Thread::Wake();
        }

    private:
        HttpServer& m_owner;
        Event m_pause{false, false};
    };

    // Routes and answers one complete request, then ends the connection.
    void Dispatch(const UUID& connectionId, Request* request, uint32_t peer, CriticalSectionLock& lock);
    // Not under the lock: the peer filter's verdict on the connection's peer;
    // false when the transport cannot name the peer.
    bool PeerAdmitted(const UUID& connectionId);
    // Under the lock: closes a connection the filter refused, without a reply.
    void Shut(const UUID& connectionId);
    void Refuse(const UUID& connectionId, int32_t status);
    // Under the lock: the connection's entry, made when it is new (at the
    // cap, in the place of the slowest one); false when there is no room.
    bool TrackConnection(const UUID& connectionId, uint64_t now);
    // Under the lock: the connection's share of the buffered bytes becomes
    // `held`; false when that passes maxBufferedBytes.
    bool HoldBytes(const UUID& connectionId, size_t held);
    // Under the lock: forgets the connection's request and entry.
    void Forget(const UUID& connectionId);
    // Under the lock: forgets it and drops whatever still arrives for it
    // until the transport reports it closed.
    void Retire(const UUID& connectionId);
    CriticalSection m_lock;
    const uint32_t m_bindAddress;
    const uint16_t m_port;
    RefHolder<ITransport> m_transport;
    std::map<UUID, RefHolder<Request>> m_pending;
    std::map<std::string, RefHolder<IUriHandler>> m_handlers;
    std::unique_ptr<TlsParameters> m_tls;
    Limits m_limits;
    Clock m_clock;  // steady time unless replaced
    PeerFilter m_peerFilter;
    std::map<UUID, Connection> m_connections;
    // Answered or refused and closing. The transport delivers a connection's
    // data on its reader thread and its events on another thread, so data
    // and the accepted event can still come after the reply; the closed
    // event comes after the last of them and ends the entry.
    std::set<UUID> m_retired;
    size_t m_bufferedBytes = 0;
    Watchdog m_watchdog{*this};  // last: stopped before the rest goes
};

}  // namespace tavrelo
