#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IDataStream.h"
#include "IRefCount.h"
#include "ResultCodes.h"
#include "UUID.h"

namespace tavrelo {

// Event argument of ITransport::ITransportNotify::OnEvent.
enum TransportEvent {
    TRANSPORT_EVENT_ACCEPTED = 0,  // a listening transport finished setting up a new connection
    TRANSPORT_EVENT_CLOSED = 1     // the connection's socket was closed, for whatever reason
};

// Largest payload of a frame or text message; exactly this size is allowed.
constexpr uint32_t MAX_MESSAGE_SIZE = 104857600u;
// Version field of the connection greeting; the connecting side accepts no other.
constexpr char TRANSPORT_PROTOCOL_VERSION[] = "0002";
// Control frames consumed by the transport; they never reach a listener.
inline const UUID KEEPALIVE_SETUP_MESSAGE_TYPE(0x2783ffd0u, 0x7ec7, 0x11e2, 0x9e960800200c9a66ull);
inline const UUID KEEPALIVE_PING_MESSAGE_TYPE(0x2783ffd1u, 0x7ec7, 0x11e2, 0x9e960800200c9a66ull);
// Most bytes one raw delivery carries.
constexpr uint32_t RAW_READ_SIZE = 10240u;

// TLS set-up of a raw listening transport (the HTTP server). Copied by the
// factory. A default record is disabled.
struct TlsParameters {
    bool enabled = false;
    std::string cipherList;   // OpenSSL cipher-list syntax; empty keeps the library's list
    std::string certificate;  // PEM text of the server's X.509 certificate
    std::string privateKey;   // PEM text of the matching private key
};

// The system's own TCP message transport. Framed transports open every
// connection with the greeting and carry typed frames; raw transports hand
// up socket reads as they come (see OnDataReady).
class ITransport : public virtual IRefCount {
public:
    // Receives a transport's messages and connection events. The transport
    // holds no reference on a listener.
    class ITransportNotify : public virtual IRefCount {
    public:
        // Framed: one message, data holds its payload (read position 0).
        // Raw: messageType is nil and data holds uint32 peer IPv4 (host
        // order), uint32 byte count n (1..10240), then the n bytes.
        // The transport's reference on data lasts for the call only.
        virtual RESULT OnDataReady(UUID connectionId, UUID messageType, IDataStream* data) = 0;
        // event is a TransportEvent value.
        virtual RESULT OnEvent(const UUID& connectionId, int32_t event) = 0;
        // Reader-thread delivery, for listeners added with AddReaderNotify:
        // offered every received message on the reader thread of the
        // connection that received it, before the message is queued. True
        // takes the message: this listener's OnDataReady is then not called
        // for it (the other listeners still receive it as usual). The
        // connection reads nothing meanwhile, so return quickly and never
        // wait for the transport or its notification thread. data (read
        // position 0) is shared with the other listeners: read it during the
        // call, never keep it.
        virtual bool OnReaderThreadData(const UUID& /*connectionId*/, const UUID& /*messageType*/,
                                        IDataStream* /*data*/)
        {
            return false;
        }
        // For listeners added with AddReaderNotify: called on the thread that
        // finds the connection closed, as soon as it is, before the closed
        // event is queued. What waits on the connection can end here, however
        // long the listeners ahead of it take over OnEvent (which follows as
        // usual). Return quickly; never wait for the transport or its
        // notification thread.
        virtual void OnReaderThreadClosed(const UUID& /*connectionId*/) {}
    };

