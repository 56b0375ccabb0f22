/*
 * Connects to one display over four channels and runs the log-on, the user operations, the
 * callbacks and the tear-down on them. CreateInstance only builds the object; Initialize opens the
 * channels, the main one first because its certificate and version decide whether the others
 * follow, and a log-on then unlocks the user operations. Requests leave through CallConnection on
 * the main channel, while callbacks arrive on a channel of their own and go through HandleCallback
 * to the listeners. OnEvent and the destructor both clear m_up, and whichever comes first settles
 * whether a loss is reported. The reference count also allows for the curator, which refers back
 * to the connection.
 */
#include "ConnectionImpl.h"

#include "ConnectionMessages.h"
#include "CriticalSectionLock.h"
#include "CurationCallFrame.h"
#include "CurationImpl.h"
#include "DataStreamPair.h"
#include "FunctionGuard.h"
#include "IRecentDisplays.h"
#include "Logger.h"
#include "RpcChannel.h"
#include "SHA1.h"
#include "StatisticsImpl.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Names the connection object in both directions: CallConnection addresses the display's object
// with it, and our callback stub is registered under it.
const UUID IID_CONNECTION("a54811e0-7c2a-11e1-b0c4-0800200c9a66");
const UUID IID_AUDIO_SAMPLE("b1f74bd0-b8f1-11e3-a5e2-0800200c9a66");

namespace {

// Upper limit for a single call; a deadline set with SetCallDeadline can only shorten it.
constexpr uint32_t CALL_TIMEOUT_MS = 5000;
constexpr uint32_t KEEPALIVE_INTERVAL_MS = 2000;
// Must stay well above the interval: 15000 ms leaves room for seven intervals of 2000 ms.
constexpr uint32_t KEEPALIVE_TIMEOUT_MS = 15000;

// These numbers go out in the request as they are, so they must match what the display expects and
// cannot be renumbered, gaps included.
constexpr uint16_t METHOD_REGISTER_CALLBACKS = 0;
constexpr uint16_t METHOD_UNREGISTER_CALLBACKS = 1;
constexpr uint16_t METHOD_AUTHENTICATION_REQUIREMENTS = 2;
constexpr uint16_t METHOD_AUTHENTICATE = 3;
constexpr uint16_t METHOD_VERSION = 5;
constexpr uint16_t METHOD_CONNECTED_USERS = 7;
constexpr uint16_t METHOD_DISCONNECT_USER = 8;
constexpr uint16_t METHOD_SET_USER_TYPE = 9;
constexpr uint16_t METHOD_APPROVAL_RESPONSE = 10;
constexpr uint16_t METHOD_UPDATE_DISPLAY_NAME = 11;

// Compared with the upper 16 bits of the display's version only; see the mask in Initialize.
constexpr uint32_t SUPPORTED_PROTOCOL_MAJOR = 0x00020000u;

// Whether both streams of a call could be made.
bool Valid(const DataStreamPair& streams)
{
    return streams.GetRequest() != nullptr && streams.GetResponse() != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and reference counting

ConnectionImpl::ConnectionImpl(const std::string& hostName, uint32_t ipv4, uint16_t port, bool connectionTest,
                               const std::string& reserved, bool remember, const UUID& expectedDisplayId)
    : m_connectionTest(connectionTest), m_hostName(hostName), m_address(ipv4),
      m_port(port == 0 ? DEFAULT_DISPLAY_PORT : port), m_remember(remember), m_expectedDisplayId(expectedDisplayId)
{
    m_reserved = reserved;
}

// The count is guarded by m_refLock rather than being atomic, because Release and
// SetCuratorSideReferences must compare it with m_curatorSideRefs and change m_curator in the same
// step.
int32_t ConnectionImpl::AddRef()
{
    std::lock_guard<std::mutex> lock(m_refLock);
    return ++m_refs;
}

int32_t ConnectionImpl::Release()
{
    // Filled under the lock but released after it: the curator may give back its reference to us
    // from its own Release, which comes into this method again and needs m_refLock.
    ICuration* drop = nullptr;
    int32_t count;
    {
        std::lock_guard<std::mutex> lock(m_refLock);
        count = --m_refs;
        // Example: with m_curatorSideRefs at 1, a caller's Release that takes the count from 2 to
        // 1 leaves the curator as the only holder, so the cached curator is dropped. Without this
        // the two would keep each other alive.
        if (count > 0 && m_curator != nullptr && count == m_curatorSideRefs) {
            // Only the curator side still holds us: give up the cache, which
            // lets the curator release the connection in turn.
            drop = m_curator;
            m_curator = nullptr;
            m_curatorSideRefs = 0;
        }
    }
    // Done outside the block above because m_refLock is a member and must not be held while the
    // object is destroyed.
    if (count == 0) {
        if (OnNotificationThread()) {
            // The tear-down finalises our transports, which joins their
            // notification threads; never do that on one of them.
            std::thread([this] { delete this; }).detach();
        } else {
            delete this;
        }
        return 0;
    }
    if (drop != nullptr) {
        drop->Release();  // may destroy this connection; touch nothing after
    }
    return count;
}

// Tells the connection how many of its references belong to the curator side, so that Release can
// recognise when nobody else is left.
void ConnectionImpl::SetCuratorSideReferences(const ICuration* curator, int32_t count)
{
    ICuration* drop = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_refLock);
        // Ignores a curator that is no longer the cached one, or never was: its count says nothing
        // about the cache.
        if (m_curator == nullptr || m_curator != curator) {
            return;
        }
        m_curatorSideRefs = count;
        // The outside references may already be gone when the new count arrives. No later Release
        // would then hit the equality, so the cache is given up here.
        if (m_refs == count) {
            drop = m_curator;
            m_curator = nullptr;
            m_curatorSideRefs = 0;
        }
    }
    if (drop != nullptr) {
        drop->Release();
    }
}

