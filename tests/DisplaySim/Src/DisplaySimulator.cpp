/*
 * Plays the display's end of the protocol on three neighbouring ports (main, stream, callbacks),
 * with a transport and an Rpc for each. A request on the main port passes through
 * SimInterface::ExecuteStub, which waits out a set delay, takes a forced reply or lets the service
 * answer, and then records the call. Calls to clients leave on the callbacks port, either straight
 * from the caller's thread or through a queue that one pusher thread empties. m_lock guards
 * sessions, users, recorded calls and settings, and m_pushLock guards the queue; where both are
 * held, m_lock is taken first. Start brings up the pusher and then the ports, and Stop ends them
 * in the same order.
 */
#include "DisplaySimulator.h"

#include "IRefCountImpl.h"
#include "NetworkDataStream.h"
#include "SimAudioReceiver.h"
#include "SimCaptureSources.h"
#include "SimFileEnumerator.h"
#include "SimInterfaces.h"
#include "SimMediaControl.h"
#include "SimMediaLayout.h"
#include "SimMediaManager.h"
#include "SimMediaStreamReceiver.h"
#include "SimPlaybackControl.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

namespace tavrelo {
namespace sim {

const UUID SIM_IID_CONNECTION("a54811e0-7c2a-11e1-b0c4-0800200c9a66");
const UUID SIM_IID_STATISTICS("4dd0fc60-1350-11e3-8ffd-0800200c9a66");
const UUID SIM_IID_GENERAL_CURATION("21bed9b0-c89a-11e1-9b21-0800200c9a66");
const UUID SIM_IID_NETWORK_CURATION("21bed9a0-c89a-11e1-9b21-0800200c9a66");
const UUID SIM_IID_AUTHENTICATION_CURATION("dfae0500-2937-11e2-81c1-0800200c9a66");
const UUID SIM_IID_USER_GROUP_CURATION("c54a83a0-d9d2-11e1-9b23-0800200c9a66");
const UUID SIM_IID_CAPTURE_SOURCE_CURATION("c4207140-ade6-11e2-9e96-0800200c9a66");
const UUID SIM_IID_SERVER_CONTROL("6ab7ec34-a856-4878-a938-06b7f0a6b9bd");

namespace {
// How long PushObject waits for a client's answer. The pusher thread makes its calls one at a
// time, so a silent client can hold up the queue for this long.
constexpr uint32_t PUSH_TIMEOUT_MS = 5000;
// The transport message type of remote calls, and the kinds of a request.
const UUID SIM_RPC_MESSAGE_TYPE("7a49fb65-09ab-11de-8c30-0800200c9a66");
constexpr uint8_t SIM_RPC_REQUEST = 0;
constexpr uint8_t SIM_RPC_ONE_WAY = 1;
constexpr uint32_t USER_COLORS[] = {0xE53935FFu, 0x1E88E5FFu, 0x43A047FFu, 0xFB8C00FFu,
                                    0x8E24AAFFu, 0x00ACC1FFu, 0xD81B60FFu, 0x6D4C41FFu};
}  // namespace

uint32_t SimUserColor(size_t index)
{
    // The index wraps round the eight colours: 9 % 8 = 1 gives 0x1E88E5FF, and index 8 gives the
    // first colour again.
    return USER_COLORS[index % (sizeof USER_COLORS / sizeof USER_COLORS[0])];
}

// ---------------------------------------------------------------------------
// Payload helper

SimPayload::SimPayload()
{
    CreateNetworkDataStream(&m_stream);
}

SimPayload::~SimPayload()
{
    // The payload owns the one reference it got from CreateNetworkDataStream; the check covers a
    // creation that left the pointer null.
    if (m_stream != nullptr) {
        m_stream->Release();
    }
}

std::string SimPayload::Bytes() const
{
    std::string bytes;
    uint32_t length = 0;
    m_stream->ReadRemaining(bytes, length);
    return bytes;
}

bool SimWriteRequestBytes(std::ostream& out, IDataStream* request, uint32_t length)
{
    // Writes straight from the stream's own buffer when it can be peeked at, and otherwise through
    // a temporary copy. Both ways check the length first, so a request with fewer than `length`
    // bytes left gives false and puts nothing into `out`.
    const uint8_t* held = nullptr;
    uint32_t available = 0;
    auto* own = dynamic_cast<NetworkDataStream*>(request);
    if (own != nullptr && own->PeekUnread(&held, &available)) {
        return available >= length && out.write(reinterpret_cast<const char*>(held), length);
    }
    std::vector<char> bytes(length);
    uint32_t read = 0;
    request->ReadBytes(bytes.data(), length, read);
    return read == length && out.write(bytes.data(), length);
}

// ---------------------------------------------------------------------------
// Interfaces: record every call, then let the interface answer it

RESULT SimInterface::ExecuteStub(IRpc* rpc, UUID connectionId, const UUID* objectId, uint16_t methodId,
                                 IDataStream* request, IDataStream* response)
{
    (void)rpc;
    (void)objectId;
    // Filled in before the call is answered, but recorded only afterwards, because the status is
    // part of the record.
    SimCall call;
    call.port = SimPort::Main;
    call.connectionId = connectionId;
    call.interfaceId = m_interfaceId;
    call.method = methodId;
    // A benchmark's simulator keeps no request bytes: an upload's chunks are
    // not copied for nothing.
    if (m_sim.RecordsRequestBytes()) {
        uint32_t length = 0;
        request->ReadRemaining(call.request, length);
    }

    // Comes before the forced reply and before Handle, so a delay holds back forced replies too,
    // and a held call has not yet changed the service's state.
    m_sim.WaitReplyDelay(m_interfaceId, methodId);
    RESULT status = RESULT_OK;
    std::string payload;
    // A forced reply takes the place of Handle altogether: the client sees the status, but the
    // service does none of the work the call asks for.
    if (m_sim.TakeForcedReply(m_interfaceId, methodId, &status, &payload)) {
        response->WriteBytes(payload.data(), static_cast<uint32_t>(payload.size()));
    } else {
        status = Handle(connectionId, methodId, request, response);
    }
    call.status = status;
    // Recorded before the status is returned to the Rpc. A test woken by WaitForCall can therefore
    // count on the handler being done, but not on the client having its reply yet.
    m_sim.Record(call);
    return status;
}

RESULT SimInterface::GetObjectId(UUID* out)
{
    // A null `out` is passed over and still answered with RESULT_OK.
    if (out != nullptr) {
        *out = m_interfaceId;
    }
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Transport events of one port

class DisplaySimulator::Listener : public ITransport::ITransportNotify, public IRefCountImpl {
public:
    Listener(DisplaySimulator& sim, SimPort port) : m_sim(sim), m_port(port) {}
    // Messages are left to the Rpc that StartPorts sets on the same transport; this listener is
    // there for connections that open and close.
    RESULT OnDataReady(UUID, UUID, IDataStream*) override { return RESULT_OK; }
    RESULT OnEvent(const UUID& connectionId, int32_t event) override
    {
        m_sim.OnTransportEvent(m_port, connectionId, event);
        return RESULT_OK;
    }

private:
    // A plain reference, so the listener must be off the transport before the simulator goes away;
    // StopPorts sees to that.
    DisplaySimulator& m_sim;
    SimPort m_port;
};

DisplaySimulator::DisplaySimulator(const SimConfig& config) : m_config(config)
{
    // The services made here live as long as the simulator, through Stop and a new Start, while
    // StartPorts makes its own set anew each time. Attach takes over the reference that `new`
    // gives.
    m_mediaManager.Attach(new SimMediaManager(*this));
    m_mediaControl.Attach(new SimMediaControl(*this));
    m_fileEnumerator.Attach(new SimFileEnumerator(*this));
    m_audioReceiver.Attach(new SimAudioReceiver());
    m_mediaLayout.Attach(new SimMediaLayout(*this));
    m_captureSources.Attach(new SimCaptureSources(*this));
    m_playbackControl.Attach(new SimPlaybackControl(*this));
}

DisplaySimulator::~DisplaySimulator()
{
    // Needed even when the test has not called Stop: destroying a std::thread that is still
    // joinable ends the process.
    Stop();
}

DisplaySimulator::Port& DisplaySimulator::PortOf(SimPort port)
{
    // The enum's value is the index, so the values must stay within m_ports.
    return m_ports[static_cast<int>(port)];
}

RESULT DisplaySimulator::Start()
{
    if (m_started) {
        return RESULT_ALREADY_INITIALIZED;
    }
    uint16_t base;
    std::string folder = (std::filesystem::temp_directory_path() / "display-sim-XXXXXX").string();
    // mkdtemp replaces the six X's in place, which is why it gets the string's own buffer.
    // `folder` then holds the real name.
    if (::mkdtemp(&folder[0]) == nullptr) {
        return RESULT_FAIL;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        base = m_config.basePort;
        // Each start begins with the configured users again, whatever clients joined or left in an
        // earlier run. Clearing m_stopping lets WaitReplyDelay hold replies again.
        m_users = m_config.initialUsers;
        m_pending = m_config.waitingUsers;
        m_stopping = false;
        m_imageFolder = folder;
    }
    // Must be cleared before the thread starts, or PusherLoop would return at once and the Queue
    // methods would drop what they are given. The thread is up before the ports are, so it is
    // ready for pushes caused by the first client.
    m_pusherStop = false;
    m_pusher = std::thread([this] { PusherLoop(); });

    RESULT r = RESULT_FAIL;
    if (base != 0) {
        r = StartPorts(base);
    } else {
        std::mt19937 random(std::random_device{}());
        // Below the ephemeral range, so client sockets never hold our ports.
        std::uniform_int_distribution<int> pick(20000, 32000);
        // A pick fails when one of its three ports is taken; StartPorts then closes what it had
        // opened, so the next pick starts afresh. The highest pick, 32000, uses ports up to 32002,
        // still below Linux's default ephemeral range, which starts at 32768.
        for (int attempt = 0; attempt < 50 && Failed(r); ++attempt) {
            r = StartPorts(static_cast<uint16_t>(pick(random)));
        }
    }
    if (Failed(r)) {
        // The pusher thread and the image folder exist by now, and Stop clears away both, although
        // m_started was not set.
        Stop();
        return r;
    }
    m_started = true;
    return RESULT_OK;
}

RESULT DisplaySimulator::StartPorts(uint16_t base)
{
    uint32_t bindAddress;
    bool tls;
    bool otherCallbacksCertificate;
    bool ownCertificate;
    {
        // The settings are copied out so that making certificates and opening ports run without
        // m_lock.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        bindAddress = m_config.bindAddress;
        tls = m_config.tls;
        otherCallbacksCertificate = m_config.tlsCallbacksOtherCertificate;
        ownCertificate = m_config.tlsOwnCertificate;
    }
    std::string certificate;
    std::string key;
    std::string otherCertificate;
    std::string otherKey;
    // Made once per call, before a port is opened: main and stream share this certificate, and
    // callbacks uses it too unless the configuration asks for another one there.
    if (tls && !SimMakeCertificate(&certificate, &key, ownCertificate)) {
        return RESULT_FAIL;
    }
    if (tls && otherCallbacksCertificate && !SimMakeCertificate(&otherCertificate, &otherKey, true)) {
        return RESULT_FAIL;
    }
    // m_listeners is indexed by the place in this list and m_ports by the enum's value, yet
    // StopPorts uses one index for both. The list must therefore follow the order of the enum's
    // values.
    const SimPort order[3] = {SimPort::Main, SimPort::Stream, SimPort::Callbacks};
    for (int i = 0; i < 3; ++i) {
        Port& port = PortOf(order[i]);
        // A base of 7000 gives main 7000, stream 7001 and callbacks 7002. A fixed base must not
        // exceed 65533, or the last number would wrap round to 0.
        const uint16_t number = static_cast<uint16_t>(base + i);
        ITransport* transport = nullptr;
        RESULT r;
        if (tls) {
            TlsParameters parameters;
            parameters.enabled = true;
            const bool other = order[i] == SimPort::Callbacks && otherCallbacksCertificate;
            parameters.certificate = other ? otherCertificate : certificate;
            parameters.privateKey = other ? otherKey : key;
            r = NetworkTransport::CreateInstance(bindAddress, number, &parameters, &transport);
        } else {
            r = NetworkTransport::CreateInstance(bindAddress, number, &transport);
        }
        if (Failed(r)) {
            StopPorts();
            return r;
        }
        // Attached before Initialize, so that StopPorts finds and finalizes the transport when a
        // later step fails.
        port.transport.Attach(transport);
        r = port.transport->Initialize(true, true);
        if (Failed(r)) {
            StopPorts();
            return r;
        }
        if (tls) {
            port.transport->SetEncryptionEnabled(true);
        }
        // The array keeps the reference from `new`; StopPorts releases it after taking the
        // listener off the transport.
        m_listeners[i] = new Listener(*this, order[i]);
        port.transport->AddNotify(m_listeners[i]);
        IRpc* rpc = nullptr;
        r = Rpc::CreateInstance(&rpc);
        if (Failed(r)) {
            StopPorts();
            return r;
        }
        port.rpc.Attach(rpc);
        r = port.rpc->Initialize(port.transport.Get(), true);
        if (Failed(r)) {
            StopPorts();
            return r;
        }
    }
    // Created only once the three ports are up, so the early returns above have no services to
    // give back.
    SimInterface* interfaces[] = {CreateSimConnectionInterface(*this),
                                  CreateSimStatisticsInterface(*this),
                                  CreateSimGeneralCurationInterface(*this),
                                  CreateSimNetworkCurationInterface(*this),
                                  CreateSimAuthenticationCurationInterface(*this),
                                  CreateSimUserGroupCurationInterface(*this),
                                  CreateSimCaptureSourceCurationInterface(*this),
                                  CreateSimServerControlInterface(*this)};
    for (SimInterface* created : interfaces) {
        RefHolder<SimInterface> holder;
        // The holder takes over the reference the creator returned, and the copy in m_interfaces
        // keeps the service alive until StopPorts has unregistered it.
        holder.Attach(created);
        PortOf(SimPort::Main).rpc->RegisterStub(created->InterfaceId(), created);
        m_interfaces.push_back(holder);
    }
    for (SimInterface* media :
         {static_cast<SimInterface*>(m_mediaManager.Get()), static_cast<SimInterface*>(m_mediaControl.Get()),
          static_cast<SimInterface*>(m_fileEnumerator.Get()), static_cast<SimInterface*>(m_mediaLayout.Get()),
          static_cast<SimInterface*>(m_captureSources.Get()), static_cast<SimInterface*>(m_playbackControl.Get())}) {
        PortOf(SimPort::Main).rpc->RegisterStub(media->InterfaceId(), media);
        m_interfaces.push_back(RefHolder<SimInterface>());
        // Assigned and not attached: the simulator's own holder keeps its reference, and this
        // entry needs one of its own, which StopPorts gives up when it clears the list.
        m_interfaces.back() = media;
    }
    // Goes through RegisterStub and not m_interfaces, because StopPorts must unregister it from
    // the stream port by the id given here.
    RegisterStub(SimPort::Stream, SIM_IID_AUDIO_SAMPLE, m_audioReceiver.Get());
    m_basePort = base;
    return RESULT_OK;
}

RESULT DisplaySimulator::RegisterStub(SimPort port, const UUID& objectId, IRpc::IStub* stub)
{
    // There is an Rpc only between Start and Stop. StopPorts also forgets what was registered, so
    // a test must register its stubs again after each Start.
    IRpc* rpc = PortOf(port).rpc.Get();
    if (rpc == nullptr) {
        return RESULT_NOT_INITIALIZED;
    }
    RESULT r = rpc->RegisterStub(objectId, stub);
    auto* streams = dynamic_cast<SimMediaStreamReceiver*>(stub);
    if (Succeeded(r) && port == SimPort::Stream && streams != nullptr) {
        // As a display: what arrives for an element it no longer holds
        // (removed, withdrawn, never made) is dropped.
        RefHolder<SimMediaManager> elements = m_mediaManager;
        // The function holds a counted reference to the media manager, not a pointer to the
        // simulator, so it stays usable for as long as the receiver keeps it.
        streams->SetDefaultHeldElements([elements](const UUID& id) { return elements->HasElement(id); });
    }
    if (Succeeded(r)) {
        // Remembered only on success, so that StopPorts does not unregister an id that this call
        // failed to register.
        ExtraStub extra;
        extra.port = port;
        extra.objectId = objectId;
        extra.stub = stub;
        m_extraStubs.push_back(extra);
    }
    return r;
}

IRpc* DisplaySimulator::PortRpc(SimPort port)
{
    // Null while the simulator is stopped. The pointer is lent: StopPorts drops the port's
    // reference, so it must not be kept across Stop.
    return PortOf(port).rpc.Get();
}

ITransport* DisplaySimulator::PortTransport(SimPort port)
{
    return PortOf(port).transport.Get();
}

void DisplaySimulator::StopPorts()
{
    for (ExtraStub& extra : m_extraStubs) {
        // StartPorts also calls this halfway through, so a port may have a transport but no Rpc,
        // or neither.
        if (PortOf(extra.port).rpc) {
            PortOf(extra.port).rpc->UnregisterStub(extra.objectId);
        }
    }
    for (int i = 0; i < 3; ++i) {
        Port& port = m_ports[i];
        if (port.rpc) {
            for (auto& holder : m_interfaces) {
                // Tried on each port, although these services are registered on the main one; the
                // result is ignored.
                port.rpc->UnregisterStub(holder->InterfaceId());
            }
        }
        if (port.transport) {
            if (m_listeners[i] != nullptr) {
                // Taken off before the connections close, so that closing them raises no
                // OnTransportEvent here: clients do not count as having left, and no pushes are
                // queued about them. The set of open connections is therefore emptied by hand
                // below.
                port.transport->RemoveNotify(m_listeners[i]);
            }
            port.transport->CloseAllConnections();
            port.transport->Finalize();
        }
        if (port.rpc) {
            port.rpc->Finalize();
        }
        port.rpc.Reset();
        port.transport.Reset();
        // Taken only now, with the transport already finalized: calls still running on the port
        // may need m_lock to finish.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        port.open.clear();
    }
    m_interfaces.clear();
    m_extraStubs.clear();
    for (Listener*& listener : m_listeners) {
        if (listener != nullptr) {
            listener->Release();
            listener = nullptr;
        }
    }
}

void DisplaySimulator::Stop()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Set first and announced, so that replies held in WaitReplyDelay are let go and do not
        // keep the ports from closing for the rest of their delay.
        m_stopping = true;
    }
    m_changed.notify_all();
    UUID writingAhead;
    {
        std::lock_guard<std::mutex> lock(m_pushLock);
        m_pusherStop = true;
        // Pushes still waiting are dropped, not sent. With m_pusherStop set under the same lock,
        // no new ones can get in.
        m_pushes.clear();
        writingAhead = m_writingAhead;
    }
    m_pushChanged.notify_all();
    ITransport* callbacks = PortTransport(SimPort::Callbacks);
    if (!writingAhead.IsNil() && callbacks != nullptr) {
        // The pusher may be stuck on a thumbnail for a client that does not read or answer;
        // cutting that connection lets the join below return. An ordinary push under way is waited
        // for instead, up to PUSH_TIMEOUT_MS.
        callbacks->AbortConnection(writingAhead);
    }
    if (m_pusher.joinable()) {
        m_pusher.join();
    }
    // Only after the join, because the pusher thread uses the callbacks Rpc and the transports
    // without a lock.
    StopPorts();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Recorded calls, user lists, forced replies and delays are left as they are, so a test can
    // still look at the calls after Stop, and forced replies also hold in the next run.
    m_sessions.clear();
    m_serverImages.clear();
    if (!m_imageFolder.empty()) {
        std::error_code error;
        // The form with an error code does not throw, so a folder that cannot be removed does not
        // stop the shutdown.
        std::filesystem::remove_all(m_imageFolder, error);
        m_imageFolder.clear();
    }
    m_started = false;
}

SimConfig DisplaySimulator::Config()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_config;
}

