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

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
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
extern const UUID SIM_IID_AUTHENTICATION_CURATION;
extern const UUID SIM_IID_USER_GROUP_CURATION;
extern const UUID SIM_IID_CAPTURE_SOURCE_CURATION;
extern const UUID SIM_IID_SERVER_CONTROL;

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

// The colour a display gives its index-th user (red in the most significant
// byte, alpha in the least): a few distinct, opaque colours in turn, none of
// them white.
uint32_t SimUserColor(size_t index);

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

// How a display sends the thumbnails it keeps: each call once the client
// has answered the one before, as fast as the connection takes them without
// waiting for the answers (nothing in the protocol makes a display wait), or
// as one-way calls that get no answer.
enum class SimThumbnailCalls { AwaitAnswer, Ahead, OneWay };

// One capture input of the display.
struct SimCaptureSource {
    UUID id;
    std::string name;
    std::string nickname;
    bool enabled = false;
    bool audioEnabled = false;
    int32_t formatFirst = 0;
    int32_t formatSecond = 0;
    uint32_t formatThird = 0;
    std::vector<std::string> capabilities;  // 32-byte wire records (SimCapability)
};

// Two inputs, an HDMI port and a camera, each with one capability.
std::vector<SimCaptureSource> SimDefaultCaptureSources();

// A user account of the display. The password is kept only as a salted,
// slow hash of the digest words the client sent.
struct SimAccount {
    UUID id;
    std::string name;
    std::string salt;
    std::string passwordHash;
    int32_t passwordLength = -1;
};

struct SimGroup {
    UUID id;
    std::string name;
    std::set<UUID> members;
};

// An image the display shows, as the last finished upload left it.
struct SimServerImage {
    std::string fileName;
    std::string path;  // the received file on disk
    std::string kind;  // png, jpg or jpeg
};

// A tag of the display with its colour index.
struct SimTag {
    std::string name;
    uint8_t color = 0;
};

// One entry of the display's RSS feed list (flag, text, number, text).
struct SimFeed {
    bool flag = false;
    std::string first;
    uint32_t number = 0;
    std::string second;
};

// A network a wifi scan reports. The display sends each as a 13-field
// wireless record: the name, the signal, the security, the station address
// and the channel fill the first five fields, the rest keep their defaults.
struct SimWifiNetwork {
    std::string ssid;
    uint8_t signal = 0;
    std::string security;
    std::string bssid;
    uint8_t channel = 0;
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
    // PBKDF2 rounds of a stored account password: slow enough to make
    // guessing costly on a display, and lowered by tests whose peer shares
    // busy cores with sanitized code.
    int passwordHashRounds = 100000;

    uint64_t statistics[3] = {11, 22, 33};
    uint32_t resolutionWidth = 1920;
    uint32_t resolutionHeight = 1080;
    // With its own layout, how long after a client asks for layout reports
    // the display reports its aspect ratio; -1: never.
    int64_t aspectRatioDelayMs = 0;
    std::string videoDscpText = "101110";
    std::string audioDscpText = "100010";

    // Administration state that the curation interfaces set and get.
    uint32_t runtimeAuthenticationMode = 0;
    bool anonymousAuthenticationEnabled = false;
    std::string resolutionFirst = "1920x1080";
    std::string resolutionSecond = "60Hz";
    std::vector<std::pair<std::string, std::string>> availableResolutions{{"1920x1080", "60Hz"}, {"1280x720", "60Hz"}};
    std::string defaultImageFileName = "default.jpg";
    // The thumbnail of an image that was never uploaded (empty: none).
    std::string defaultThumbnailFormat;
    std::string defaultThumbnailBytes;
    bool upgradeStartAccepted = true;
    bool upgradeInProgress = false;
    uint32_t upgradeProgress = 0;
    std::string upgradeText;
    bool captureSourceFeatureEnabled = true;
    std::vector<SimCaptureSource> captureSources = SimDefaultCaptureSources();

    // The plain settings of the general and network administration
    // interfaces, by name, as their values travel; a setting not here has
    // its initial value (the tables in their interface files).
    std::map<std::string, std::string> settings;
    // Counts up with every change made through those two interfaces.
    uint64_t modificationTimestamp = 1;
    // The display's clock against this machine's, in seconds.
    int64_t clockOffsetSeconds = 0;
    // Time zones: an id, a display text and the offset in minutes.
    std::vector<std::vector<std::string>> timeZones{{"UTC", "(UTC) Coordinated Universal Time", "0"},
                                                    {"Europe/Berlin", "(UTC+01:00) Berlin", "60"},
                                                    {"America/New_York", "(UTC-05:00) New York", "-300"}};
    std::vector<SimTag> displayTags{{"Lobby", 1}, {"Floor 2", 2}};
    std::set<uint8_t> supportedPostTypes{1, 2, 3};
    std::vector<SimFeed> feeds;
    // A wifi scan answers at once and delivers its two lists (networks in
    // range, networks the display knows) through the client's results
    // call this long afterwards; none when wifiScanDelivers is false.
    std::vector<SimWifiNetwork> wifiScanInRange{{"Office", 80, "WPA2", "00:11:22:33:44:55", 6},
                                                {"Guest", 40, "", "00:11:22:33:44:66", 11}};
    std::vector<SimWifiNetwork> wifiScanKnown{{"Office", 80, "WPA2", "00:11:22:33:44:55", 6}};
    uint32_t wifiScanDelayMs = 100;
    bool wifiScanDelivers = true;