// Remembers the calling thread for Release, which must not tear down in place on it. Ids are not
// taken out again; if the system reuses one for another thread, the only effect is that the
// deletion is handed to a separate thread.
void ConnectionImpl::NoteNotificationThread()
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    m_notificationThreads.insert(std::this_thread::get_id());
}

bool ConnectionImpl::OnNotificationThread()
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    return m_notificationThreads.count(std::this_thread::get_id()) != 0;
}

RESULT Connection::CreateInstance(const std::string& hostName, uint16_t port, bool remember, IConnection** out,
                                  bool connectionTest, std::string reserved, const UUID& expectedDisplayId)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER);
    }
    // The address stays 0 here; Initialize fills it in by resolving the host name. No network work
    // is done yet.
    ConnectionImpl* connection =
        new (std::nothrow) ConnectionImpl(hostName, 0, port, connectionTest, reserved, remember, expectedDisplayId);
    if (connection == nullptr) {
        return LOG_RETURN(RESULT_FAIL);
    }
    *out = connection;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT Connection::CreateInstance(uint32_t ipv4, uint16_t port, IConnection** out, bool connectionTest,
                                  const std::string& reserved, bool remember, const UUID& expectedDisplayId)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER);
    }
    // The empty host name makes Initialize skip the lookup and use the given address.
    ConnectionImpl* connection = new (std::nothrow)
        ConnectionImpl(std::string(), ipv4, port, connectionTest, reserved, remember, expectedDisplayId);
    if (connection == nullptr) {
        return LOG_RETURN(RESULT_FAIL);
    }
    *out = connection;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

bool Connection::HasItsOwnMessage(RESULT result)
{
    // Lists the results that callers may show as they are; PinRefusal turns the others into
    // RESULT_FAIL.
    return RecentDisplays::StoreUnusable(result) || result == RESULT_DISPLAY_IDENTITY_CHANGED ||
           result == RESULT_TOO_FEW_OPEN_FILES;
}

// ---------------------------------------------------------------------------
// Initialisation

RESULT ConnectionImpl::CreateChannel(RpcChannel& channel)
{
    // The connection becomes the listener of every channel made here, so closes on each of them
    // arrive in OnEvent.
    RESULT r = channel.Create(m_address, this);
    if (Failed(r)) {
        return r;
    }
    // The flag check and the entry in the list share one lock with AbortInitialize. Either the
    // abort came first and is seen here, or it comes later and finds this transport in the list;
    // none slips between.
    std::lock_guard<std::mutex> lock(m_abortLock);
    if (m_initializeAborted) {
        return RESULT_NOT_CONNECTED;
    }
    RefHolder<ITransport> transport;
    transport = channel.Transport();
    m_openingTransports.push_back(transport);
    return RESULT_OK;
}

bool ConnectionImpl::InitializeAborted()
{
    std::lock_guard<std::mutex> lock(m_abortLock);
    return m_initializeAborted;
}

// Meant to be called from another thread while Initialize is running. The flag is not cleared
// again, so an Initialize that starts after an abort returns RESULT_NOT_CONNECTED as well.
void ConnectionImpl::AbortInitialize()
{
    std::vector<RefHolder<ITransport>> transports;
    {
        std::lock_guard<std::mutex> lock(m_abortLock);
        // Initialize sets m_initialized under this same lock, so a late abort leaves a finished
        // connection alone.
        if (m_initialized.load()) {
            return;
        }
        m_initializeAborted = true;
        // Copied so that the transports are ended without the lock: the failing Initialize needs
        // it in its own clean-up, and the copied holders keep the transports alive meanwhile.
        transports = m_openingTransports;
    }
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Connecting to the display was cancelled.");
    // Ends the opens, also those that have yet to begin on a transport
    // already made, and the calls under way.
    for (const RefHolder<ITransport>& transport : transports) {
        transport->AbortOpens();
        transport->CloseAllConnections();
    }
}

RESULT ConnectionImpl::OpenChannel(RpcChannel& channel, uint16_t port, uint32_t timeoutMs)
{
    RESULT r = CreateChannel(channel);
    if (Failed(r)) {
        return r;
    }
    // On failure the channel is left for the caller's clean-up; the keep-alive is started only on
    // a channel that did open.
    r = channel.Open(port, timeoutMs);
    if (Failed(r)) {
        return r;
    }
    channel.SetKeepAlive(KEEPALIVE_INTERVAL_MS, KEEPALIVE_TIMEOUT_MS);
    return RESULT_OK;
}