// ---------------------------------------------------------------------------
// Recording and forced statuses

void DisplaySimulator::ForceStatus(const UUID& interfaceId, uint16_t method, RESULT status, size_t skipCalls)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ForcedReply& forced = m_forced[{interfaceId, method}];
    // Reset first, so that nothing of an earlier ForceReply for the same method, such as its
    // payload, is left over.
    forced = ForcedReply();
    forced.status = status;
    forced.skipCalls = skipCalls;
}

void DisplaySimulator::ForceReply(const UUID& interfaceId, uint16_t method, RESULT status, const std::string& payload)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ForcedReply& forced = m_forced[{interfaceId, method}];
    forced = ForcedReply();
    forced.status = status;
    forced.hasPayload = true;
    forced.payload = payload;
}

void DisplaySimulator::ClearForcedStatuses()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_forced.clear();
}

bool DisplaySimulator::TakeForcedReply(const UUID& interfaceId, uint16_t method, RESULT* status, std::string* payload)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto found = m_forced.find({interfaceId, method});
    if (found == m_forced.end()) {
        return false;
    }
    // A forced reply is not used up: it stays until it is replaced or cleared. With skipCalls 2,
    // the first two calls count down to 0 and are handled as usual, and the third and later ones
    // get the forced status.
    if (found->second.skipCalls > 0) {
        --found->second.skipCalls;
        return false;
    }
    *status = found->second.status;
    // A failed call carries no result bytes.
    payload->assign(found->second.hasPayload && Succeeded(*status) ? found->second.payload : std::string());
    return true;
}