    SimThumbnailCalls thumbnailCalls = SimThumbnailCalls::AwaitAnswer;

    // Recorded calls keep their request bytes (a benchmark that measures
    // the client's memory turns this off).
    bool recordRequestBytes = true;

    // The user count the connected-users reply announces (-1: the real one).
    int64_t usersCountOverride = -1;

    // Users present before any client, e.g. the display host.
    std::vector<SimUser> initialUsers;
    // Users who wait for a moderator's approval before any client, as at a
    // moderated display's door: a moderator hears of those still waiting
    // once it asks for media callbacks (when a client's session has begun
    // to listen), and may admit or refuse them.
    std::vector<SimUser> waitingUsers;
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

// The calls, each as " port P <interface> method M (N bytes);", for a test's
// failure message that has to say what a stray call was.
std::string DescribeCalls(const std::vector<SimCall>& calls);

class DisplaySimulator;
class SimMediaManager;
class SimMediaControl;
class SimFileEnumerator;
class SimAudioReceiver;
class SimMediaLayout;
class SimCaptureSources;
class SimPlaybackControl;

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
    // when it is negative), after skipCalls calls answered as usual; Clear
    // drops all forced statuses and replies.
    void ForceStatus(const UUID& interfaceId, uint16_t method, RESULT status, size_t skipCalls = 0);
    // Forces the status and the reply bytes of one method.
    void ForceReply(const UUID& interfaceId, uint16_t method, RESULT status, const std::string& payload);
    void ClearForcedStatuses();
    // Holds every reply of one method back for delayMs (0: none); Stop, or
    // setting the delay to 0, cuts the wait short.
    void DelayReplies(const UUID& interfaceId, uint16_t method, uint32_t delayMs);
    // Waits until a call of that method is being held back.
    bool WaitForHeldReply(const UUID& interfaceId, uint16_t method, uint32_t timeoutMs);

    // Recorded calls.
    std::vector<SimCall> Calls();
    std::vector<SimCall> CallsTo(const UUID& interfaceId, uint16_t method);
    bool WaitForCall(const UUID& interfaceId, uint16_t method, uint32_t timeoutMs, size_t count = 1);
    void ClearCalls();
    // Called for every recorded call (the executable prints them).
    void SetCallObserver(std::function<void(const SimCall&)> observer);

    // Stored administration data.
    std::vector<SimAccount> Accounts();
    std::vector<SimGroup> Groups();
    // The image an upload left for that index; false when there is none.
    bool ServerImage(uint32_t index, SimServerImage* image);
    // Where received images are kept (a private folder, removed by Stop).
    std::string ImageFolder();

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
    // The same for a callback object other than the connection's.
    RESULT PushObject(const UUID& callbacksConnectionId, const UUID& objectId, uint16_t callback,
                      const std::string& payload);

    // A call that expects no answer (a one-way call), as a display that
    // sends ahead without waiting for the client; not recorded. The status
    // of the send.
    RESULT SendObject(const UUID& callbacksConnectionId, const UUID& objectId, uint16_t callback,
                      const std::string& payload);

