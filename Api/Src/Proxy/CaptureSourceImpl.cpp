/*
 * Turns calls on a capture-source object into requests to the display and turns the display's
 * reports into listener calls. Initialize must succeed first: it stores the connection, registers
 * HandleCallback and only then sets m_initialized, which the working methods test. A request is
 * built in a ServiceCall, sent through Run and its reply decoded field by field. In the other
 * direction HandleCallback decodes a report and passes it to the listeners that AddNotify put into
 * m_listeners.
 */
#include "CaptureSourceImpl.h"

#include "CriticalSectionLock.h"
#include "LogRecord.h"

#include <chrono>
#include <thread>

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_CAPTURE_SOURCE("6e15caf0-a14a-11e2-9e96-0800200c9a66");

namespace {

// Ids of outgoing calls, numbered separately from Callback: 2 asks for the sources here, while 2
// in a report means that an enabled state changed. The values are part of the protocol with the
// display and can't be renumbered on this side alone.
enum Method : uint16_t {
    METHOD_GET_SOURCES = 2,
    METHOD_SET_ENABLED = 3,
    METHOD_GET_ENABLED = 4,
};

enum Callback : uint16_t {
    CALLBACK_SOURCE_ADDED = 0,
    CALLBACK_SOURCE_REMOVED = 1,
    CALLBACK_ENABLED_CHANGED = 2,
};

// The first three texts serve both the replies and the reports, so a trace text alone doesn't tell
// which of the two was short.
const char* const kIdUnreadable = "Unable to read capture source id from stream";
const char* const kNameUnreadable = "Unable to read capture source name from stream";
const char* const kEnabledUnreadable = "Unable to read capture source enabled state from stream";
const char* const kUserIdUnwritten = "Failed to write user id to stream";

}  // namespace

CaptureSourceImpl::~CaptureSourceImpl()
{
    // The registration holds a pointer to this object, so it has to end before the members go
    // away. The destructor also runs when Initialize was never called or failed, so Unregister is
    // reached without a registration too.
    m_callbacks.Unregister();
}

RESULT CaptureSourceImpl::Initialize(IConnection* connection)
{
    // Keeps two threads from both passing the check below and registering twice. A report arriving
    // on another thread during registration waits in HandleCallback until this method is done.
    CriticalSectionLock lock(m_lock);
    if (m_initialized.load()) {
        return LOG_RETURN(RESULT_ALREADY_INITIALIZED, "Already initialized");
    }
    IConnectionInternal* internal = IConnectionInternal::From(connection);
    if (internal == nullptr) {
        return RESULT_FAIL;
    }
    m_connection = internal;
    if (Failed(m_callbacks.Register(*internal, this, &CaptureSourceImpl::HandleCallback, IID_CAPTURE_SOURCE))) {
        // Drops the reference again so that a failed attempt leaves the object as it was and
        // Initialize can be called once more.
        m_connection.Reset();
        return RESULT_FAIL;
    }
    // Set last because the queries take no lock: whoever reads true here must find m_connection
    // already in place. After this point the connection is not replaced.
    m_initialized.store(true);
    return LOG_RETURN(RESULT_OK, "");
}

RESULT CaptureSourceImpl::AddNotify(INotify* listener)
{
    CriticalSectionLock lock(m_lock);
    if (!m_initialized.load()) {
        return LOG_RETURN(RESULT_NOT_INITIALIZED, "Not initialized");
    }
    // Answers a lost connection with its own code before the listener set is touched. RemoveNotify
    // has no such check and leaves the outcome to m_listeners.
    if (!m_connection->IsConnected()) {
        return LOG_RETURN(RESULT_NOT_CONNECTED, "Not connected");
    }
    bool added = false;
    const RESULT r = m_listeners.Add(*m_connection, listener, &added);
    // One already there is no event worth a trace.
    return Failed(r) || !added ? r : LOG_RETURN(RESULT_OK, "");
}

RESULT CaptureSourceImpl::RemoveNotify(INotify* listener)
{
    CriticalSectionLock lock(m_lock);
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    return m_listeners.Remove(*m_connection, listener);
}

RESULT CaptureSourceImpl::Run(ServiceCall& call, uint16_t method)
{
    // Tests what went wrong while the call was being set up, before anything is sent. Callers
    // write their parameters to Request() before Run and read Reply() only after it succeeded.
    if (Failed(call.Prepared())) {
        return LOG_RETURN(call.Prepared(), "%s", kUserIdUnwritten);
    }
    return call.Execute(IID_CAPTURE_SOURCE, method);
}

