/*
 * Carries out the capture source operations as remote calls on the display. Each getter and setter
 * gives Call a writer for the request body and a reader for the reply, either of which may be
 * null, together with the shared Options; the user id goes out first, and the reader runs only
 * after the call succeeded. Until Initialize has bound a connection, Call answers
 * RESULT_NOT_INITIALIZED. The object keeps no source state, so each getter asks the display again.
 * Some getters report a reply cut short as a failure and others as success, so look at the reader
 * before relying on an output.
 */
#include "CaptureSourceCurationImpl.h"

#include "LogRecord.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

namespace tavrelo {
namespace vantorra {
namespace client {

// The extern declaration in CurationCallFrame.h gives this constant external linkage; a
// namespace-scope const without it would be private to this file.
const UUID IID_CAPTURE_SOURCE_CURATION("c4207140-ade6-11e2-9e96-0800200c9a66");

namespace {

// The number travels with the interface id to pick the remote operation, so these values are part
// of the protocol: renumbering one here would call a different operation.
constexpr uint16_t METHOD_GET_CAPTURE_SOURCES = 0;
constexpr uint16_t METHOD_SET_ENABLED = 1;
constexpr uint16_t METHOD_GET_ENABLED = 2;
constexpr uint16_t METHOD_SET_NICKNAME = 3;
constexpr uint16_t METHOD_GET_NICKNAME = 4;
constexpr uint16_t METHOD_GET_VIDEO_CAPABILITIES = 5;
constexpr uint16_t METHOD_SET_VIDEO_FORMAT = 6;
constexpr uint16_t METHOD_GET_VIDEO_FORMAT = 7;
constexpr uint16_t METHOD_SET_AUDIO_ENABLED = 8;
constexpr uint16_t METHOD_GET_AUDIO_ENABLED = 9;
constexpr uint16_t METHOD_SET_FEATURE_ENABLED = 10;
constexpr uint16_t METHOD_GET_FEATURE_ENABLED = 11;

// The display needs a moment to bring an enabled input up.
constexpr std::chrono::milliseconds ENABLE_SETTLE_TIME(250);

// Both the size of one wire record and the step through the list: three capabilities take 96 bytes
// after their count.
constexpr uint32_t CAPABILITY_SIZE = 32;

using Capability = ICaptureSourceCuration::VideoCapability;

// These operations go straight to the call (a closed connection fails
// there), log nothing on success and log their failed steps themselves; a
// failed call is logged only where a text is given.
CurationCallOptions Options(const char* callText = nullptr)
{
    // Fields not set here keep their defaults, so the user id is still sent, the call still times
    // out after 5000 ms and success comes back as RESULT_OK.
    CurationCallOptions options;
    options.testConnected = false;
    options.callFailureText = callText;
    options.logSuccess = false;
    options.stepsLogFailures = true;
    return options;
}

CurationCallFrame::Writer WriteSource(const UUID& sourceId)
{
    // The writer holds a reference to the id, not a copy. That holds here because Call runs it
    // before the caller's full expression ends; a writer kept for later would need its own copy.
    return [&sourceId](IDataStream* request) { return sourceId.Serialize(request); };
}

// The record's fields from its 32 wire bytes; the flag byte is taken as
// zero or not, since the display may send any value there.
Capability CapabilityFromBytes(const uint8_t (&bytes)[CAPABILITY_SIZE])
{
    Capability record;
    // Wire offsets are taken from the struct's own layout, and the bytes are copied without any
    // swapping. Reordering or resizing a member of Capability would therefore change how the reply
    // is read.
    std::memcpy(&record.first, bytes + offsetof(Capability, first), sizeof(record.first));
    std::memcpy(&record.second, bytes + offsetof(Capability, second), sizeof(record.second));
    std::memcpy(&record.third, bytes + offsetof(Capability, third), sizeof(record.third));
    std::memcpy(record.reserved1, bytes + offsetof(Capability, reserved1), sizeof(record.reserved1));
    std::memcpy(&record.fourth, bytes + offsetof(Capability, fourth), sizeof(record.fourth));
    record.fifth = bytes[offsetof(Capability, fifth)] != 0;
    std::memcpy(record.reserved2, bytes + offsetof(Capability, reserved2), sizeof(record.reserved2));
    return record;
}

}  // namespace

// The lock makes the base class's test and setting of m_initialized one step, so of two threads
// the later one gets RESULT_ALREADY_INITIALIZED and the first connection stays bound. Only that
// result is traced here; a null connection's result is passed on as it is.
RESULT CaptureSourceCurationImpl::Initialize(IConnection* connection)
{
    FUNCTION_GUARD_BEGIN
    std::lock_guard<std::mutex> lock(m_initializeLock);
    const RESULT r = CurationObject<ICaptureSourceCuration>::Initialize(connection);
    if (r == RESULT_ALREADY_INITIALIZED) {
        return LOG_RETURN(r, "Already initialized");
    }
    return r;
    FUNCTION_GUARD_END
}

// Switches the feature as a whole, so the request names no source. The null reader means that only
// the call's result counts and nothing is read from the reply.
RESULT CaptureSourceCurationImpl::SetCaptureSourceFeatureEnabled(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_CAPTURE_SOURCE_CURATION, METHOD_SET_FEATURE_ENABLED,
        [&](IDataStream* request) { return request->WriteBool(enabled); }, nullptr, Options());
    FUNCTION_GUARD_END
}

RESULT CaptureSourceCurationImpl::GetCaptureSourceFeatureEnabled(bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    // The site is taken outside the reader because the macro records the function it is written
    // in; inside the lambda, the log record would point at the lambda.
    return Call(
        site, IID_CAPTURE_SOURCE_CURATION, METHOD_GET_FEATURE_ENABLED, nullptr,
        [&](IDataStream* reply) {
            // ReadWhole sets the target only after a good read, so on failure the caller's flag
            // keeps its earlier value while the failed step is logged and returned.
            return CurationStep(site, ReadWhole(reply, &IDataStream::ReadBool, enabled),
                                "Unable to read capture source feature enabled state from stream");
        },
        Options());
    FUNCTION_GUARD_END
}

// Reads a count and then an id, name and nickname for each source. The list is not cleared first,
// and entries read before a failure stay in it: with a count of 3 and a second entry cut short,
// one source is added and the call still fails.
RESULT CaptureSourceCurationImpl::GetCaptureSources(std::vector<CaptureSource>* sources)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(
        site, IID_CAPTURE_SOURCE_CURATION, METHOD_GET_CAPTURE_SOURCES, nullptr,
        [&](IDataStream* reply) {
            uint32_t count = 0;
            RESULT r = CurationStep(site, reply->ReadUint32(count), "Unable to read capture source count from stream");
            // Appended to the caller's list; reading ends at the first entry
            // the reply does not hold whole.
            for (uint32_t i = 0; i < count && Succeeded(r); ++i) {
                // A fresh entry for each round, pushed only once all three fields were read, so
                // the list never gains a half-filled source.
                CaptureSource source;
                r = CurationStep(site, ReadUuid(reply, source.id), "Unable to read capture source id from stream");
                if (Succeeded(r)) {
                    r = CurationStep(site, reply->ReadString(source.name),
                                     "Unable to read capture source name from stream");
                }
                if (Succeeded(r)) {
                    r = CurationStep(site, reply->ReadString(source.nickname),
                                     "Unable to read capture source nickname from stream");
                }
                if (Succeeded(r)) {
                    sources->push_back(source);
                }
            }
            return r;
        },
        Options());
    FUNCTION_GUARD_END
}

// Appends the source's capabilities to the caller's list without clearing it. As with
// GetCaptureSources, records read before a short one remain there although the result is a
// failure.
RESULT CaptureSourceCurationImpl::GetCaptureSourceVideoCapabilities(const UUID& sourceId,
                                                                    std::vector<VideoCapability>* capabilities)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(
        site, IID_CAPTURE_SOURCE_CURATION, METHOD_GET_VIDEO_CAPABILITIES,
        [&](IDataStream* request) {
            return CurationStep(site, sourceId.Serialize(request), "Failed to write capture source ID to stream.");
        },
        [&](IDataStream* reply) {
            uint32_t count = 0;
            const RESULT r = CurationStep(site, reply->ReadUint32(count), "Failed to read number of capabilities.");
            if (Failed(r)) {
                return r;
            }
            for (uint32_t i = 0; i < count; ++i) {
                // No space is reserved from the announced count; a count larger than the reply
                // holds ends at the first short record instead of in a huge allocation.
                uint8_t bytes[CAPABILITY_SIZE];
                uint32_t read = 0;
                reply->ReadBytes(bytes, CAPABILITY_SIZE, read);
                // The number of bytes delivered decides, not the result of ReadBytes: 20 of 32
                // bytes is a failure, and the record is not converted.
                if (read != CAPABILITY_SIZE) {
                    LogRecord(LOG_LEVEL_SEVERE, 0, site.file, site.line, site.function)
                        .Log("Failed to read capability data from stream.");
                    return RESULT_FAIL;
                }
                capabilities->push_back(CapabilityFromBytes(bytes));
            }
            return RESULT_OK;
        },
        Options());
    FUNCTION_GUARD_END
}