// Undoes a partial Initialize, whichever step failed.
void ConnectionImpl::CloseStep()
{
    m_main.CloseConnection();
    m_main.RemoveListener();
    m_callbacks.CloseConnection();
    // There is no Rpc yet if the failure came before the callbacks channel was created.
    if (m_callbacks.Rpc() != nullptr) {
        m_callbacks.Rpc()->UnregisterStub(IID_CONNECTION);
    }
    m_callbacks.RemoveListener();
    m_stream.CloseConnection();
    m_stream.RemoveListener();
}

// The steps are ordered by how far the display has been checked: the endpoint's pin before the
// first request, the reported id before the other channels, and each further channel's certificate
// before it is used. The caller's timeout applies to the opening of the main channel only.
RESULT ConnectionImpl::Initialize(uint32_t timeoutMs)
{
    FUNCTION_GUARD_BEGIN
    if (m_initialized.load()) {
        return RESULT_ALREADY_INITIALIZED;
    }
    if (m_port == 0) {
        m_port = DEFAULT_DISPLAY_PORT;
    }

    // A transport made just for the lookup; it is released before the result is looked at, so
    // neither path leaks it. With an empty name m_address is used as given.
    if (!m_hostName.empty()) {
        ITransport* resolver = nullptr;
        RESULT r = NetworkTransport::CreateInstance(0, 0, &resolver);
        if (Failed(r)) {
            return LOG_RETURN(r);
        }
        r = resolver->ResolveHostName(m_hostName, &m_address);
        resolver->Release();
        if (Failed(r)) {
            return LOG_RETURN(r, "Unable to resolve host name.");
        }
    }

    // Closes what was opened and picks the result. An abort closes transports under a running
    // step, which then fails with some error of its own; the caller gets RESULT_NOT_CONNECTED
    // instead. CloseStep runs before the lock is taken, not under it.
    auto fail = [this](RESULT result) {
        CloseStep();
        std::lock_guard<std::mutex> lock(m_abortLock);
        m_openingTransports.clear();
        return m_initializeAborted ? RESULT_NOT_CONNECTED : result;
    };
    // Nothing has been opened yet, so there is nothing for fail to undo.
    if (InitializeAborted()) {
        return RESULT_NOT_CONNECTED;
    }

    // Not done through OpenChannel, which would start the keep-alive at once: here that has to
    // wait until the certificate has been checked.
    RESULT r = CreateChannel(m_main);
    if (Succeeded(r)) {
        r = m_main.Open(m_port, timeoutMs);
    }
    // Gives the caller one result for both ways a version can be refused, here at the open and
    // below by the major number.
    if (r == RESULT_VERSION_MISMATCH) {
        r = RESULT_INCOMPATIBLE_SERVER;
    }
    if (Failed(r)) {
        return LOG_RETURN(fail(r), "Unable to open main connection.");
    }

    // The recent displays pin a TLS display's certificate to what the user
    // dialled and to the id it reports. The endpoint, and the id of a display
    // picked from a list, are checked before we send anything, the reported
    // id as soon as the display has told it; an impostor never gets as far
    // as the log-on.
    m_endpoint = RecentDisplays::EndpointText(m_hostName, m_address, m_port);
    r = m_main.GetPeerCertificateFingerprint(&m_certificateFingerprint);
    // A peer without a certificate gets an empty fingerprint, which still goes through the pin
    // check and is what the other channels are compared with.
    if (r == RESULT_NOT_AVAILABLE) {
        m_certificateFingerprint.clear();
    } else if (Failed(r)) {
        return LOG_RETURN(fail(r), "Unable to read the display's certificate.");
    }
    // First check, with the endpoint and the id the display was picked by, which is nil if none
    // was given.
    r = CheckCertificatePin(m_expectedDisplayId);
    if (Failed(r)) {
        // The unmapped result selects the log message, the mapped one goes back to the caller.
        return PinRefused(r, fail(PinRefusal(r)));
    }
    m_main.SetKeepAlive(KEEPALIVE_INTERVAL_MS, KEEPALIVE_TIMEOUT_MS);

    uint32_t version = 0;
    // Also fills m_displayInformation, which the id checks below rely on.
    r = GetVersion(&version);
    if (Failed(r)) {
        return LOG_RETURN(fail(r), "Unable to get version.");
    }
    // Only the major half has to match: 0x00020005 masks to 0x00020000 and is accepted, 0x00030000
    // is refused.
    if ((version & 0xFFFF0000u) != SUPPORTED_PROTOCOL_MAJOR) {
        return LOG_RETURN(fail(RESULT_INCOMPATIBLE_SERVER), "Incompatible server version 0x%08x.", version);
    }
    const UUID& reported = m_displayInformation.id;
    if (!m_expectedDisplayId.IsNil() && reported != m_expectedDisplayId) {
        // Datagrams can send a listed display's entry anywhere: whatever
        // answers there must be that display.
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Display at %s reports id %s, not the %s it was picked as.", m_endpoint.c_str(),
                  reported.ToString().c_str(), m_expectedDisplayId.ToString().c_str());
        return LOG_RETURN(fail(RESULT_FAIL), "Display certificate does not match.");
    }
    // Second check, now with the reported id. It is skipped if that id is the expected one, which
    // the first check has covered, and if the display reported none.
    if (!reported.IsNil() && reported != m_expectedDisplayId) {
        r = CheckCertificatePin(reported);
        if (Failed(r)) {
            return PinRefused(r, fail(PinRefusal(r)));
        }
    }

    // The other ports are counted from the main one: with m_port 5000 the callbacks use 5002 and
    // the stream and audio 5001. The sum is cut to 16 bits, so m_port must not exceed 65533.
    r = OpenChannel(m_callbacks, static_cast<uint16_t>(m_port + 2), 0);
    if (Failed(r)) {
        return LOG_RETURN(fail(r), "Unable to open callbacks connection.");
    }
    if (!SameCertificate(m_callbacks)) {
        return LOG_RETURN(fail(RESULT_FAIL), "Callbacks connection presents another certificate.");
    }
    m_callbackStub.Attach(new CallbackStub(this, &ConnectionImpl::HandleCallback, IID_CONNECTION));
    if (Failed(m_callbacks.Rpc()->RegisterStub(IID_CONNECTION, m_callbackStub.Get()))) {
        return LOG_RETURN(fail(RESULT_FAIL), "Unable to register callback stub.");
    }
    {
        // The stub is registered before this call, so a callback sent as soon as the display
        // accepts it already finds its receiver. The request goes over the main channel and
        // therefore names the callbacks connection.
        DataStreamPair streams;
        if (!Valid(streams)) {
            return LOG_RETURN(fail(RESULT_OUT_OF_MEMORY));
        }
        m_callbacks.Id().Serialize(streams.GetRequest());
        IID_CONNECTION.Serialize(streams.GetRequest());
        r = CallConnection(METHOD_REGISTER_CALLBACKS, streams.GetRequest(), streams.GetResponse());
        if (Failed(r)) {
            return LOG_RETURN(fail(r), "Unable to register callbacks.");
        }
    }

    r = OpenChannel(m_stream, static_cast<uint16_t>(m_port + 1), 0);
    if (Failed(r)) {
        return LOG_RETURN(fail(r), "Unable to open stream connection.");
    }
    if (!SameCertificate(m_stream)) {
        return LOG_RETURN(fail(RESULT_FAIL), "Stream connection presents another certificate.");
    }

    r = CreateChannel(m_audio);
    if (Failed(r)) {
        return LOG_RETURN(fail(r), "Unable to create audio connection.");
    }
    // From here on audio is optional: a failed open or a foreign certificate is logged and
    // Initialize still succeeds, whereas failing to create the channel above ends it.
    r = m_audio.Open(static_cast<uint16_t>(m_port + 1), 0);
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to open audio connection.");
    } else if (!SameCertificate(m_audio)) {
        // Never send audio to a peer that is not the display.
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Audio connection presents another certificate.");
        m_audio.CloseConnection();
    }
    m_audio.SetKeepAlive(KEEPALIVE_INTERVAL_MS, KEEPALIVE_TIMEOUT_MS);

    {
        // Decides between finishing and being aborted in one step: either the abort set its flag
        // first and everything is closed, or it finds m_initialized set and does nothing.
        std::lock_guard<std::mutex> lock(m_abortLock);
        if (!m_initializeAborted) {
            m_openingTransports.clear();
            m_initialized.store(true);
            m_up.store(true);
            return RESULT_OK;
        }
    }
    return LOG_RETURN(fail(RESULT_NOT_CONNECTED), "Connecting to the display was cancelled.");
    FUNCTION_GUARD_END
}