    // The media services, kept across Stop and Start.
    SimMediaManager& MediaManager() { return *m_mediaManager; }
    SimMediaControl& MediaControl() { return *m_mediaControl; }
    SimFileEnumerator& FileEnumerator() { return *m_fileEnumerator; }
    SimAudioReceiver& AudioReceiver() { return *m_audioReceiver; }
    SimMediaLayout& MediaLayout() { return *m_mediaLayout; }
    SimCaptureSources& CaptureSources() { return *m_captureSources; }
    SimPlaybackControl& PlaybackControl() { return *m_playbackControl; }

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
    // A call to another object of the client, made no sooner than delayMs
    // from now; pushes that are due go first.
    void QueuePushObject(const UUID& target, const UUID& objectId, uint16_t callback, const std::string& payload,
                         uint32_t delayMs = 0);
    // A thumbnail, its payload head then tail, whose bytes are shared with
    // the caller until the call goes out (thousands of large thumbnails);
    // sent as SimConfig::thumbnailCalls says.
    void QueueThumbnail(const UUID& target, const UUID& objectId, uint16_t callback,
                        std::shared_ptr<const std::string> head, std::shared_ptr<const std::string> tail);
    void QueuePushToAll(uint16_t callback, const std::string& payload);
    // Closes one connection once the pushes queued before have gone out.
    void QueueClose(SimPort port, const UUID& connectionId);
    void QueuePushToModerators(uint16_t callback, const std::string& payload);
    bool WaitForCallbacksConnection(const UUID& id, uint32_t timeoutMs);
    std::vector<SimUser>& UsersLocked() { return m_users; }
    std::vector<SimUser>& PendingLocked() { return m_pending; }
    // True when the call is answered with a forced status (and payload).
    bool TakeForcedReply(const UUID& interfaceId, uint16_t method, RESULT* status, std::string* payload);
    void WaitReplyDelay(const UUID& interfaceId, uint16_t method);
    void Record(SimCall call);
    bool RecordsRequestBytes();
    std::vector<SimAccount>& AccountsLocked() { return m_accounts; }
    std::vector<SimGroup>& GroupsLocked() { return m_groups; }
    std::map<uint32_t, SimServerImage>& ServerImagesLocked() { return m_serverImages; }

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
    // One call into a client's callback object; a time-out of 0 sends it
    // one way.
    RESULT CallClient(const UUID& callbacksConnectionId, const UUID& objectId, uint16_t callback,
                      const std::string& payload, uint32_t timeoutMs);
    // One call framed here and written without waiting for an answer: one
    // that asks for an answer (which is then dropped unread), or one-way.
    RESULT CallAhead(const UUID& callbacksConnectionId, const UUID& objectId, uint16_t callback,
                     const std::string& head, const std::string& tail, bool oneWay);
    void RecordPush(const UUID& callbacksConnectionId, const UUID& objectId, uint16_t callback,
                    const std::string& payload, RESULT status);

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
    RefHolder<SimMediaManager> m_mediaManager;
    RefHolder<SimMediaControl> m_mediaControl;
    RefHolder<SimFileEnumerator> m_fileEnumerator;
    RefHolder<SimAudioReceiver> m_audioReceiver;
    RefHolder<SimMediaLayout> m_mediaLayout;
    RefHolder<SimCaptureSources> m_captureSources;
    RefHolder<SimPlaybackControl> m_playbackControl;
    Listener* m_listeners[3] = {nullptr, nullptr, nullptr};
    std::map<UUID, Session> m_sessions;
    std::vector<SimUser> m_users;
    std::vector<SimUser> m_pending;
    std::vector<SimCall> m_calls;
    std::function<void(const SimCall&)> m_observer;
    struct ForcedReply {
        RESULT status = RESULT_OK;
        bool hasPayload = false;
        std::string payload;
        size_t skipCalls = 0;
    };
    std::map<std::pair<UUID, uint16_t>, ForcedReply> m_forced;
    std::map<std::pair<UUID, uint16_t>, uint32_t> m_delays;
    std::map<std::pair<UUID, uint16_t>, size_t> m_heldReplies;
    bool m_stopping = false;
    std::vector<SimAccount> m_accounts;
    std::vector<SimGroup> m_groups;
    std::map<uint32_t, SimServerImage> m_serverImages;
    std::string m_imageFolder;

    struct QueuedPush {
        UUID target;
        UUID objectId;
        uint16_t callback;
        std::shared_ptr<const std::string> payload;
        std::shared_ptr<const std::string> tail;  // may be null
        std::chrono::steady_clock::time_point due;
        // Closes the target connection on that port instead of calling it.
        bool close = false;
        SimPort port = SimPort::Main;
        // Sent as SimConfig::thumbnailCalls says.
        bool thumbnail = false;
    };
    std::mutex m_pushLock;
    std::condition_variable m_pushChanged;
    std::deque<QueuedPush> m_pushes;
    size_t m_pushesInFlight = 0;
    // The connection a thumbnail is being sent on: a client that reads no
    // further for now would hold a call sent ahead there, so Stop ends it.
    UUID m_writingAhead;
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

// Writes the next length bytes of a request to out, from where the request
// holds them when it is the project's byte stream (no copy first); false
// when the request holds fewer or the write fails.
bool SimWriteRequestBytes(std::ostream& out, IDataStream* request, uint32_t length);

// Five SHA-1 chaining words of a secret (all zero for an empty one),
// computed with OpenSSL, independent of the client's SHA-1.
void SimDigest(const std::string& secret, uint32_t words[5]);

// Random bytes for salts.
std::string SimRandomBytes(size_t count);
// The slow, salted hash under which a received password digest is stored
// (PBKDF2 with HMAC-SHA-256), and its constant-time check.
std::string SimSlowHash(const std::string& digestBytes, const std::string& salt, int rounds);
bool SimSlowHashMatches(const std::string& digestBytes, const std::string& salt, const std::string& hash, int rounds);

// A capability record as a display sends it: 32 little-endian bytes.
std::string SimCapability(int32_t first, int32_t second, int32_t third, double fourth, bool fifth);

// A self-signed certificate and key for the TLS mode (PEM texts); the same
// one for the whole process unless a fresh one is asked for.
bool SimMakeCertificate(std::string* certificatePem, std::string* keyPem, bool fresh = false);

}  // namespace sim
}  // namespace tavrelo