void DisplaySimulator::DelayReplies(const UUID& interfaceId, uint16_t method, uint32_t delayMs)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_delays[{interfaceId, method}] = delayMs;
    }
    // Wakes held replies to look at the delay again. Setting 0 lets them go at once; another value
    // applies to later calls, since a wait that has begun keeps the time it started with.
    m_changed.notify_all();
}

void DisplaySimulator::WaitReplyDelay(const UUID& interfaceId, uint16_t method)
{
    // The caller must not hold m_lock already. The mutex is recursive and waiting gives up one
    // level, so an outer hold would block the other threads for the whole delay.
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    const std::pair<UUID, uint16_t> key{interfaceId, method};
    auto found = m_delays.find(key);
    if (found == m_delays.end() || found->second == 0) {
        return;
    }
    // Counted so that WaitForHeldReply can tell a test that a call is being held right now; the
    // notification wakes that wait.
    ++m_heldReplies[key];
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::milliseconds(found->second),
                       [&] { return m_stopping || m_delays[key] == 0; });
    --m_heldReplies[key];
}

bool DisplaySimulator::WaitForHeldReply(const UUID& interfaceId, uint16_t method, uint32_t timeoutMs)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // True while at least one call is held. A call whose delay has already run out no longer
        // counts, so the delay should be long enough for the test to look.
        return m_heldReplies[{interfaceId, method}] > 0;
    });
}

