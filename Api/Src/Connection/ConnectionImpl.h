#pragma once

#include "CriticalSection.h"
#include "DetachableStub.h"
#include "IConnectionInternal.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "ObserverSet.h"
#include "RefHolder.h"
#include "RpcChannel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

class ICuration;
struct CurationSite;

// The SDK connection: four transport connections to one display (main,
// callbacks on port + 2, stream and audio stream on port + 1), each on a
// transport and remote-call object of its own.
class ConnectionImpl : public IConnectionInternal, public ITransport::ITransportNotify, public IRefCountImpl {
public:
    ConnectionImpl(const std::string& hostName, uint32_t ipv4, uint16_t port, bool connectionTest,
                   const std::string& reserved, bool remember, const UUID& expectedDisplayId = UUID());

    // Reference counting of its own: the cached curator and its network
    // object hold the connection too, so the cache is dropped when only they
    // are left; the count and that test are one atomic step.
    int32_t AddRef() override;
    int32_t Release() override;

    // IConnection
    RESULT Initialize(uint32_t timeoutMs) override;
    void AbortInitialize() override;
    RESULT AddNotify(INotify* notify) override;
    RESULT RemoveNotify(INotify* notify) override;
    RESULT GetAuthenticationRequirements(AuthenticationInfoStruct* info) override;
    RESULT Authenticate(std::string userName, std::string secret, std::string role) override;
    RESULT DisconnectUser(const UUID& userId) override;
    RESULT UpdateUserDisplayName(std::string name) override;
    RESULT SetUserType(const UUID& userId, uint32_t userType) override;
    RESULT SetUserConnectionApprovalResponse(const UUID& userId, bool approve) override;
    RESULT GetMediaManager(IMediaManager** out) override;
    RESULT GetConnectedUsers(std::vector<UserInfoStruct>* users) override;
    RESULT GetMediaLayout(IMediaLayout** out) override;
    RESULT GetCaptureSources(ICaptureSource** out) override;
    RESULT GetCurator(ICuration** out) override;
    RESULT GetStatistics(IStatistics** out) override;
    RESULT GetDisplayInformation(DisplayInformation* info) override;
    const UUID* GetUserId() override;

    // ITransport::ITransportNotify
    RESULT OnDataReady(UUID connectionId, UUID messageType, IDataStream* data) override;
    RESULT OnEvent(const UUID& connectionId, int32_t event) override;
    // Takes the replies to our calls, which the remote-call object completes
    // on the reader thread: no code of ours runs for them on the
    // notification thread, so it is not woken for them.
    bool OnReaderThreadData(const UUID& connectionId, const UUID& messageType, IDataStream* data) override;

    virtual RESULT AuthenticateUsernameWithDigest(const std::string& userName, const uint32_t* digest);
    virtual RESULT GetVersion(uint32_t* version);

    // IConnectionInternal
    IRpc* GetRpc() const override { return m_main.Rpc(); }
    const UUID& GetConnectionId() const override { return m_main.Id(); }
    IRpc* GetCallbacksRpc() const override { return m_callbacks.Rpc(); }
    const UUID& GetCallbacksConnectionId() const override { return m_callbacks.Id(); }
    IRpc* GetStreamRpc() const override { return m_stream.Rpc(); }
    const UUID& GetStreamConnectionId() const override { return m_stream.Id(); }
    IRpc* GetAudioStreamRpc() const override { return m_audio.Rpc(); }
    const UUID& GetAudioStreamConnectionId() const override { return m_audio.Id(); }
    bool IsConnected() const override { return m_up.load(); }
    RESULT SetStreamSocketDscpOption(int32_t dscp) override;
    RESULT SetAudioStreamSocketDscpOption(int32_t dscp) override;
    void SetCuratorSideReferences(const ICuration* curator, int32_t count) override;
    void EndStreams() override;
    void CloseAsLost() override;
    void SetCallDeadline(std::chrono::steady_clock::time_point deadline) override;

    void UpdateMRUCache();

    // Five SHA-1 chaining words of a secret, all zero for an empty one;
    // false when SHA-1 cannot finish the input.
    static bool DigestSecret(const std::string& secret, uint32_t digest[5]);