// Needs m_endpoint and m_certificateFingerprint, so Initialize must have set both before the first
// call.
RESULT ConnectionImpl::CheckCertificatePin(const UUID& displayId)
{
    RefHolder<IRecentDisplays> recent;
    recent.Attach(RecentDisplays::Current());
    if (!recent) {
        // Without the recent displays no pin can be checked: refuse rather
        // than let a display we cannot vouch for in.
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "No recent displays to check the display's certificate against.");
        return RESULT_FAIL;
    }
    return recent->CheckCertificatePin(m_endpoint, displayId, m_certificateFingerprint);
}

// Only logs and hands back result, which comes from fail and so may be RESULT_NOT_CONNECTED after
// an abort, whatever the check said.
RESULT ConnectionImpl::PinRefused(RESULT checked, RESULT result)
{
    // Pins that cannot be read are a fault of this machine, not of the
    // display: the user is told that, not of a mismatch.
    if (RecentDisplays::StoreUnusable(checked)) {
        return LOG_RETURN(result, "Display certificate cannot be checked: the recent displays cannot be used.");
    }
    return LOG_RETURN(result, "Display certificate does not match.");
}

RESULT ConnectionImpl::PinRefusal(RESULT checked)
{
    // These the user is told of in their own words; anything else of the
    // check is a refusal without more to say.
    return Connection::HasItsOwnMessage(checked) ? checked : RESULT_FAIL;
}

bool ConnectionImpl::SameCertificate(const RpcChannel& channel) const
{
    std::vector<uint8_t> fingerprint;
    // A fingerprint that cannot be read counts as none. Such a channel therefore passes only if
    // the main channel had no certificate either.
    if (channel.GetPeerCertificateFingerprint(&fingerprint) != RESULT_OK) {
        fingerprint.clear();
    }
    return fingerprint == m_certificateFingerprint;
}