std::vector<SimAccount> DisplaySimulator::Accounts()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_accounts;
}

std::vector<SimGroup> DisplaySimulator::Groups()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_groups;
}

bool DisplaySimulator::ServerImage(uint32_t index, SimServerImage* image)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // An unknown index gives false and leaves *image as it was.
    auto found = m_serverImages.find(index);
    if (found == m_serverImages.end()) {
        return false;
    }
    *image = found->second;
    return true;
}

std::string DisplaySimulator::ImageFolder()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Empty before the first Start and after Stop, which removes the folder with its contents.
    return m_imageFolder;
}

bool DisplaySimulator::RecordsRequestBytes()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_config.recordRequestBytes;
}

void DisplaySimulator::Record(SimCall call)
{
    // Copied under the lock and called outside it, so the observer can take its time or wait for
    // another thread that needs the simulator.
    std::function<void(const SimCall&)> observer;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_config.recordRequestBytes) {
            // ExecuteStub already leaves the bytes out; this holds other callers of Record to the
            // same setting.
            call.request.clear();
        }
        m_calls.push_back(call);
        observer = m_observer;
    }
    m_changed.notify_all();
    if (observer) {
        observer(call);
    }
}

void DisplaySimulator::SetCallObserver(std::function<void(const SimCall&)> observer)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A call being recorded at this moment may already have copied the former observer, which can
    // then still run once after this returns.
    m_observer = std::move(observer);
}

