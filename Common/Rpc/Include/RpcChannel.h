#pragma once

#include "IRpc.h"
#include "ITransport.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <cstdint>
#include <vector>

namespace tavrelo {

// The client side of one remote-call channel: a client-only transport, the
// remote-call object bound to it and the one connection opened on it. Its
// owner is the transport's listener and keeps the channel for its own life;
// the channel holds the transport and the remote-call object by reference.
class RpcChannel {
public:
    RpcChannel() = default;
    ~RpcChannel() { Finalize(); }
    RpcChannel(const RpcChannel&) = delete;
    RpcChannel& operator=(const RpcChannel&) = delete;

    // Creates and starts the transport for the peer's address with `notify`
    // as its listener, which is offered each message on the reader thread
    // first, and binds a new remote-call object to it.
    RESULT Create(uint32_t ipv4, ITransport::ITransportNotify* notify);
    // Opens the connection (timeoutMs 0: the transport's default); the id
    // stays nil when that fails.
    RESULT Open(uint16_t port, uint32_t timeoutMs);
    RESULT SetKeepAlive(uint32_t intervalMs, uint32_t timeoutMs);
    // SHA-256 of the peer's TLS certificate; RESULT_NOT_AVAILABLE for a
    // connection without TLS.
    RESULT GetPeerCertificateFingerprint(std::vector<uint8_t>* sha256) const;

    // Closes the connection if one was opened.
    void CloseConnection();
    // Closes it at once as a lost one (ITransport::AbortConnection).
    void AbortConnection();
    // Stops telling the listener; nothing reaches it after this returns.
    void RemoveListener();
    // The whole tear-down: listener removed, connection closed, transport
    // and remote-call object stopped and released. Waits for the
    // transport's threads, so never call it on one of them.
    void Finalize();

    bool Exists() const { return static_cast<bool>(m_transport); }
    ITransport* Transport() const { return m_transport.Get(); }
    IRpc* Rpc() const { return m_rpc.Get(); }
    const UUID& Id() const { return m_id; }

private:
    uint32_t m_ipv4 = 0;
    ITransport::ITransportNotify* m_notify = nullptr;
    RefHolder<ITransport> m_transport;
    RefHolder<IRpc> m_rpc;
    UUID m_id;
};

}  // namespace tavrelo
