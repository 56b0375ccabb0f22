#pragma once

// A connection observer that ignores every notification: a test, harness or
// bench derives from it and overrides only what it looks at. Header only, so
// the support library itself needs no SDK; its users link Api.

#include "IConnection.h"

#include <cstdint>
#include <string>

namespace tavrelo::test {

class NoOpConnectionObserver : public vantorra::client::IConnection::INotify {
public:
    using UserInfoStruct = vantorra::client::IConnection::UserInfoStruct;

    void OnConnectionLost() override {}
    void OnConnectionClosedByUser(const std::string&) override {}
    void OnSessionKeyChange(bool) override {}
    void OnUserConnect(const UserInfoStruct&) override {}
    void OnUserDisconnect(const UUID&) override {}
    void OnUserTypeChange(const UUID&, const uint32_t&, const UUID&) override {}
    void OnUserDisplayNameChange(const UUID&, const std::string&) override {}
    void OnUserConnectApprovalRequest(const UserInfoStruct&) override {}
    void OnUserConnectApprovalRequestDenied(const UUID&, const UUID&) override {}
    void OnUserConnectApprovalRequestCancelled(const UUID&) override {}
};

}  // namespace tavrelo::test