std::vector<SimCall> DisplaySimulator::Calls()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_calls;
}

std::vector<SimCall> DisplaySimulator::CallsTo(const UUID& interfaceId, uint16_t method)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<SimCall> selected;
    for (const SimCall& call : m_calls) {
        // The port is not compared. Pushes are recorded too, under the object they were sent to,
        // so a push with the same id and number is selected along with the requests.
        if (call.interfaceId == interfaceId && call.method == method) {
            selected.push_back(call);
        }
    }
    return selected;
}

bool DisplaySimulator::WaitForCall(const UUID& interfaceId, uint16_t method, uint32_t timeoutMs, size_t count)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Counts the whole record since the last ClearCalls, including calls made before the wait
        // began. To wait for one more call after three, clear the record first or pass a count of
        // 4.
        size_t seen = 0;
        for (const SimCall& call : m_calls) {
            if (call.interfaceId == interfaceId && call.method == method) {
                ++seen;
            }
        }
        return seen >= count;
    });
}

void DisplaySimulator::ClearCalls()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_calls.clear();
}

// ---------------------------------------------------------------------------
// Sessions and connections

void DisplaySimulator::OnTransportEvent(SimPort port, const UUID& id, int32_t event)
{
    // A unique_lock, because it must be given up before the media manager is called further down.
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    Port& p = PortOf(port);
    if (event == TRANSPORT_EVENT_ACCEPTED) {
        p.open.insert(id);
    } else if (event == TRANSPORT_EVENT_CLOSED) {
        p.open.erase(id);
        if (port == SimPort::Main) {
            // A client that goes away leaves the session.
            auto found = m_sessions.find(id);
            if (found != m_sessions.end()) {
                // Copied, because erasing ends the life of the entry. It is erased before the push
                // is queued, so the departed client is not among those told.
                Session gone = found->second;
                m_sessions.erase(found);
                if (gone.authenticated) {
                    const UUID userId = gone.user.userId;
                    for (auto it = m_users.begin(); it != m_users.end();) {
                        it = it->userId == userId ? m_users.erase(it) : it + 1;
                    }
                    for (auto it = m_pending.begin(); it != m_pending.end();) {
                        it = it->userId == userId ? m_pending.erase(it) : it + 1;
                    }
                    SimPayload payload;
                    userId.Serialize(payload.Get());
                    // A user still waiting for approval is reported as a cancelled request (107),
                    // one already admitted as disconnected (102). It is queued because this thread
                    // holds m_lock and a direct push would wait for the clients' answers.
                    QueuePushToAll(gone.pending ? 107 : 102, payload.Bytes());
                }
            }
        } else if (port == SimPort::Callbacks) {
            for (auto& entry : m_sessions) {
                if (entry.second.callbacksConnectionId == id) {
                    // The session itself stays, since the main connection is still open. With a
                    // nil id, queued pushes pass it over until a new callbacks connection is set.
                    entry.second.callbacksConnectionId = UUID();
                }
            }
        }
    }
    lock.unlock();
    // Outside the simulator's lock: the media manager queues pushes under its own.
    if (port == SimPort::Callbacks && event == TRANSPORT_EVENT_CLOSED) {
        m_mediaManager->ForgetSubscriber(id);
    }
    m_changed.notify_all();
}

