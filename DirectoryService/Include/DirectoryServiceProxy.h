#pragma once

#include "DetachableStub.h"
#include "IDirectoryService.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "ObserverSet.h"
#include "RefHolder.h"
#include "RpcChannel.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// The client side of the directory service: a call connection and a
// notifications connection, each on a transport and remote-call object of
// its own, so that a reply on the one is never held up by a callback on the
// other.
class DirectoryServiceProxy : public ITransport::ITransportNotify, public IDirectoryService, public IRefCountImpl {
public:
    // `callPort` 0 means the service's port; the notifications port is the
    // next one. Empty `defaultHostNames` means the built-in ones.
    static RESULT CreateInstance(IDirectoryService** out, uint16_t callPort = DIRECTORY_SERVICE_PORT,
                                 const std::vector<std::string>& defaultHostNames = std::vector<std::string>());

    // IDirectoryService
    RESULT Initialize(std::string address) override;
    RESULT AddNotify(INotify* notify) override;
    RESULT RemoveNotify(INotify* notify) override;
    RESULT RequestDisplayEnumeration() override;
    RESULT UpdateDisplay(const UUID& id, const std::string& extraText, const std::string& name, const uint32_t& ipv4,
                         uint16_t port, uint32_t flags, std::string attributes) override;

    // ITransport::ITransportNotify
    RESULT OnDataReady(UUID connectionId, UUID messageType, IDataStream* data) override;
    RESULT OnEvent(const UUID& connectionId, int32_t event) override;

    // Decodes one display-list notification. Records read whole before the
    // data ends are kept; false when not even the count could be read.
    static bool DecodeNotification(IDataStream* stream, std::vector<DisplayRecord>* records, bool* final);

    // Receives the service's calls on the notifications connection.
    using CallbackStub = DetachableStub<DirectoryServiceProxy>;

protected:
    DirectoryServiceProxy(uint16_t callPort, std::vector<std::string> defaultHostNames);
    ~DirectoryServiceProxy() override;

private:
    RESULT ResolveAddress(const std::string& address);
    RESULT OpenChannel(RpcChannel& channel, uint16_t port);
    void InitializeFailureHelper();
    RESULT Call(uint16_t method, IDataStream* request);
    RESULT HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request, IDataStream* response);

    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_connected{false};
    uint32_t m_address = 0;
    const uint16_t m_callPort;
    const std::vector<std::string> m_defaultHostNames;
    RpcChannel m_call;
    RpcChannel m_notifications;
    const UUID m_clientId;  // nil, sent in the unregister call
    RefHolder<CallbackStub> m_callbackStub;

    ObserverSet<INotify> m_observers;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
