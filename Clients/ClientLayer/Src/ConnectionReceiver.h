#pragma once

#include "ClientLayer.h"
#include "IRefCountImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// Our listener on one connection, made with the connection by a fetch. It
// hands each event to the client layer with the generation of its
// connection, so that the events of a connection dropped meanwhile are
// ignored instead of acting on its successor. The client layer outlives it:
// every connection leaves it (RemoveNotify) before it goes.
class ClientLayer::ConnectionReceiver : public IConnection::INotify, public IRefCountImpl {
public:
    ConnectionReceiver(ClientLayer& owner, uint64_t generation) : m_owner(owner), m_generation(generation) {}

    void OnConnectionLost() override { m_owner.HandleConnectionLost(m_generation); }
    void OnConnectionClosedByUser(const std::string& name) override
    {
        m_owner.HandleConnectionClosedByUser(m_generation, name);
    }
    void OnUserConnect(const IConnection::UserInfoStruct& user) override
    {
        m_owner.HandleUserConnect(m_generation, user);
    }
    void OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId) override
    {
        m_owner.HandleApprovalDenied(m_generation, userId, secondId);
    }

    // The rest reach the session's components through the SDK listener.
    void OnSessionKeyChange(bool) override {}
    void OnUserDisconnect(const UUID&) override {}
    void OnUserTypeChange(const UUID&, const uint32_t&, const UUID&) override {}
    void OnUserDisplayNameChange(const UUID&, const std::string&) override {}
    void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct&) override {}
    void OnUserConnectApprovalRequestCancelled(const UUID&) override {}

private:
    ClientLayer& m_owner;
    const uint64_t m_generation;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