size_t DisplaySimulator::OpenConnectionCount(SimPort port)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return PortOf(port).open.size();
}

bool DisplaySimulator::WaitForOpenConnections(SimPort port, size_t count, uint32_t timeoutMs)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    // Compares for equality, so it can also wait for connections to close, with a count of 0 for
    // the last one.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return PortOf(port).open.size() == count; });
}

bool DisplaySimulator::WaitForCallbacksConnection(const UUID& id, uint32_t timeoutMs)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return PortOf(SimPort::Callbacks).open.count(id) != 0; });
}

DisplaySimulator::Session* DisplaySimulator::FindSession(const UUID& mainConnectionId)
{
    // The pointer leads into m_sessions, so the caller must hold m_lock for as long as it uses it:
    // the entry goes when the main connection closes.
    auto found = m_sessions.find(mainConnectionId);
    return found == m_sessions.end() ? nullptr : &found->second;
}

DisplaySimulator::Session& DisplaySimulator::SessionFor(const UUID& mainConnectionId)
{
    // Makes the session on first use, unlike FindSession, which gives null for an unknown
    // connection.
    Session& session = m_sessions[mainConnectionId];
    session.mainConnectionId = mainConnectionId;
    return session;
}

DisplaySimulator::Session* DisplaySimulator::FindSessionOfUser(const UUID& userId)
{
    for (auto& entry : m_sessions) {
        if (entry.second.authenticated && entry.second.user.userId == userId) {
            return &entry.second;
        }
    }
    return nullptr;
}

DisplaySimulator::Session* DisplaySimulator::Requester(const UUID& mainConnectionId, const UUID& userId)
{
    Session* session = FindSession(mainConnectionId);
    // The user id in a request counts only when it is the one authenticated on that very
    // connection; naming someone else's gives null. Whether the user still waits for approval is
    // not looked at here.
    if (session == nullptr || !session->authenticated || session->user.userId != userId) {
        return nullptr;
    }
    return session;
}

std::vector<SimUser> DisplaySimulator::Users()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_users;
}

std::vector<SimUser> DisplaySimulator::PendingUsers()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pending;
}

std::vector<UUID> DisplaySimulator::ClientCallbackConnections()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A copy, so that Push can call the clients without holding m_lock. Sessions that are not
    // authenticated are included if they have a callbacks connection.
    std::vector<UUID> ids;
    for (const auto& entry : m_sessions) {
        if (!entry.second.callbacksConnectionId.IsNil()) {
            ids.push_back(entry.second.callbacksConnectionId);
        }
    }
    return ids;
}

void DisplaySimulator::DropAllConnections()
{
    for (Port& port : m_ports) {
        if (port.transport) {
            // Unlike in StopPorts, the listeners stay on, so the closings are handled as clients
            // leaving: sessions end and users are removed.
            port.transport->CloseAllConnections();
        }
    }
}

// ---------------------------------------------------------------------------
// Pushes

RESULT DisplaySimulator::PushTo(const UUID& callbacksConnectionId, uint16_t callback, const std::string& payload)
{
    return PushObject(callbacksConnectionId, SIM_IID_CONNECTION, callback, payload);
}

RESULT DisplaySimulator::CallClient(const UUID& callbacksConnectionId, const UUID& objectId, uint16_t callback,
                                    const std::string& payload, uint32_t timeoutMs)
{
    IRpc* rpc = PortOf(SimPort::Callbacks).rpc.Get();
    if (rpc == nullptr) {
        return RESULT_NOT_INITIALIZED;
    }
    SimPayload request;
    request->WriteBytes(payload.data(), static_cast<uint32_t>(payload.size()));
    SimPayload reply;
    // The reply's bytes are dropped and the caller gets the status. Nothing is recorded here;
    // PushObject does that.
    return rpc->Execute(callbacksConnectionId, objectId, callback, request.Get(), reply.Get(), timeoutMs);
}

RESULT DisplaySimulator::PushObject(const UUID& callbacksConnectionId, const UUID& objectId, uint16_t callback,
                                    const std::string& payload)
{
    if (PortOf(SimPort::Callbacks).rpc.Get() == nullptr) {
        return RESULT_NOT_INITIALIZED;  // stopped: nothing was called, nothing to record
    }
    // Blocks until the client answers or the time is up, so it should not be called with m_lock
    // held: requests on the main port need that lock.
    const RESULT status = CallClient(callbacksConnectionId, objectId, callback, payload, PUSH_TIMEOUT_MS);
    RecordPush(callbacksConnectionId, objectId, callback, payload, status);
    return status;
}

void DisplaySimulator::RecordPush(const UUID& callbacksConnectionId, const UUID& objectId, uint16_t callback,
                                  const std::string& payload, RESULT status)
{
    SimCall record;
    record.port = SimPort::Callbacks;
    record.connectionId = callbacksConnectionId;
    record.interfaceId = objectId;
    record.method = callback;
    record.status = status;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_config.recordRequestBytes) {
            record.request = payload;
        }
        // Added directly and not through Record, so the call observer is not told of pushes.
        m_calls.push_back(record);
    }
    m_changed.notify_all();
}