RESULT CaptureSourceImpl::GetCaptureSources(std::vector<CaptureSourceStruct>* sources)
{
    // Sources are appended, so the caller passes an empty vector to get just the current ones.
    // Entries read before a failure stay in it: with a count of 3 and a reply that ends after two
    // sources, two are added and the third id read returns the error.
    if (sources == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    ServiceCall call(*m_connection);
    RESULT r = Run(call, METHOD_GET_SOURCES);
    if (Failed(r)) {
        return r;
    }
    IDataStream* reply = call.Reply();
    uint32_t count = 0;
    r = reply->ReadUint32(count);
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to read capture source count from stream");
    }
    // Every source takes at least 20 bytes, and the first short read ends
    // the loop: the count cannot run it past the reply.
    for (uint32_t i = 0; i < count; ++i) {
        UUID id;
        r = ReadUuid(reply, id);
        if (Failed(r)) {
            return LOG_RETURN(r, "%s", kIdUnreadable);
        }
        std::string name;
        r = reply->ReadString(name);
        if (Failed(r)) {
            return LOG_RETURN(r, "%s", kNameUnreadable);
        }
        sources->emplace_back(id, name);
    }
    return RESULT_OK;
}

RESULT CaptureSourceImpl::GetCaptureSourceVideoCapabilities(const UUID& sourceId, uint64_t* capabilities)
{
    (void)sourceId;
    (void)capabilities;
    // Answers the same before and after Initialize and leaves the value behind capabilities
    // unchanged.
    return RESULT_NOT_IMPLEMENTED;
}

// Blocks the calling thread for kSettleMs, 500 ms, on top of the remote call. A failed call
// returns at once without the wait, and since m_lock is not held, reports still reach the
// listeners meanwhile.
RESULT CaptureSourceImpl::SetCaptureSourceEnabled(const UUID& sourceId, bool enabled)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    ServiceCall call(*m_connection);
    sourceId.Serialize(call.Request());
    call.Request()->WriteBool(enabled);
    const RESULT r = Run(call, METHOD_SET_ENABLED);
    if (Failed(r)) {
        return r;
    }
    // The display needs a moment before the source answers in its new state.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    return RESULT_OK;
}

RESULT CaptureSourceImpl::GetCaptureSourceEnabled(const UUID& sourceId, bool* enabled)
{
    if (enabled == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    ServiceCall call(*m_connection);
    sourceId.Serialize(call.Request());
    RESULT r = Run(call, METHOD_GET_ENABLED);
    if (Failed(r)) {
        return r;
    }
    // Read into a local first, so the caller's bool changes only when the whole call succeeded.
    bool value = false;
    r = call.Reply()->ReadBool(value);
    if (Failed(r)) {
        return LOG_RETURN(r, "%s", kEnabledUnreadable);
    }
    *enabled = value;
    return RESULT_OK;
}

RESULT CaptureSourceImpl::HandleCallback(const UUID& connectionId, uint16_t methodId, IDataStream* request,
                                         IDataStream* response)
{
    (void)connectionId;
    (void)response;
    // Held while the listeners run, so another thread can't change the set in the middle of
    // ForEach. A slow listener therefore delays AddNotify, RemoveNotify and the next report.
    CriticalSectionLock lock(m_lock);
    UUID id;
    switch (methodId) {
    // As in the other cases, the whole payload is decoded before ForEach, so a report cut short
    // reaches no listener.
    case CALLBACK_SOURCE_ADDED: {
        RESULT r = ReadUuid(request, id);
        if (Failed(r)) {
            return LOG_RETURN(r, "%s", kIdUnreadable);
        }
        std::string name;
        r = request->ReadString(name);
        if (Failed(r)) {
            return LOG_RETURN(r, "%s", kNameUnreadable);
        }
        const CaptureSourceStruct source(id, name);
        m_listeners.ForEach([&source](INotify* listener) { listener->OnCaptureSourceAdded(source); });
        break;
    }
    case CALLBACK_SOURCE_REMOVED: {
        const RESULT r = ReadUuid(request, id);
        if (Failed(r)) {
            return LOG_RETURN(r, "%s", kIdUnreadable);
        }
        m_listeners.ForEach([&id](INotify* listener) { listener->OnCaptureSourceRemoved(id); });
        break;
    }
    case CALLBACK_ENABLED_CHANGED: {
        RESULT r = ReadUuid(request, id);
        if (Failed(r)) {
            return LOG_RETURN(r, "%s", kIdUnreadable);
        }
        bool enabled = false;
        r = request->ReadBool(enabled);
        if (Failed(r)) {
            return LOG_RETURN(r, "%s", kEnabledUnreadable);
        }
        m_listeners.ForEach(
            [&id, enabled](INotify* listener) { listener->OnCaptureSourceEnabledChanged(id, enabled); });
        break;
    }
    // An unknown id is ignored and still answered with RESULT_OK, so a new kind of report doesn't
    // come back to the display as an error.
    default:
        break;
    }
    return LOG_RETURN(RESULT_OK, "");
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
