/*
 * Turns each playback operation on one video element into a single remote call to the display. The
 * operations pass a method number, a failure text and, where there is an argument, a function that
 * writes it to one shared helper, which sends the request and logs a failed call. Initialize has
 * to succeed first, since it supplies the element id, the connection and the manager that the
 * calls use. Seek also tells the manager before and, on failure, after its call.
 */
#include "PlaybackControlImpl.h"

#include "LogRecord.h"
#include "MediaManagerImpl.h"
#include "ServiceCall.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_PLAYBACK_CONTROL("BCA5B09A-4610-4222-AB84-C34439D367C2");

namespace {

// These numbers select the operation on the display's side, so they must match what its playback
// service expects.
enum Method : uint16_t {
    METHOD_GET_CAPABILITIES = 2,
    METHOD_PLAY = 3,
    METHOD_PAUSE = 4,
    METHOD_SEEK = 5,
    METHOD_SET_SPEED = 6,
    METHOD_SET_LOOP = 7,
    METHOD_SET_VOLUME = 8,
    METHOD_SET_MUTE = 9,
};

// Under the name of the operation that failed.
void LogFailure(const char* function, const char* text)
{
    LogRecord record(LOG_LEVEL_SEVERE, 0, __FILE__, __LINE__, function);
    if (record.IsEnabled()) {
        record.Log("%s", text);
    }
}

}  // namespace

PlaybackControlImpl::~PlaybackControlImpl() = default;

RESULT PlaybackControlImpl::Initialize(const UUID& elementId, IConnection* connection, MediaManagerImpl* owner)
{
    if (m_initialized.load()) {
        return RESULT_ALREADY_INITIALIZED;
    }
    IConnectionInternal* internal = IConnectionInternal::From(connection);
    if (internal == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    m_elementId = elementId;
    m_connection = internal;
    m_owner = owner;
    // Set last, so that a thread that sees true also finds the three fields above filled in.
    m_initialized.store(true);
    return RESULT_OK;
}

// The element id leads every request and the arguments follow it. A reader runs after a failed
// call too and its result replaces the call's; without one the call's own result is returned.
RESULT PlaybackControlImpl::Call(const char* function, uint16_t method, const char* failureText, const Writer& write,
                                 const Reader& read)
{
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    ServiceCall call(*m_connection);
    m_elementId.Serialize(call.Request());
    if (write) {
        write(call.Request());
    }
    const RESULT r = call.Execute(IID_PLAYBACK_CONTROL, method);
    if (Failed(r)) {
        LogFailure(function, failureText);
    }
    return read ? read(r, call.Reply()) : r;
}

RESULT PlaybackControlImpl::GetPlaybackCapabilities(uint64_t* flags)
{
    if (flags == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    static const char* const failure = "Unable to get playback capabilities.";
    // Taken outside the lambda, where the macro would name the lambda instead of this operation.
    const char* const function = __PRETTY_FUNCTION__;
    return Call(function, METHOD_GET_CAPABILITIES, failure, Writer(), [flags, function](RESULT r, IDataStream* reply) {
        if (Failed(r)) {
            *flags = 0;
        }
        // Whole or not at all: a reply cut short leaves no half value.
        uint64_t value = 0;
        // A value that can be read is handed out even when the call failed, with the failure still
        // returned. A successful call with a short reply gives 0 and RESULT_FAIL.
        if (Succeeded(reply->ReadUint64(value))) {
            *flags = value;
        } else if (Succeeded(r)) {
            *flags = 0;
            LogFailure(function, failure);
            return RESULT_FAIL;
        }
        return r;
    });
}

RESULT PlaybackControlImpl::Play()
{
    return Call(__PRETTY_FUNCTION__, METHOD_PLAY, "Unable to start playback.", Writer());
}

RESULT PlaybackControlImpl::Pause()
{
    return Call(__PRETTY_FUNCTION__, METHOD_PAUSE, "Unable to pause playback.", Writer());
}

RESULT PlaybackControlImpl::Seek(uint32_t positionSeconds)
{
    // Checked here as well as in Call, because m_owner is empty until Initialize and is used
    // before Call.
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    // Until the display reports the seek done, the manager holds back the
    // positions from before it.
    m_owner->SetSeekPending(m_elementId, true);
    const RESULT r = Call(__PRETTY_FUNCTION__, METHOD_SEEK, "Unable to seek.",
                          [positionSeconds](IDataStream* request) { request->WriteUint32(positionSeconds); });
    // A failed call must take the mark back, or the manager would go on holding back positions.
    if (Failed(r)) {
        m_owner->SetSeekPending(m_elementId, false);
    }
    return r;
}

RESULT PlaybackControlImpl::SetSpeed(float speed)
{
    // The speed goes out as given; no range is applied on this side.
    return Call(__PRETTY_FUNCTION__, METHOD_SET_SPEED, "Unable to set playback speed.",
                [speed](IDataStream* request) { request->WriteFloat(speed); });
}

RESULT PlaybackControlImpl::SetLoopEnabled(bool enabled)
{
    return Call(__PRETTY_FUNCTION__, METHOD_SET_LOOP, "Unable to set loop enabled flag.",
                [enabled](IDataStream* request) { request->WriteBool(enabled); });
}

RESULT PlaybackControlImpl::SetVolume(float volume)
{
    return Call(__PRETTY_FUNCTION__, METHOD_SET_VOLUME, "Unable to set volume.",
                [volume](IDataStream* request) { request->WriteFloat(volume); });
}

RESULT PlaybackControlImpl::SetMuteEnabled(bool muted)
{
    return Call(__PRETTY_FUNCTION__, METHOD_SET_MUTE, "Unable to set mute.",
                [muted](IDataStream* request) { request->WriteBool(muted); });
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
