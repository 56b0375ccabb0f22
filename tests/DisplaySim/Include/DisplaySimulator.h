#pragma once

// A display server for tests and for people: it listens on a base port and
// the two above it as a display does and answers the server side of the
// client's interfaces. It is built on the transport, the remote calls and the
// byte stream only, never on the client SDK, so that a misreading on the
// client side is not copied here.

#include "IDataStream.h"
#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ITransport.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrelo {
namespace sim {

// Interface ids the simulator serves (its own copies, on purpose).
extern const UUID SIM_IID_CONNECTION;
extern const UUID SIM_IID_STATISTICS;
extern const UUID SIM_IID_GENERAL_CURATION;
extern const UUID SIM_IID_NETWORK_CURATION;

// Session result codes a display sends back.
constexpr RESULT SIM_INCORRECT_PASSWORD = static_cast<RESULT>(0x80010066u);
constexpr RESULT SIM_ALREADY_AUTHENTICATED = static_cast<RESULT>(0x80010067u);
constexpr RESULT SIM_INVALID_SESSION_KEY = static_cast<RESULT>(0x8001006Au);
constexpr RESULT SIM_MAX_CONNECTIONS_EXCEEDED = static_cast<RESULT>(0x8001006Cu);
constexpr RESULT SIM_NOT_AUTHENTICATED = static_cast<RESULT>(0x8001006Du);
constexpr RESULT SIM_CONNECTIONS_AUTO_REJECTED = static_cast<RESULT>(0x8001006Fu);

// The three listening ports of a display.
enum class SimPort { Main, Stream, Callbacks };

struct SimUser {
    std::string displayName;
    std::string secondName;
    UUID userId;
    int32_t userType = 0;  // 0 guest, 1 host (moderator), 2 display host
    uint32_t color = 0xFFFFFFFFu;
};

// What the display says about itself in the version exchange.
struct SimDisplayDescription {
    uint32_t protocolVersion = 0x00020005u;
    UUID id{"0b1c3d5e-7f80-4a1b-9c2d-3e4f5a6b7c8d"};
    std::string name = "Simulated Display";
    std::string hostName = "display-sim";
    uint32_t reportedAddress = 0x0A000009u;  // 10.0.0.9: never the address the client used
    uint16_t reportedPort = 53100;
    uint64_t softwareVersion = 0x0001000300020000ull;
    bool available = true;
    bool secondFlag = false;
    bool thirdFlag = false;
    uint64_t capabilities = 0x0010000000000000ull | 0xFull;
    std::string product = "Zephrane";
    std::string edition = "Enterprise";
    uint32_t editionCount = 25;
    std::vector<std::string> tags{"Lobby", "Floor 2"};
    uint64_t minimumClientVersion = 0x0001000300000000ull;
    // How many of the 17 reply fields to send (a legacy display stops early);
    // the tag count and the names count as fields 15 and 16. The count of
    // tags written may differ from the names sent (tagCountOverride).
    int replyFields = 17;
    int64_t tagCountOverride = -1;
};

struct SimConfig {
    uint32_t bindAddress = 0x7F000001u;         // 127.0.0.1
    uint16_t basePort = 0;                      // 0: three free consecutive ports are picked
    bool tls = false;                           // the greeting asks for TLS 1.2
    bool tlsCallbacksOtherCertificate = false;  // the callbacks port shows another certificate
    bool tlsOwnCertificate = false;             // a certificate of its own, not the process's shared one

    SimDisplayDescription display;

    uint32_t authenticationMode = 0;  // 0 open, 1 screen key, 2 password, 3 moderated
    bool passwordRequired = false;
    bool extraFlag = false;
    std::string password;
    std::string screenKey;
    uint32_t maxUsers = 0;  // 0: no limit
    bool locked = false;    // refuses every new user

    uint64_t statistics[3] = {11, 22, 33};
    uint32_t resolutionWidth = 1920;
    uint32_t resolutionHeight = 1080;
    std::string videoDscpText = "101110";
    std::string audioDscpText = "100010";

    // The user count the connected-users reply announces (-1: the real one).
    int64_t usersCountOverride = -1;