RESULT DisplaySimulator::CallAhead(const UUID& callbacksConnectionId, const UUID& objectId, uint16_t callback,
                                   const std::string& head, const std::string& tail, bool oneWay)
{
    ITransport* transport = PortTransport(SimPort::Callbacks);
    if (transport == nullptr) {
        return RESULT_NOT_INITIALIZED;
    }
    // The request header: kind, object, method and a call id of its own;
    // an answer to it matches no call of ours and is dropped.
    SimPayload request;
    request->WriteUint8(oneWay ? SIM_RPC_ONE_WAY : SIM_RPC_REQUEST);
    objectId.Serialize(request.Get());
    request->WriteUint16(callback);
    UUID callId;
    callId.Generate();
    callId.Serialize(request.Get());
    request->WriteBytes(head.data(), static_cast<uint32_t>(head.size()));
    SimPayload rest;
    rest->WriteBytes(tail.data(), static_cast<uint32_t>(tail.size()));
    IDataStream* parts[] = {request.Get(), rest.Get()};
    // Bypasses the Rpc's own Execute, so there is no waiting for an answer. The status tells
    // whether the request was written, not what the client made of it.
    return transport->Write(callbacksConnectionId, SIM_RPC_MESSAGE_TYPE, parts, 2, 0);
}

RESULT DisplaySimulator::SendObject(const UUID& callbacksConnectionId, const UUID& objectId, uint16_t callback,
                                    const std::string& payload)
{
    return CallClient(callbacksConnectionId, objectId, callback, payload, 0);
}

std::vector<RESULT> DisplaySimulator::Push(uint16_t callback, const std::string& payload)
{
    std::vector<RESULT> statuses;
    for (const UUID& id : ClientCallbackConnections()) {
        // One client after another, each with its own wait: three silent clients can take 15
        // seconds. The statuses follow the order of ClientCallbackConnections.
        statuses.push_back(PushTo(id, callback, payload));
    }
    return statuses;
}

void DisplaySimulator::QueuePush(const UUID& target, uint16_t callback, const std::string& payload)
{
    QueuePushObject(target, SIM_IID_CONNECTION, callback, payload);
}

void DisplaySimulator::QueuePushObject(const UUID& target, const UUID& objectId, uint16_t callback,
                                       const std::string& payload, uint32_t delayMs)
{
    // A client without a callbacks connection has a nil id; its pushes are dropped without an
    // error, so callers need not check.
    if (target.IsNil()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_pushLock);
        if (m_pusherStop) {
            return;
        }
        m_pushes.push_back(QueuedPush{target, objectId, callback, std::make_shared<const std::string>(payload), nullptr,
                                      std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs)});
    }
    m_pushChanged.notify_all();
}

void DisplaySimulator::QueueThumbnail(const UUID& target, const UUID& objectId, uint16_t callback,
                                      std::shared_ptr<const std::string> head, std::shared_ptr<const std::string> tail)
{
    // The head is required because PusherLoop dereferences it; the tail may be null and then
    // counts as empty. Both are shared, so queueing one picture for many clients does not copy it.
    if (target.IsNil() || !head) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_pushLock);
        if (m_pusherStop) {
            return;
        }
        QueuedPush push{target, objectId, callback, std::move(head), std::move(tail), std::chrono::steady_clock::now()};
        push.thumbnail = true;
        m_pushes.push_back(std::move(push));
    }
    m_pushChanged.notify_all();
}

void DisplaySimulator::QueueClose(SimPort port, const UUID& connectionId)
{
    if (connectionId.IsNil()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_pushLock);
        if (m_pusherStop) {
            return;
        }
        // In the same queue as the pushes, so those queued earlier and already due go out before
        // the connection closes. A delayed push that is not yet due is overtaken.
        m_pushes.push_back(
            QueuedPush{connectionId, UUID(), 0, nullptr, nullptr, std::chrono::steady_clock::now(), true, port});
    }
    m_pushChanged.notify_all();
}

void DisplaySimulator::QueuePushToAll(uint16_t callback, const std::string& payload)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const auto& entry : m_sessions) {
        // Only queues, so holding m_lock here does not wait for a client. Users awaiting approval
        // are told as well.
        QueuePush(entry.second.callbacksConnectionId, callback, payload);
    }
}

void DisplaySimulator::QueuePushToModerators(uint16_t callback, const std::string& payload)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const auto& entry : m_sessions) {
        if (entry.second.authenticated && entry.second.moderator && !entry.second.pending) {
            QueuePush(entry.second.callbacksConnectionId, callback, payload);
        }
    }
}