// Blocks the calling thread for a further 250 ms after a successful call, whether the source was
// switched on or off.
RESULT CaptureSourceCurationImpl::SetCaptureSourceEnabled(const UUID& sourceId, bool enabled)
{
    FUNCTION_GUARD_BEGIN
    const RESULT r = Call(
        CURATION_SITE, IID_CAPTURE_SOURCE_CURATION, METHOD_SET_ENABLED,
        [&](IDataStream* request) { return sourceId.Serialize(request) | request->WriteBool(enabled); }, nullptr,
        Options());
    // A failed call changed nothing worth waiting for, so its result returns at once.
    if (Succeeded(r)) {
        std::this_thread::sleep_for(ENABLE_SETTLE_TIME);
    }
    return r;
    FUNCTION_GUARD_END
}

// Unlike the audio getter below, a reply without the flag is a failure here; the caller's flag
// then stays as it was.
RESULT CaptureSourceCurationImpl::GetCaptureSourceEnabled(const UUID& sourceId, bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(
        site, IID_CAPTURE_SOURCE_CURATION, METHOD_GET_ENABLED, WriteSource(sourceId),
        [&](IDataStream* reply) {
            return CurationStep(site, ReadWhole(reply, &IDataStream::ReadBool, enabled),
                                "Unable to read capture source enabled state from stream");
        },
        Options());
    FUNCTION_GUARD_END
}

