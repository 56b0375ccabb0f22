#pragma once

#include "IDirectoryService.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "ObserverSet.h"
#include "RefHolder.h"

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

    class CallbackStub;

protected:
    DirectoryServiceProxy(uint16_t callPort, std::vector<std::string> defaultHostNames);
    ~DirectoryServiceProxy() override;

private:
    RESULT ResolveAddress(const std::string& address);
    RESULT OpenChannel(RefHolder<ITransport>& transport, RefHolder<IRpc>& rpc, uint16_t port, UUID& id);
    void InitializeFailureHelper();
    RESULT Call(uint16_t method, IDataStream* request);
    void Deliver(const std::vector<DisplayRecord>& records, bool final);

    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_connected{false};
    uint32_t m_address = 0;
    const uint16_t m_callPort;
    const std::vector<std::string> m_defaultHostNames;
    UUID m_callId;
    UUID m_notificationsId;
    RefHolder<ITransport> m_callTransport;
    RefHolder<IRpc> m_callRpc;
    RefHolder<ITransport> m_notificationsTransport;
    RefHolder<IRpc> m_notificationsRpc;
    const UUID m_clientId;  // nil, sent in the unregister call
    RefHolder<CallbackStub> m_callbackStub;

    ObserverSet<INotify> m_observers;

    friend class CallbackStub;
};

// Receives the service's calls on the notifications connection. It holds a
// plain pointer to its proxy, which the proxy clears (waiting for a delivery
// in progress) before it goes away.
class DirectoryServiceProxy::CallbackStub : public IRpc::IStub, public IRefCountImpl {
public:
    explicit CallbackStub(DirectoryServiceProxy* proxy) : m_proxy(proxy) {}

    RESULT ExecuteStub(IRpc* rpc, UUID connectionId, const UUID* objectId, uint16_t methodId, IDataStream* request,
                       IDataStream* response) override;
    RESULT GetObjectId(UUID* out) override;

    void Detach();

private:
    std::mutex m_proxyLock;
    DirectoryServiceProxy* m_proxy;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
