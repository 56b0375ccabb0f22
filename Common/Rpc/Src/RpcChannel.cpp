/*
 * Ties a transport, a remote-call object and one connection into a unit with a single tear-down.
 * Create must succeed before Open, and Open fills the connection id that the other calls pass to
 * the transport. A nil id means no connection, which makes closing and aborting do nothing.
 */
#include "RpcChannel.h"

namespace tavrelo {

RESULT RpcChannel::Create(uint32_t ipv4, ITransport::ITransportNotify* notify)
{
    m_ipv4 = ipv4;
    m_notify = notify;
    ITransport* transport = nullptr;
    RESULT r = NetworkTransport::CreateInstance(ipv4, 0, &transport);
    if (Failed(r)) {
        return r;
    }
    // Held from here on, so when a later step fails Exists() is already true and Finalize still
    // cleans up.
    m_transport.Attach(transport);
    r = m_transport->Initialize(true, true);
    if (Failed(r)) {
        return r;
    }
    // Must precede m_rpc->Initialize, which adds its own reader notify: this order puts the
    // listener first.
    if (m_notify != nullptr) {
        m_transport->AddReaderNotify(m_notify);
    }
    IRpc* rpc = nullptr;
    r = Rpc::CreateInstance(&rpc);
    if (Failed(r)) {
        return r;
    }
    m_rpc.Attach(rpc);
    return m_rpc->Initialize(m_transport.Get(), true);
}

RESULT RpcChannel::Open(uint16_t port, uint32_t timeoutMs)
{
    if (!m_transport) {
        return RESULT_NOT_INITIALIZED;
    }
    RESULT r = m_transport->OpenConnection(m_ipv4, port, &m_id, timeoutMs);
    if (Failed(r)) {
        m_id = UUID();
    }
    return r;
}

RESULT RpcChannel::SetKeepAlive(uint32_t intervalMs, uint32_t timeoutMs)
{
    if (!m_transport) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_transport->SetKeepAlive(m_id, intervalMs, timeoutMs);
}

RESULT RpcChannel::GetPeerCertificateFingerprint(std::vector<uint8_t>* sha256) const
{
    if (!m_transport) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_transport->GetPeerCertificateFingerprint(m_id, sha256);
}

void RpcChannel::CloseConnection()
{
    if (m_transport && !m_id.IsNil()) {
        m_transport->CloseConnection(m_id);
    }
}

void RpcChannel::AbortConnection()
{
    if (m_transport && !m_id.IsNil()) {
        m_transport->AbortConnection(m_id);
    }
}

void RpcChannel::RemoveListener()
{
    if (m_transport && m_notify != nullptr) {
        m_transport->RemoveNotify(m_notify);
    }
}

// The listener goes first so that it hears nothing of this close. Both holders end up empty, so
// the destructor may repeat the call.
void RpcChannel::Finalize()
{
    if (m_transport) {
        RemoveListener();
        CloseConnection();
        m_transport->Finalize();
    }
    if (m_rpc) {
        m_rpc->Finalize();
        m_rpc.Reset();
    }
    m_transport.Reset();
}

}  // namespace tavrelo