    // Users present before any client, e.g. the display host.
    std::vector<SimUser> initialUsers;
};

// One call that reached the simulator.
struct SimCall {
    SimPort port = SimPort::Main;
    UUID connectionId;
    UUID interfaceId;
    uint16_t method = 0;
    std::string request;  // the argument bytes as received
    RESULT status = RESULT_OK;
};

class DisplaySimulator;

// One interface the simulator serves, registered on the main connection's
// remote-call object. Derived classes handle the methods.
class SimInterface : public IRpc::IStub, public IRefCountImpl {
public:
    SimInterface(DisplaySimulator& sim, const UUID& interfaceId) : m_sim(sim), m_interfaceId(interfaceId) {}

    RESULT ExecuteStub(IRpc* rpc, UUID connectionId, const UUID* objectId, uint16_t methodId, IDataStream* request,
                       IDataStream* response) override;
    RESULT GetObjectId(UUID* out) override;

    const UUID& InterfaceId() const { return m_interfaceId; }

protected:
    virtual RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) = 0;

    DisplaySimulator& m_sim;

private:
    UUID m_interfaceId;
};

class DisplaySimulator {
public:
    explicit DisplaySimulator(const SimConfig& config = SimConfig());
    ~DisplaySimulator();
    DisplaySimulator(const DisplaySimulator&) = delete;
    DisplaySimulator& operator=(const DisplaySimulator&) = delete;

    // Opens the three listeners; with base port 0 it picks free ports.
    RESULT Start();
    void Stop();

    uint16_t BasePort() const { return m_basePort; }

    // Serves one more object on a port's remote-call object (kept, then
    // unregistered and released by Stop). Call after Start.
    RESULT RegisterStub(SimPort port, const UUID& objectId, IRpc::IStub* stub);
    // The remote-call object and transport of one port; no reference added.
    IRpc* PortRpc(SimPort port);
    ITransport* PortTransport(SimPort port);

    // The configuration may be changed between calls; handlers read it
    // under the simulator's lock.
    template <class F>
    void Configure(F&& change)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        change(m_config);
    }
    SimConfig Config();

    // Forces the status of one method (the reply carries no result bytes
    // when it is negative); Clear drops all forced statuses.
    void ForceStatus(const UUID& interfaceId, uint16_t method, RESULT status);
    void ClearForcedStatuses();

    // Recorded calls.
    std::vector<SimCall> Calls();
    std::vector<SimCall> CallsTo(const UUID& interfaceId, uint16_t method);
    bool WaitForCall(const UUID& interfaceId, uint16_t method, uint32_t timeoutMs, size_t count = 1);
    void ClearCalls();
    // Called for every recorded call (the executable prints them).
    void SetCallObserver(std::function<void(const SimCall&)> observer);

    // Session state.
    std::vector<SimUser> Users();
    std::vector<SimUser> PendingUsers();
    // Registered callbacks connections of the clients.
    std::vector<UUID> ClientCallbackConnections();
    size_t OpenConnectionCount(SimPort port);
    bool WaitForOpenConnections(SimPort port, size_t count, uint32_t timeoutMs);

    // Calls into the clients on their callbacks connections. Each returns the
    // statuses the clients sent back, one per registered client.
    std::vector<RESULT> Push(uint16_t callback, const std::string& payload);
    RESULT PushTo(const UUID& callbacksConnectionId, uint16_t callback, const std::string& payload);

    static std::string EncodeUser(const SimUser& user);
    std::vector<RESULT> PushConnectionClosed(const std::string& text);
    std::vector<RESULT> PushUserConnected(const SimUser& user);
    std::vector<RESULT> PushUserDisconnected(const UUID& userId);
    std::vector<RESULT> PushUserTypeChange(const UUID& secondId, const UUID& userId, uint32_t type);
    std::vector<RESULT> PushApprovalRequest(const SimUser& user);
    std::vector<RESULT> PushApprovalDenied(const UUID& userId, const UUID& secondId);
    std::vector<RESULT> PushApprovalCancelled(const UUID& userId);
    std::vector<RESULT> PushAuthenticationModeChange(uint32_t mode);
    std::vector<RESULT> PushRemoteViewEnabled(bool enabled);
    std::vector<RESULT> PushDisplayNameChange(const UUID& userId, const std::string& name);
    std::vector<RESULT> PushAudioActive(const UUID& userId, bool active);

    // Waits until the pushes the simulator queued by itself (after an
    // authentication, a user operation, a disconnect) have been delivered.
    bool WaitForQueuedPushes(uint32_t timeoutMs);

    // Drops every connection on all three ports, as a display that goes away.
    void DropAllConnections();

    // For the interface handlers.
    struct Session {
        UUID mainConnectionId;
        UUID callbacksConnectionId;
        bool authenticated = false;
        bool pending = false;
        bool moderator = false;
        SimUser user;
    };
    std::recursive_mutex& Lock() { return m_lock; }
    SimConfig& ConfigLocked() { return m_config; }
    Session* FindSession(const UUID& mainConnectionId);
    Session& SessionFor(const UUID& mainConnectionId);
    Session* FindSessionOfUser(const UUID& userId);
    // The session whose user id opens the request, or null.
    Session* Requester(const UUID& mainConnectionId, const UUID& userId);
    void QueuePush(const UUID& target, uint16_t callback, const std::string& payload);
    void QueuePushToAll(uint16_t callback, const std::string& payload);
    void QueuePushToModerators(uint16_t callback, const std::string& payload);
    bool WaitForCallbacksConnection(const UUID& id, uint32_t timeoutMs);
    std::vector<SimUser>& UsersLocked() { return m_users; }
    std::vector<SimUser>& PendingLocked() { return m_pending; }
    RESULT ForcedStatus(const UUID& interfaceId, uint16_t method, bool* forced);
    void Record(SimCall call);