// Every request to the display passes here. It does not ask for m_initialized, since Initialize
// itself makes calls before that is set; having an Rpc on the main channel is enough.
RESULT ConnectionImpl::CallConnection(uint16_t method, IDataStream* request, IDataStream* reply)
{
    IRpc* rpc = m_main.Rpc();
    if (rpc == nullptr) {
        return RESULT_NOT_INITIALIZED;
    }
    uint32_t timeoutMs = CALL_TIMEOUT_MS;
    const auto deadlineTicks = m_callDeadline.load();
    if (deadlineTicks != 0) {
        using Clock = std::chrono::steady_clock;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Clock::time_point(Clock::duration(deadlineTicks)) - Clock::now());
        // Part milliseconds are cut off, so with less than 1 ms left the call is already refused
        // and nothing is sent.
        if (left.count() <= 0) {
            return RESULT_TIMEOUT;
        }
        // Example: with 1200 ms left the call may take 1200 ms, with 8000 ms left it is held to
        // 5000 ms.
        timeoutMs = std::min<uint32_t>(timeoutMs, static_cast<uint32_t>(left.count()));
    }
    return rpc->Execute(m_main.Id(), IID_CONNECTION, method, request, reply, timeoutMs);
}

// The deadline is a point in time, so it bounds all later calls together rather than granting each
// the same span. A count below 1 becomes 1, just after the clock's epoch, and so still works as a
// deadline.
void ConnectionImpl::SetCallDeadline(std::chrono::steady_clock::time_point deadline)
{
    // Never 0, which means none.
    m_callDeadline.store(std::max<std::chrono::steady_clock::rep>(deadline.time_since_epoch().count(), 1));
}