    // asyncNotify true: listeners run on the transport's notification thread;
    // false: OnDataReady runs on the connection's reader thread (OnEvent still
    // on the notification thread). enabled false: the listener accepts nothing.
    virtual RESULT Initialize(bool asyncNotify, bool enabled) = 0;
    virtual RESULT SetEnabled(bool enabled) = 0;
    virtual RESULT ReleaseListenerPort() = 0;
    virtual RESULT ChangeListenerPort(uint16_t port) = 0;
    virtual RESULT SetConnectionSocketDscp(UUID connectionId, int32_t dscp) = 0;
    virtual RESULT Finalize() = 0;
    // Accepted connections announce and run TLS from now on; RESULT_FAIL
    // without TLS parameters.
    virtual RESULT SetEncryptionEnabled(bool enabled) = 0;
    virtual RESULT AddNotify(ITransportNotify* notify) = 0;
    // Sends the keep-alive set-up to the peer; an unknown id is not a failure.
    virtual RESULT SetKeepAlive(const UUID& connectionId, uint32_t intervalMs, uint32_t timeoutMs) = 0;
    virtual RESULT SetIdleConnectionPurgeEnabled(bool enabled) = 0;
    // After it returns, no notification reaches the listener any more
    // (a delivery in progress on another thread is waited for; do not call
    // it while holding a lock that the listener takes).
    virtual RESULT RemoveNotify(ITransportNotify* notify) = 0;
    // ipv4 in host order (0: this host); timeoutMs 0 means 5000 ms. The id is
    // the one the server sent in its greeting.
    virtual RESULT OpenConnection(uint32_t ipv4, uint16_t port, UUID* connectionId, uint32_t timeoutMs) = 0;
    virtual RESULT CloseConnection(const UUID& connectionId) = 0;
    // Closes the connection at once, as a lost one: what was posted to it
    // and not yet written is dropped, and a write or a send-queue wait under
    // way on it ends now, whatever the peer does.
    virtual RESULT AbortConnection(const UUID& connectionId) { return CloseConnection(connectionId); }
    // Also ends an OpenConnection under way on another thread: it fails
    // within a poll slice instead of waiting out its time-out.
    virtual RESULT CloseAllConnections() = 0;
    // Ends every OpenConnection under way, as CloseAllConnections does, and
    // fails every later one at once, for the rest of the transport's life:
    // its connecting is given up. Open connections are left alone.
    virtual RESULT AbortOpens() = 0;
    virtual RESULT GetPeerIpv4(const UUID& connectionId, uint32_t* ipv4) = 0;
    // The peer's port on the connection (host order); RESULT_NOT_AVAILABLE
    // from a transport that cannot tell.
    virtual RESULT GetPeerPort(const UUID& /*connectionId*/, uint16_t* /*port*/) { return RESULT_NOT_AVAILABLE; }
    // On the notification thread while it delivers received messages:
    // BeginWrite lets the next frame written be held back, to leave with
    // later ones in one send, and EndWrite sends what is held. Held frames
    // leave at the latest once the messages that arrived together were all
    // delivered. Elsewhere both do nothing.
    virtual RESULT BeginWrite() = 0;
    virtual RESULT EndWrite() = 0;
    virtual RESULT ConnectionReadyForWrite(const UUID& connectionId, bool* ready) = 0;
    // One frame whose payload is the unread bytes of the parts, in order
    // (read positions do not move). Waits until it was written.
    virtual RESULT Write(const UUID& connectionId, const UUID& messageType, IDataStream** parts, uint32_t count,
                         uint32_t timeoutMs) = 0;
    // Posts the unread bytes of text (raw: as they are; framed: after the
    // text marker). RESULT_WRITE_FAILED once a text write on the connection
    // has failed.
    virtual RESULT WriteText(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs) = 0;
    virtual RESULT WriteTextSynchronous(const UUID& connectionId, IDataStream* text, uint32_t timeoutMs) = 0;
    // Waits until at most maxBytes of what was written on the connection
    // before this call are still to be sent; with maxBytes 0, until the
    // peer has taken (acknowledged) all of it. Later writes do not count.
    // Bytes sent and not yet acknowledged are the network's, which the
    // congestion window bounds. The peer's TCP takes the bytes, no reply of
    // the layer above is waited for. RESULT_TIMEOUT when the peer took
    // nothing for stallMs; RESULT_CONNECTION_NOT_FOUND for an unknown or
    // closed connection; RESULT_NOT_AVAILABLE from a transport that cannot
    // tell.
    virtual RESULT WaitForSendQueue(const UUID& /*connectionId*/, uint32_t /*maxBytes*/, uint32_t /*stallMs*/)
    {
        return RESULT_NOT_AVAILABLE;
    }
    // As WaitForSendQueue with maxBytes 0, and it ends as soon as all of it
    // is sent while the connection's smoothed round trip is at most
    // takenWithinMs: the peer can then be expected to take the bytes in
    // flight within that time. A request written next follows them on the
    // wire at once, not a round trip after the peer acknowledged them.
    virtual RESULT WaitUntilSent(const UUID& /*connectionId*/, uint32_t /*takenWithinMs*/, uint32_t /*stallMs*/)
    {
        return RESULT_NOT_AVAILABLE;
    }
    virtual RESULT GetStatistics(int32_t* connectionCount) = 0;
    // Works on any transport object, initialised or not.
    virtual RESULT ResolveHostName(const std::string& host, uint32_t* ipv4) = 0;
    // SHA-256 of the DER form of the peer's TLS certificate (32 bytes), so
    // that the layer above can pin it. RESULT_NOT_AVAILABLE when the
    // connection runs without TLS or the peer sent no certificate;
    // RESULT_CONNECTION_NOT_FOUND for an unknown id.
    virtual RESULT GetPeerCertificateFingerprint(const UUID& connectionId, std::vector<uint8_t>* sha256) = 0;
    // True while the calling thread is this transport's notification thread
    // delivering to a listener (the remote calls' stubs run there): waiting
    // there for another delivery of the same transport never ends. A
    // transport without a notification thread answers false.
    virtual bool IsNotificationThread() { return false; }
    // As AddNotify, and the listener is offered each message on the
    // receiving connection's reader thread first (OnReaderThreadData); such
    // a listener must tolerate calls from the reader threads and the
    // notification thread at the same time. Events still arrive on the
    // notification thread, after OnReaderThreadClosed for a close;
    // RemoveNotify ends all of them. A transport that cannot deliver on its
    // reader threads adds an ordinary listener.
    virtual RESULT AddReaderNotify(ITransportNotify* notify) { return AddNotify(notify); }
};

namespace NetworkTransport {
// Framed transport with greeting. Port 0 makes a client-only transport.
RESULT CreateInstance(uint32_t ipv4, uint16_t port, ITransport** out);
// Framed listening transport whose greeting asks its clients for TLS (a
// display with encryption on); tls may be null for a plain one.
RESULT CreateInstance(uint32_t ipv4, uint16_t port, const TlsParameters* tls, ITransport** out);
// Raw transport; tls may be null. OpenConnection on it still opens a
// framed connection. A connection whose peer ends its input closes after
// the writes handed over until then, so that a reply still goes out.
RESULT CreateRawInstance(uint32_t ipv4, uint16_t port, const TlsParameters* tls, ITransport** out);
// Tests only: called with the address and port at the start of every
// OpenConnection in the process, before the open is known to its
// transport, so that a test can act in that moment. Empty: none.
void SetOpenHookForTesting(std::function<void(uint32_t ipv4, uint16_t port)> hook);
}  // namespace NetworkTransport

}  // namespace tavrelo