void DisplaySimulator::PusherLoop()
{
    std::unique_lock<std::mutex> lock(m_pushLock);
    for (;;) {
        // The first push that is due, in queue order; else wait for the
        // earliest one, a new one or Stop.
        const auto now = std::chrono::steady_clock::now();
        // Delayed pushes do not hold up others: with A due in 500 ms and B due now, B goes first
        // although A was queued earlier. Among those already due, the place in the queue decides.
        auto next = m_pushes.end();
        // With an empty queue the wait still needs an end; after an hour without a wake-up the
        // loop just looks again.
        auto earliest = now + std::chrono::hours(1);
        for (auto it = m_pushes.begin(); it != m_pushes.end(); ++it) {
            if (it->due <= now) {
                next = it;
                break;
            }
            earliest = std::min(earliest, it->due);
        }
        if (m_pusherStop) {
            return;
        }
        if (next == m_pushes.end()) {
            m_pushChanged.wait_until(lock, earliest);
            continue;
        }
        // Copied out before the erase, which invalidates the iterator. The payloads are shared
        // pointers, so the copy is cheap.
        QueuedPush push = *next;
        m_pushes.erase(next);
        // Keeps WaitForQueuedPushes from returning when the queue is empty but its last push is
        // still on its way.
        ++m_pushesInFlight;
        if (push.thumbnail) {
            // Set under the same lock that Stop takes, so Stop knows which connection to cut if
            // this call hangs.
            m_writingAhead = push.target;
        }
        // The call runs without the lock, so other threads can go on queueing, and Stop can get in
        // while a client is slow.
        lock.unlock();
        // Tested before anything else, because a queued close has no payload to dereference.
        if (push.close) {
            ITransport* transport = PortTransport(push.port);
            if (transport != nullptr) {
                transport->CloseConnection(push.target);
            }
        } else {
            const std::string empty;
            const std::string& tail = push.tail ? *push.tail : empty;
            // Read anew for each thumbnail; other pushes wait for their answer whatever this
            // setting says.
            const SimThumbnailCalls pace = push.thumbnail ? Config().thumbnailCalls : SimThumbnailCalls::AwaitAnswer;
            if (pace == SimThumbnailCalls::AwaitAnswer) {
                PushObject(push.target, push.objectId, push.callback, *push.payload + tail);
            } else {
                // The next call goes out as soon as this one is written.
                const RESULT status = CallAhead(push.target, push.objectId, push.callback, *push.payload, tail,
                                                pace == SimThumbnailCalls::OneWay);
                // Head and tail are joined only when request bytes are recorded, which spares a
                // copy of the picture otherwise.
                RecordPush(push.target, push.objectId, push.callback,
                           RecordsRequestBytes() ? *push.payload + tail : std::string(), status);
            }
        }
        lock.lock();
        m_writingAhead = UUID();
        --m_pushesInFlight;
        m_pushChanged.notify_all();
    }
}

bool DisplaySimulator::WaitForQueuedPushes(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_pushLock);
    // Delayed pushes count as well, so the timeout must be longer than the longest delay still in
    // the queue. Once this is true, the pushes sent have also been recorded.
    return m_pushChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_pushes.empty() && m_pushesInFlight == 0; });
}

std::string DisplaySimulator::EncodeUser(const SimUser& user)
{
    SimPayload payload;
    // The order of these fields is the layout the client reads, shared by callbacks 101 and 105;
    // moving one breaks both.
    payload->WriteString(user.displayName);
    payload->WriteString(user.secondName);
    user.userId.Serialize(payload.Get());
    payload->WriteUint32(static_cast<uint32_t>(user.userType));
    payload->WriteUint32(user.color);
    return payload.Bytes();
}

std::vector<RESULT> DisplaySimulator::PushConnectionClosed(const std::string& text)
{
    SimPayload payload;
    payload->WriteString(text);
    return Push(100, payload.Bytes());
}

std::vector<RESULT> DisplaySimulator::PushUserConnected(const SimUser& user)
{
    // Tells the clients and changes nothing in the simulator: Users() does not list this user
    // afterwards. The same goes for the other Push methods below.
    return Push(101, EncodeUser(user));
}

std::vector<RESULT> DisplaySimulator::PushUserDisconnected(const UUID& userId)
{
    SimPayload payload;
    userId.Serialize(payload.Get());
    return Push(102, payload.Bytes());
}

std::vector<RESULT> DisplaySimulator::PushUserTypeChange(const UUID& secondId, const UUID& userId, uint32_t type)
{
    SimPayload payload;
    // Here the second id comes before the user's, while PushApprovalDenied writes the user's id
    // first.
    secondId.Serialize(payload.Get());
    userId.Serialize(payload.Get());
    payload->WriteUint32(type);
    return Push(103, payload.Bytes());
}

std::vector<RESULT> DisplaySimulator::PushApprovalRequest(const SimUser& user)
{
    return Push(105, EncodeUser(user));
}

std::vector<RESULT> DisplaySimulator::PushApprovalDenied(const UUID& userId, const UUID& secondId)
{
    SimPayload payload;
    userId.Serialize(payload.Get());
    secondId.Serialize(payload.Get());
    return Push(106, payload.Bytes());
}

std::vector<RESULT> DisplaySimulator::PushApprovalCancelled(const UUID& userId)
{
    SimPayload payload;
    userId.Serialize(payload.Get());
    return Push(107, payload.Bytes());
}

std::vector<RESULT> DisplaySimulator::PushAuthenticationModeChange(uint32_t mode)
{
    SimPayload payload;
    payload->WriteUint32(mode);
    return Push(108, payload.Bytes());
}

std::vector<RESULT> DisplaySimulator::PushRemoteViewEnabled(bool enabled)
{
    SimPayload payload;
    payload->WriteBool(enabled);
    return Push(109, payload.Bytes());
}

std::vector<RESULT> DisplaySimulator::PushDisplayNameChange(const UUID& userId, const std::string& name)
{
    SimPayload payload;
    userId.Serialize(payload.Get());
    payload->WriteString(name);
    return Push(110, payload.Bytes());
}

std::vector<RESULT> DisplaySimulator::PushAudioActive(const UUID& userId, bool active)
{
    SimPayload payload;
    userId.Serialize(payload.Get());
    payload->WriteBool(active);
    return Push(111, payload.Bytes());
}

std::string DescribeCalls(const std::vector<SimCall>& calls)
{
    std::string text;
    for (const SimCall& call : calls) {
        // The byte counts read 0 when the configuration turns off recording request bytes, even
        // for calls that carried some.
        text += " port " + std::to_string(static_cast<int>(call.port)) + " " + call.interfaceId.ToString() +
                " method " + std::to_string(call.method) + " (" + std::to_string(call.request.size()) + " bytes);";
    }
    return text;
}

}  // namespace sim
}  // namespace tavrelo