// Does more than its name tells: the reply also fills m_displayInformation, from which the id
// checks, GetDisplayInformation and the recent displays are served.
RESULT ConnectionImpl::GetVersion(uint32_t* version)
{
    FUNCTION_GUARD_BEGIN
    DataStreamPair streams;
    if (!Valid(streams)) {
        return LOG_RETURN(RESULT_OUT_OF_MEMORY);
    }
    streams.GetRequest()->WriteUint8(m_connectionTest ? 1 : 0);
    RESULT r = CallConnection(METHOD_VERSION, streams.GetRequest(), streams.GetResponse());
    if (Failed(r)) {
        return LOG_RETURN(r);
    }

    ConnectionMessages::ReadVersionReply(streams.GetResponse(), m_address, version, &m_displayInformation);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Connection loss and listeners

RESULT ConnectionImpl::OnDataReady(UUID connectionId, UUID messageType, IDataStream* data)
{
    (void)connectionId;
    (void)messageType;
    (void)data;
    NoteNotificationThread();
    return RESULT_OK;
}

bool ConnectionImpl::OnReaderThreadData(const UUID& connectionId, const UUID& messageType, IDataStream* data)
{
    (void)connectionId;
    // Requests still come to OnDataReady ahead of their stubs, so that the
    // thread that runs the stubs is known to be a notification thread.
    uint8_t kind = RPC_KIND_REQUEST;
    // The tests are ordered so that the kind byte is read only from an RPC message that has data.
    // Anything else, or a failed read, gives false.
    return messageType == RPC_MESSAGE_TYPE && data != nullptr && Succeeded(data->ReadUint8(kind)) &&
           kind == RPC_KIND_REPLY;
}

RESULT ConnectionImpl::OnEvent(const UUID& connectionId, int32_t event)
{
    FUNCTION_GUARD_BEGIN
    NoteNotificationThread();
    if (event != TRANSPORT_EVENT_CLOSED) {
        return RESULT_OK;
    }
    // Must come before m_up is touched: after EndStreams the close of the stream is expected, and
    // clearing m_up for it would end the whole connection.
    if (m_streamsEnded.load() && connectionId == m_stream.Id()) {
        return RESULT_OK;
    }
    bool expected = true;
    // Several channels can report a close at the same time, and the closes below cause further
    // events. Only the thread that turns m_up from true to false goes on, so listeners hear of a
    // loss once. Closes during Initialize, when m_up is still false, are not reported.
    if (!m_up.compare_exchange_strong(expected, false)) {
        return RESULT_OK;
    }
    m_main.CloseConnection();
    m_callbacks.CloseConnection();
    m_stream.CloseConnection();
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Connection lost.");
    // A listener may give up the last reference in here. This thread has been noted above, so
    // Release moves the deletion to another thread instead of making this one wait for itself.
    NotifyListeners([](INotify* listener) { listener->OnConnectionLost(); });
    return RESULT_OK;
    FUNCTION_GUARD_END
}

void ConnectionImpl::EndStreams()
{
    // Set before the abort, because the close event can reach OnEvent on another thread before
    // AbortConnection returns.
    m_streamsEnded.store(true);
    // At once: an ordinary close shuts the socket down only once its last
    // user lets go, and an upload blocked on a display that takes nothing
    // never would.
    m_stream.AbortConnection();
}

// Leaves m_up set on purpose: OnEvent must still find it true, or it would neither close the other
// channels nor tell the listeners.
void ConnectionImpl::CloseAsLost()
{
    LOG_WRITE(LOG_LEVEL_WARNING, 0, "Closing the connection to the display.");
    // Its close is reported like any other: OnEvent ends the rest. At once,
    // not behind writes that the display may never take.
    m_main.AbortConnection();
}

void ConnectionImpl::NotifyListeners(const std::function<void(INotify*)>& call)
{
    m_listeners.ForEach(call);
}

RESULT ConnectionImpl::AddNotify(INotify* notify)
{
    // Listeners can be added before the log-on, but not before Initialize has succeeded.
    FUNCTION_GUARD_BEGIN
    RESULT r = CheckInitialized(notify);
    if (Failed(r)) {
        return r;
    }
    m_listeners.Add(notify);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT ConnectionImpl::RemoveNotify(INotify* notify)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    // Removing a listener that is not in the list gives RESULT_FAIL.
    return m_listeners.Remove(notify) ? RESULT_OK : RESULT_FAIL;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Authentication

bool ConnectionImpl::DigestSecret(const std::string& secret, uint32_t digest[5])
{
    for (int i = 0; i < 5; ++i) {
        digest[i] = 0;
    }
    // No secret gives five zero words and counts as a success. A secret that begins with a NUL is
    // treated alike, since it is handed to the hash as a C string.
    if (secret.empty() || secret[0] == '\0') {
        return true;
    }
    SHA1 sha;
    sha.Reset();
    sha.Input(secret.c_str());
    return sha.Result(digest);
}

// The state is tested before the pointer, so a null pointer on an unopened connection gives
// RESULT_NOT_INITIALIZED.
RESULT ConnectionImpl::CheckInitialized(const void* out) const
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    return out == nullptr ? RESULT_INVALID_POINTER : RESULT_OK;
}

RESULT ConnectionImpl::GetAuthenticationRequirements(AuthenticationInfoStruct* info)
{
    FUNCTION_GUARD_BEGIN
    RESULT r = CheckInitialized(info);
    if (Failed(r)) {
        return r;
    }
    DataStreamPair streams;
    if (!Valid(streams)) {
        return LOG_RETURN(RESULT_OUT_OF_MEMORY);
    }
    // Asks for no log-on first, as callers need the answer to choose how to log on.
    r = CallConnection(METHOD_AUTHENTICATION_REQUIREMENTS, streams.GetRequest(), streams.GetResponse());
    if (Failed(r)) {
        return LOG_RETURN(r);
    }
    ConnectionMessages::ReadAuthenticationRequirements(streams.GetResponse(), info);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// A quick refusal without the lock; both log-on methods test m_authenticated again once they hold
// it.
RESULT ConnectionImpl::CheckCanAuthenticate() const
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (m_authenticated.load()) {
        return RESULT_ALREADY_AUTHENTICATED;
    }
    return RESULT_OK;
}

// Callers hold m_connectionLock, so two log-ons cannot overlap here.
RESULT ConnectionImpl::SendAuthentication(IDataStream* request, IDataStream* reply)
{
    RESULT r = CallConnection(METHOD_AUTHENTICATE, request, reply);
    if (Failed(r)) {
        return r;
    }
    UUID id;
    if (Succeeded(ReadUuid(reply, id))) {
        m_userId = id;
    }
    // Set last, so that a thread that finds the flag set also finds the user id in place.
    m_authenticated.store(true);
    return RESULT_OK;
}

RESULT ConnectionImpl::Authenticate(std::string userName, std::string secret, std::string role)
{
    FUNCTION_GUARD_BEGIN
    RESULT r = CheckCanAuthenticate();
    if (Failed(r)) {
        return r;
    }
    // Held until the reply is in or the call has timed out. HandleCallback takes the same lock, so
    // no callback is delivered in the middle of a log-on.
    CriticalSectionLock lock(m_connectionLock);
    // Another thread may have logged on between the first test and getting the lock.
    if (m_authenticated.load()) {
        return RESULT_ALREADY_AUTHENTICATED;
    }
    DataStreamPair streams;
    if (!Valid(streams)) {
        return LOG_RETURN(RESULT_OUT_OF_MEMORY);
    }
    uint32_t digest[5];
    if (!DigestSecret(secret, digest)) {
        return LOG_RETURN(RESULT_FAIL, "Unable to digest the secret.");
    }
    // The display reads the fields in this order: user name, the five digest words, then the role.
    streams.GetRequest()->WriteString(userName);
    for (uint32_t word : digest) {
        streams.GetRequest()->WriteUint32(word);
    }
    streams.GetRequest()->WriteString(role);
    streams.GetRequest()->WriteUint8(1);
    // The digest stands for the secret: clear our copies before the wait.
    std::fill(std::begin(digest), std::end(digest), 0u);
    std::fill(secret.begin(), secret.end(), '\0');

    r = SendAuthentication(streams.GetRequest(), streams.GetResponse());
    if (Failed(r)) {
        return LOG_RETURN(r, "Authentication refused.");
    }
    // Only after a successful log-on, so a display that refused the user is not entered in the
    // recent displays.
    UpdateMRUCache();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// The digest must point to five words; only null is caught. A log-on made this way does not update
// the recent displays.
RESULT ConnectionImpl::AuthenticateUsernameWithDigest(const std::string& userName, const uint32_t* digest)
{
    FUNCTION_GUARD_BEGIN
    RESULT r = CheckCanAuthenticate();
    if (Failed(r)) {
        return r;
    }
    if (digest == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    CriticalSectionLock lock(m_connectionLock);
    if (m_authenticated.load()) {
        return RESULT_ALREADY_AUTHENTICATED;
    }
    DataStreamPair streams;
    if (!Valid(streams)) {
        return LOG_RETURN(RESULT_OUT_OF_MEMORY);
    }
    streams.GetRequest()->WriteString(userName);
    for (int i = 0; i < 5; ++i) {
        streams.GetRequest()->WriteUint32(digest[i]);
    }
    streams.GetRequest()->WriteString(std::string());
    r = SendAuthentication(streams.GetRequest(), streams.GetResponse());
    if (Failed(r)) {
        return LOG_RETURN(r, "Authentication refused.");
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

void ConnectionImpl::UpdateMRUCache()
{
    // Both are needed: the caller's wish to remember the display, and an id that the display has
    // reported.
    if (!m_remember || m_displayInformation.id.IsNil()) {
        return;
    }
    RefHolder<IRecentDisplays> recent;
    recent.Attach(RecentDisplays::Current());
    if (recent) {
        // A display may report another port than the one that reached it
        // (a forwarded port); the next connection needs the one used.
        DisplayInformation reached = m_displayInformation;
        reached.port = m_port;
        recent->CacheConnection(reached, m_endpoint, m_certificateFingerprint);
    }
}

// Points into this object, so it must not be used after the connection's last reference is gone. A
// log-on changes the value behind it.
const UUID* ConnectionImpl::GetUserId()
{
    return &m_userId;
}

// ---------------------------------------------------------------------------
// User operations

RESULT ConnectionImpl::CheckUserOperation() const
{
    // Tested in order of progress, so an unopened connection is reported as such and not as a
    // missing log-on.
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    if (!m_authenticated.load()) {
        return RESULT_NOT_AUTHENTICATED;
    }
    return RESULT_OK;
}

RESULT ConnectionImpl::CheckUserOperation(const void* out) const
{
    RESULT r = CheckUserOperation();
    if (Failed(r)) {
        return r;
    }
    return out == nullptr ? RESULT_INVALID_POINTER : RESULT_OK;
}

// Shared path of the operations whose reply carries nothing to read. Each request starts with our
// own user id, followed by what writeArguments adds. That function runs before this returns, so
// the callers' lambdas can capture by reference.
RESULT ConnectionImpl::CallUserOperation(const CurationSite& site, uint16_t method,
                                         const std::function<void(IDataStream*)>& writeArguments)
{
    RESULT r = CheckUserOperation();
    if (Failed(r)) {
        return r;
    }
    DataStreamPair streams;
    m_userId.Serialize(streams.GetRequest());
    writeArguments(streams.GetRequest());
    r = CallConnection(method, streams.GetRequest(), streams.GetResponse());
    if (Failed(r)) {
        // Logs with the caller's file, line and function; the usual macro would name this helper
        // for every operation.
        return LogRecord(LOG_LEVEL_SEVERE, 0, site.file, site.line, site.function).LogReturn(r);
    }
    return RESULT_OK;
}

// The request carries two ids: our own from CallUserOperation, then that of the user to
// disconnect.
RESULT ConnectionImpl::DisconnectUser(const UUID& userId)
{
    FUNCTION_GUARD_BEGIN
    return CallUserOperation(CURATION_SITE, METHOD_DISCONNECT_USER,
                             [&](IDataStream* request) { userId.Serialize(request); });
    FUNCTION_GUARD_END
}

RESULT ConnectionImpl::UpdateUserDisplayName(std::string name)
{
    FUNCTION_GUARD_BEGIN
    return CallUserOperation(CURATION_SITE, METHOD_UPDATE_DISPLAY_NAME,
                             [&](IDataStream* request) { request->WriteString(name); });
    FUNCTION_GUARD_END
}

RESULT ConnectionImpl::SetUserType(const UUID& userId, uint32_t userType)
{
    FUNCTION_GUARD_BEGIN
    return CallUserOperation(CURATION_SITE, METHOD_SET_USER_TYPE, [&](IDataStream* request) {
        // The target's id has to precede the type; both follow our own id.
        userId.Serialize(request);
        request->WriteUint32(userType);
    });
    FUNCTION_GUARD_END
}

RESULT ConnectionImpl::SetUserConnectionApprovalResponse(const UUID& userId, bool approve)
{
    FUNCTION_GUARD_BEGIN
    return CallUserOperation(CURATION_SITE, METHOD_APPROVAL_RESPONSE, [&](IDataStream* request) {
        userId.Serialize(request);
        request->WriteBool(approve);
    });
    FUNCTION_GUARD_END
}

RESULT ConnectionImpl::GetConnectedUsers(std::vector<UserInfoStruct>* users)
{
    FUNCTION_GUARD_BEGIN
    RESULT r = CheckUserOperation(users);
    if (Failed(r)) {
        return r;
    }
    // Does not use CallUserOperation because that keeps the reply to itself, and here the reply
    // holds the user list.
    DataStreamPair streams;
    m_userId.Serialize(streams.GetRequest());
    r = CallConnection(METHOD_CONNECTED_USERS, streams.GetRequest(), streams.GetResponse());
    if (Failed(r)) {
        return LOG_RETURN(r);
    }
    ConnectionMessages::ReadConnectedUsers(streams.GetResponse(), users);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// The display's callbacks

RESULT ConnectionImpl::HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request,
                                      IDataStream* response)
{
    FUNCTION_GUARD_BEGIN(void)
    connectionId;
    (void)response;
    NoteNotificationThread();
    // Held while the listeners run, so callbacks are delivered one at a time.
    CriticalSectionLock lock(m_connectionLock);
    ConnectionMessages::Delivery deliver;
    RESULT r = ConnectionMessages::DecodeCallback(methodId, request, &deliver);
    // A callback can be decoded well and still leave nothing to deliver; an empty function must
    // not be called.
    if (Succeeded(r) && deliver) {
        NotifyListeners(deliver);
    }
    return r;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Object getters

RESULT ConnectionImpl::GetCurator(ICuration** out)
{
    FUNCTION_GUARD_BEGIN
    RESULT r = CheckUserOperation(out);
    if (Failed(r)) {
        return r;
    }
    {
        // The reference for the caller is taken under the lock, so that a concurrent Release
        // cannot drop the cached curator between the test and the AddRef.
        std::lock_guard<std::mutex> lock(m_refLock);
        if (m_curator != nullptr) {
            m_curator->AddRef();
            *out = m_curator;
            return RESULT_OK;
        }
    }
    // Made without m_refLock, because taking a reference on this connection during Initialize
    // would need that lock.
    RefHolder<CurationImpl> created;
    created.Attach(new CurationImpl());
    if (Failed(created->Initialize(this))) {
        return LOG_RETURN(RESULT_FAIL, "Unable to initialize curation.");
    }
    ICuration* curator = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_refLock);
        // Two threads can both get this far. The first fills the cache, the second hands out the
        // cached curator, and its own is let go by the holder at the end.
        if (m_curator == nullptr) {
            m_curator = created.Get();
            m_curator->AddRef();  // the cache's reference
            // The starting value until SetCuratorSideReferences gives another; Release compares
            // the count with it.
            m_curatorSideRefs = 1;
        }
        curator = m_curator;
        curator->AddRef();
    }
    *out = curator;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT ConnectionImpl::GetStatistics(IStatistics** out)
{
    FUNCTION_GUARD_BEGIN
    RESULT r = CheckUserOperation(out);
    if (Failed(r)) {
        return r;
    }
    // Made anew for each call and not cached, unlike the curator, so the connection keeps no
    // reference to it.
    RefHolder<StatisticsImpl> statistics;
    statistics.Attach(new StatisticsImpl());
    if (Failed(statistics->Initialize(this))) {
        return LOG_RETURN(RESULT_FAIL, "Unable to initialize statistics.");
    }
    // This reference goes to the caller; the holder gives up its own on return.
    statistics->AddRef();
    *out = statistics.Get();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT ConnectionImpl::GetDisplayInformation(DisplayInformation* info)
{
    FUNCTION_GUARD_BEGIN
    RESULT r = CheckInitialized(info);
    if (Failed(r)) {
        return r;
    }
    *info = m_displayInformation;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// DSCP

RESULT ConnectionImpl::SetStreamSocketDscpOption(int32_t dscp)
{
    if (!m_stream.Exists()) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_stream.Transport()->SetConnectionSocketDscp(m_stream.Id(), dscp);
}

RESULT ConnectionImpl::SetAudioStreamSocketDscpOption(int32_t dscp)
{
    // Audio has its own connection, so this setting is separate from the stream's although both
    // use the same port.
    if (!m_audio.Exists()) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_audio.Transport()->SetConnectionSocketDscp(m_audio.Id(), dscp);
}

// ---------------------------------------------------------------------------
// Tear-down

ConnectionImpl::~ConnectionImpl()
{
    // Whatever closes while we tear down is not a loss to report.
    const bool wasUp = m_up.exchange(false);

    // After a failed Initialize, CloseStep has already taken the stub out.
    if (m_initialized.load() && m_callbacks.Rpc() != nullptr) {
        m_callbacks.Rpc()->UnregisterStub(IID_CONNECTION);
    }
    if (m_callbackStub) {
        // Waits for a callback that is running on another thread, because the stub holds its lock
        // for the whole call.
        m_callbackStub->Detach();
    }

    // No connection lock here: nobody can authenticate on a connection whose
    // last reference is gone, and the detached stub lets no callback in. The
    // transports wait for their notification threads below, and those may
    // be waiting for that lock.
    if (wasUp && m_main.Exists()) {
        // Must come before the channels are finalized, as the call needs the main one. It is left
        // out once the connection is lost, and its result is ignored because the tear-down goes on
        // either way.
        DataStreamPair streams;
        if (Valid(streams)) {
            m_callbacks.Id().Serialize(streams.GetRequest());
            CallConnection(METHOD_UNREGISTER_CALLBACKS, streams.GetRequest(), streams.GetResponse());
        }
    }
    for (RpcChannel* channel : {&m_main, &m_stream, &m_callbacks, &m_audio}) {
        channel->Finalize();
    }

    // Cleared before the Release, so that a call to SetCuratorSideReferences made from it finds no
    // cached curator and returns at once.
    ICuration* curator = m_curator;
    m_curator = nullptr;
    if (curator != nullptr) {
        curator->Release();
    }
    // Let go last, once the channels that could still call the stub have been finalized.
    m_callbackStub.Reset();
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