RESULT CaptureSourceCurationImpl::SetCaptureSourceNickname(const UUID& sourceId, const std::string& nickname)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_CAPTURE_SOURCE_CURATION, METHOD_SET_NICKNAME,
        [&](IDataStream* request) { return sourceId.Serialize(request) | request->WriteString(nickname); }, nullptr,
        Options());
    FUNCTION_GUARD_END
}

RESULT CaptureSourceCurationImpl::GetCaptureSourceNickname(const UUID& sourceId, std::string* nickname)
{
    FUNCTION_GUARD_BEGIN
    const CurationSite site = CURATION_SITE;
    return Call(
        site, IID_CAPTURE_SOURCE_CURATION, METHOD_GET_NICKNAME, WriteSource(sourceId),
        [&](IDataStream* reply) {
            // Read straight into the caller's string, without the temporary that ReadWhole uses
            // for fixed-size values, so do not rely on its old content after a failure.
            return CurationStep(site, reply->ReadString(*nickname),
                                "Unable to read capture source nickname state from stream");
        },
        Options());
    FUNCTION_GUARD_END
}

// The three values go out unchecked, so a format the source does not accept can only show up as
// the call's result, which is logged with the text given in Options.
RESULT CaptureSourceCurationImpl::SetCaptureSourceVideoFormat(const UUID& sourceId, int32_t first, int32_t second,
                                                              uint32_t third)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_CAPTURE_SOURCE_CURATION, METHOD_SET_VIDEO_FORMAT,
        [&](IDataStream* request) {
            return sourceId.Serialize(request) | request->WriteInt32(first) | request->WriteInt32(second) |
                   request->WriteUint32(third);
        },
        nullptr, Options("Unable to set capture source video format."));
    FUNCTION_GUARD_END
}

// RESULT_OK means that the call succeeded, not that all three values arrived. A caller that must
// tell the difference has to preset the targets and compare them afterwards.
RESULT CaptureSourceCurationImpl::GetCaptureSourceVideoFormat(const UUID& sourceId, int32_t* first, int32_t* second,
                                                              uint32_t* third)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_CAPTURE_SOURCE_CURATION, METHOD_GET_VIDEO_FORMAT, WriteSource(sourceId),
        [&](IDataStream* reply) {
            // A reply cut short is not reported; the values after the cut stay.
            if (Succeeded(ReadWhole(reply, &IDataStream::ReadInt32, first)) &&
                Succeeded(ReadWhole(reply, &IDataStream::ReadInt32, second))) {
                ReadWhole(reply, &IDataStream::ReadUint32, third);
            }
            return RESULT_OK;
        },
        Options("Unable to get capture source video format."));
    FUNCTION_GUARD_END
}

RESULT CaptureSourceCurationImpl::SetCaptureSourceAudioEnabled(const UUID& sourceId, bool enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_CAPTURE_SOURCE_CURATION, METHOD_SET_AUDIO_ENABLED,
        [&](IDataStream* request) { return sourceId.Serialize(request) | request->WriteBool(enabled); }, nullptr,
        Options("Unable to set capture source audio state."));
    FUNCTION_GUARD_END
}

RESULT CaptureSourceCurationImpl::GetCaptureSourceAudioEnabled(const UUID& sourceId, bool* enabled)
{
    FUNCTION_GUARD_BEGIN
    return Call(
        CURATION_SITE, IID_CAPTURE_SOURCE_CURATION, METHOD_GET_AUDIO_ENABLED, WriteSource(sourceId),
        [&](IDataStream* reply) {
            // The read result is dropped on purpose: a reply without the flag leaves the target
            // alone and still counts as success, so preset it before calling.
            ReadWhole(reply, &IDataStream::ReadBool, enabled);
            return RESULT_OK;
        },
        Options("Unable to get capture source audio state."));
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
