// A connection for the harnesses: up and authenticated, with one remote-call
// object that answers every call at once with g_reply and keeps the
// receivers registered for the display's calls, so that no socket is
// involved.
#pragma once

#include "IConnectionInternal.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "RefHolder.h"
#include "UUID.h"

#include <map>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// What every call answers.
inline std::string g_reply;

// Answers every call with g_reply.
class ReplyingRpc : public IRpc, public IRefCountImpl {
public:
    RESULT Initialize(ITransport*, bool) override { return RESULT_OK; }
    RESULT Finalize() override { return RESULT_OK; }
    // Runs to completion on the caller's thread: the ids, the call number and the request are
    // ignored, and the bytes of g_reply go into response before it returns. A harness therefore
    // sets g_reply before it triggers the call, and two calls in a row get the same bytes unless
    // it changes g_reply between them. An empty g_reply still counts as success, with nothing
    // added to response.
    RESULT Execute(const UUID&, const UUID&, uint16_t, IDataStream*, IDataStream* response, uint32_t) override
    {
        // The bytes go in raw, with no length prefix, so g_reply must already be in the form the
        // caller decodes.
        response->WriteBytes(g_reply.data(), static_cast<uint32_t>(g_reply.size()));
        return RESULT_OK;
    }
    RESULT RegisterStub(const UUID& objectId, IStub* stub) override
    {
        // A second registration under the same id replaces the first, so the map holds at most one
        // receiver per object id.
        stubs[objectId] = stub;
        return RESULT_OK;
    }
    RESULT UnregisterStub(const UUID& objectId) override
    {
        // An id that was never registered erases nothing and still returns RESULT_OK.
        stubs.erase(objectId);
        return RESULT_OK;
    }
    RESULT SetWriteTimeout(int32_t) override { return RESULT_OK; }
    RESULT GetTransport(ITransport**) override { return RESULT_FAIL; }

    // The receivers registered for the display's calls, by object id.
    std::map<UUID, RefHolder<IStub>> stubs;
};

// An authenticated, up connection whose calls all go to ReplyingRpc.
class ReplyingConnection : public IConnectionInternal, public IRefCountImpl {
public:
    // The call object exists from construction on, so the getters below have one to return without
    // Initialize having run.
    ReplyingConnection() { m_rpc.Attach(new ReplyingRpc()); }

    // Gives the concrete type, because the stubs map is not part of IRpc.
    ReplyingRpc* Rpc() const { return m_rpc.Get(); }

    RESULT Initialize(uint32_t) override { return RESULT_OK; }
    // The listener is dropped, so connection events never reach it through this class.
    RESULT AddNotify(INotify*) override { return RESULT_OK; }
    RESULT RemoveNotify(INotify*) override { return RESULT_OK; }
    // From here to GetDisplayInformation the calls refuse without touching their out-parameters,
    // so a caller must check the result before reading them.
    RESULT GetAuthenticationRequirements(AuthenticationInfoStruct*) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT Authenticate(std::string, std::string, std::string) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT DisconnectUser(const UUID&) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT UpdateUserDisplayName(std::string) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT SetUserType(const UUID&, uint32_t) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT SetUserConnectionApprovalResponse(const UUID&, bool) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT GetMediaManager(IMediaManager**) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT GetConnectedUsers(std::vector<UserInfoStruct>*) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT GetMediaLayout(IMediaLayout**) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT GetCaptureSources(ICaptureSource**) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT GetCurator(ICuration**) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT GetStatistics(IStatistics**) override { return RESULT_NOT_IMPLEMENTED; }
    RESULT GetDisplayInformation(DisplayInformation*) override { return RESULT_NOT_IMPLEMENTED; }
    // Points into this object, so the pointer must not outlive the connection.
    const UUID* GetUserId() override { return &m_userId; }

    // The four Rpc getters return the same object, so receivers registered through different
    // channels share one stubs map.
    IRpc* GetRpc() const override { return m_rpc.Get(); }
    // The four connection ids are one field too, so channels cannot be told apart by id.
    const UUID& GetConnectionId() const override { return m_userId; }
    IRpc* GetCallbacksRpc() const override { return m_rpc.Get(); }
    const UUID& GetCallbacksConnectionId() const override { return m_userId; }
    IRpc* GetStreamRpc() const override { return m_rpc.Get(); }
    const UUID& GetStreamConnectionId() const override { return m_userId; }
    IRpc* GetAudioStreamRpc() const override { return m_rpc.Get(); }
    const UUID& GetAudioStreamConnectionId() const override { return m_userId; }
    // Stays true even after CloseAsLost, which does nothing here.
    bool IsConnected() const override { return true; }
    RESULT SetStreamSocketDscpOption(int32_t) override { return RESULT_OK; }
    RESULT SetAudioStreamSocketDscpOption(int32_t) override { return RESULT_OK; }
    void SetCuratorSideReferences(const ICuration*, int32_t) override {}
    void EndStreams() override {}
    void CloseAsLost() override {}
    void SetCallDeadline(std::chrono::steady_clock::time_point) override {}
    void AbortInitialize() override {}

private:
    RefHolder<ReplyingRpc> m_rpc;
    UUID m_userId;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