private:
    class Listener;
    struct Port {
        RefHolder<ITransport> transport;
        RefHolder<IRpc> rpc;
        std::set<UUID> open;
    };

    RESULT StartPorts(uint16_t base);
    void StopPorts();
    void OnTransportEvent(SimPort port, const UUID& id, int32_t event);
    void PusherLoop();
    Port& PortOf(SimPort port);

    std::recursive_mutex m_lock;
    std::condition_variable_any m_changed;
    SimConfig m_config;
    uint16_t m_basePort = 0;
    Port m_ports[3];
    std::vector<RefHolder<SimInterface>> m_interfaces;
    struct ExtraStub {
        SimPort port;
        UUID objectId;
        RefHolder<IRpc::IStub> stub;
    };
    std::vector<ExtraStub> m_extraStubs;
    Listener* m_listeners[3] = {nullptr, nullptr, nullptr};
    std::map<UUID, Session> m_sessions;
    std::vector<SimUser> m_users;
    std::vector<SimUser> m_pending;
    std::vector<SimCall> m_calls;
    std::function<void(const SimCall&)> m_observer;
    std::map<std::pair<UUID, uint16_t>, RESULT> m_forced;

    struct QueuedPush {
        UUID target;
        uint16_t callback;
        std::string payload;
    };
    std::mutex m_pushLock;
    std::condition_variable m_pushChanged;
    std::deque<QueuedPush> m_pushes;
    size_t m_pushesInFlight = 0;
    bool m_pusherStop = false;
    std::thread m_pusher;
    bool m_started = false;
};

// Bytes of a remote-call payload, built with the project's byte stream.
class SimPayload {
public:
    SimPayload();
    ~SimPayload();
    SimPayload(const SimPayload&) = delete;
    SimPayload& operator=(const SimPayload&) = delete;
    IDataStream* operator->() const { return m_stream; }
    IDataStream* Get() const { return m_stream; }
    std::string Bytes() const;

private:
    IDataStream* m_stream = nullptr;
};

// Five SHA-1 chaining words of a secret (all zero for an empty one),
// computed with OpenSSL, independent of the client's SHA-1.
void SimDigest(const std::string& secret, uint32_t words[5]);

// A self-signed certificate and key for the TLS mode (PEM texts); the same
// one for the whole process unless a fresh one is asked for.
bool SimMakeCertificate(std::string* certificatePem, std::string* keyPem, bool fresh = false);

}  // namespace sim
}  // namespace tavrelo