    // Receives the display's calls on the callbacks connection.
    using CallbackStub = DetachableStub<ConnectionImpl>;

protected:
    ~ConnectionImpl() override;

private:
    RESULT OpenChannel(RpcChannel& channel, uint16_t port, uint32_t timeoutMs);
    // Creates the channel's transport where an abort reaches it;
    // RESULT_NOT_CONNECTED once Initialize was aborted.
    RESULT CreateChannel(RpcChannel& channel);
    bool InitializeAborted();
    void CloseStep();
    // The recent displays' verdict on the main connection's certificate for
    // the endpoint and the display id (nil: the endpoint only); fails closed.
    RESULT CheckCertificatePin(const UUID& displayId);
    // Logs why the pin check failed with `checked` and returns `result`,
    // what Initialize answers.
    static RESULT PinRefused(RESULT checked, RESULT result);
    // What Initialize answers for a pin check that failed with `checked`.
    static RESULT PinRefusal(RESULT checked);
    // Whether the peer of that channel shows the main connection's certificate (or none, as it).
    bool SameCertificate(const RpcChannel& channel) const;
    RESULT CallConnection(uint16_t method, IDataStream* request, IDataStream* reply);
    // Initialised, and the out pointer given.
    RESULT CheckInitialized(const void* out) const;
    RESULT CheckUserOperation() const;
    // As above, and the out pointer must be given.
    RESULT CheckUserOperation(const void* out) const;
    // One user operation: the user-operation test, then a call that leads
    // with our user id (writeArguments adds the rest); a failed call is
    // logged at the caller's site.
    RESULT CallUserOperation(const CurationSite& site, uint16_t method,
                             const std::function<void(IDataStream*)>& writeArguments);
    RESULT CheckCanAuthenticate() const;
    // Sends an authentication request and, when accepted, takes the user id it returns.
    RESULT SendAuthentication(IDataStream* request, IDataStream* reply);
    void NotifyListeners(const std::function<void(INotify*)>& call);
    void NoteNotificationThread();
    bool OnNotificationThread();

    RESULT HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request, IDataStream* response);

    std::atomic<bool> m_initialized{false};
    // An abort of Initialize, and the transports it closes, under
    // m_abortLock; the transports are held while Initialize runs.
    std::mutex m_abortLock;
    bool m_initializeAborted = false;
    std::vector<RefHolder<ITransport>> m_openingTransports;
    std::atomic<bool> m_authenticated{false};
    std::atomic<bool> m_up{false};
    // SetCallDeadline's point, as steady-clock ticks; 0: none.
    std::atomic<std::chrono::steady_clock::rep> m_callDeadline{0};
    // Set by EndStreams: the stream channel's close is no loss.
    std::atomic<bool> m_streamsEnded{false};
    bool m_connectionTest;
    std::string m_reserved;
    std::string m_hostName;
    uint32_t m_address;
    uint16_t m_port;
    RpcChannel m_main;
    RpcChannel m_callbacks;
    RpcChannel m_stream;
    RpcChannel m_audio;
    UUID m_userId;
    RefHolder<CallbackStub> m_callbackStub;
    CriticalSection m_connectionLock;
    DisplayInformation m_displayInformation;
    ObserverSet<INotify> m_listeners;
    bool m_remember;
    // What the user dialled, as the recent displays pin it.
    std::string m_endpoint;
    // The id of the display the user picked; nil when dialled by address.
    const UUID m_expectedDisplayId;
    // SHA-256 of the display's TLS certificate; empty without TLS.
    std::vector<uint8_t> m_certificateFingerprint;

    // Reference count, cached curator and the curator side's share of the
    // count, all under m_refLock.
    std::mutex m_refLock;
    int32_t m_refs = 1;
    ICuration* m_curator = nullptr;
    int32_t m_curatorSideRefs = 0;

    // Notification threads of this connection's transports, so that a last
    // release there hands the tear-down to another thread.
    std::mutex m_threadLock;
    std::set<std::thread::id> m_notificationThreads;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
