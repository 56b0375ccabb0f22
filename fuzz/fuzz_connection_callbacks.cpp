// The display's calls into the client (callbacks 100 to 111 and the ids
// around them), decoded from arbitrary requests and passed to a listener.
// The first byte picks the callback, the rest is its request.
#include "ConnectionMessages.h"
#include "NetworkDataStream.h"
#include "RefHolder.h"

#include <cstdint>
#include <string>

using namespace tavrelo;
using namespace tavrelo::vantorra::client;

namespace {

// Touches every argument, so that the sanitizers see each one read.
class TouchingListener : public IConnection::INotify {
public:
    size_t bytes = 0;
    void OnConnectionLost() override {}
    void OnConnectionClosedByUser(const std::string& text) override { bytes += text.size(); }
    void OnSessionKeyChange(bool changed) override { bytes += changed; }
    void OnUserConnect(const IConnection::UserInfoStruct& user) override { Touch(user); }
    void OnUserDisconnect(const UUID& userId) override { bytes += userId.IsNil(); }
    void OnRemoteViewEnabledChange(bool enabled) override { bytes += enabled; }
    void OnAuthenticationModeChange(uint32_t mode) override { bytes += mode; }
    void OnUserTypeChange(const UUID& userId, const uint32_t& newType, const UUID& secondId) override
    {
        bytes += userId.IsNil() + newType + secondId.IsNil();
    }
    void OnUserDisplayNameChange(const UUID& userId, const std::string& name) override
    {
        bytes += userId.IsNil() + name.size();
    }
    void OnUserConnectApprovalRequest(const IConnection::UserInfoStruct& user) override { Touch(user); }
    void OnUserConnectApprovalRequestDenied(const UUID& userId, const UUID& secondId) override
    {
        bytes += userId.IsNil() + secondId.IsNil();
    }
    void OnUserConnectApprovalRequestCancelled(const UUID& userId) override { bytes += userId.IsNil(); }
    void OnUserAudioActiveChanged(const UUID& userId, bool active) override { bytes += userId.IsNil() + active; }

private:
    void Touch(const IConnection::UserInfoStruct& user)
    {
        bytes += user.displayName.size() + user.secondName.size() + user.userId.IsNil() +
                 static_cast<uint32_t>(user.userType) + user.color;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // 99 to 112: every callback and one unknown id on either side.
    const uint16_t callbackId = static_cast<uint16_t>(99 + data[0] % 14);
    IDataStream* raw = nullptr;
    CreateNetworkDataStream(&raw);
    RefHolder<IDataStream> request;
    request.Attach(raw);
    request->WriteBytes(data + 1, static_cast<uint32_t>(size - 1));

    ConnectionMessages::Delivery deliver;
    if (Succeeded(ConnectionMessages::DecodeCallback(callbackId, request.Get(), &deliver)) && deliver) {
        TouchingListener listener;
        deliver(&listener);
    }
    return 0;
}
