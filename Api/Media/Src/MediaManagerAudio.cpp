/*
 * Shares the system's sound with the display and keeps it in step with a chosen media stream.
 * SetSystemAudioSharing starts a capture, whose buffers arrive in DeliverSamples and go out on the
 * audio connection, with timing fields where the display takes them. The clock offset in those
 * fields comes from pings sent here and answered in OnTimeOffsetAnswer. m_captureLock covers the
 * capture, m_syncLock the sync element with its stream, and m_clockLock the ping samples.
 */
#include "MediaManagerImpl.h"

#include "CriticalSectionLock.h"
#include "DataStreamPair.h"
#include "DateTime.h"
#include "DisplayInformation.h"
#include "FunctionGuard.h"
#include "Logger.h"

#include <new>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
constexpr uint16_t METHOD_TIME_OFFSET_PING = 26;
constexpr uint16_t METHOD_AUDIO_SAMPLES = 1;
constexpr uint32_t kBytesPerFrame = 4;  // 16-bit stereo
// The ping counter passes this on every 102nd buffer, which then pings.
constexpr uint32_t kPingCounterLimit = 100;

// -1 stands for no stream as well as for a failed query, whatever the query left in time.
int64_t StreamTimeOf(IImageStream* stream)
{
    int64_t time = -1;
    if (stream == nullptr || Failed(stream->GetStreamTime(&time))) {
        return -1;
    }
    return time;
}
}  // namespace

RESULT MediaManagerImpl::SetSystemAudioSharing(bool enabled)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    std::lock_guard<std::mutex> lock(m_captureLock);
    // Releasing a capture stops its thread, so no buffer of it arrives later.
    m_capture.Reset();
    // Unbinds the check made in DeliverSamples, so that the thread of a new capture can deliver.
    m_audioThread.Detach();
    if (!enabled) {
        return RESULT_OK;
    }
    m_capture.Attach(new (std::nothrow) SystemAudioCapture());
    if (!m_capture) {
        return RESULT_OUT_OF_MEMORY;
    }
    const RESULT r = m_capture->Start(this);
    if (Failed(r)) {
        // No capture that failed to start is kept; the caller gets Start's result.
        m_capture.Reset();
    }
    return r;
    FUNCTION_GUARD_END
}

RESULT MediaManagerImpl::InstallSystemAudio()
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load()) {
        return RESULT_NOT_INITIALIZED;
    }
    // On Linux the capture needs no driver, so there is nothing to install:
    // this only leaves no capture running, as an installation does.
    RefHolder<SystemAudioCapture> fresh;
    fresh.Attach(new (std::nothrow) SystemAudioCapture());
    StopAudioCapture();
    return RESULT_OK;
    FUNCTION_GUARD_END
}

void MediaManagerImpl::StopAudioCapture()
{
    // Not recursive: SetSystemAudioSharing already holds this mutex and so does these two steps
    // itself instead of calling here.
    std::lock_guard<std::mutex> lock(m_captureLock);
    m_capture.Reset();
    m_audioThread.Detach();
}

RESULT MediaManagerImpl::SetSystemAudioSyncSource(const UUID& elementId)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(m_lock);
    // Taken after m_lock, which guards m_liveStreams. Code that holds m_syncLock must not go on to
    // take m_lock, or the two threads could block each other.
    std::lock_guard<std::mutex> syncLock(m_syncLock);
    auto current = m_liveStreams.find(m_syncElement);
    if (current != m_liveStreams.end()) {
        // Switched off before the new one is switched on: if the same element is chosen again,
        // both lookups find one stream, and it ends up enabled.
        current->second->SetTimestampsEnabled(false);
    }
    auto next = m_liveStreams.find(elementId);
    if (next != m_liveStreams.end()) {
        next->second->SetTimestampsEnabled(true);
        m_syncElement = elementId;
        m_syncStream = next->second.Get();
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

int64_t MediaManagerImpl::GetSystemAudioStreamTime()
{
    if (!m_initialized.load()) {
        return 0;
    }
    RefHolder<IImageStream> stream;
    {
        std::lock_guard<std::mutex> lock(m_syncLock);
        // The reference keeps the stream alive for the query, which runs after the lock is
        // released.
        stream = m_syncStream.Get();
    }
    return StreamTimeOf(stream.Get());
}

void MediaManagerImpl::DeliverSamples(uint32_t byteCount, const uint8_t* samples, uint32_t sampleRate)
{
    FUNCTION_GUARD_BEGIN
    if (!m_initialized.load() || (samples == nullptr && byteCount != 0) || !THREAD_CHECK(m_audioThread)) {
        return;
    }
    DataStreamPair streams;
    IDataStream* request = streams.GetRequest();
    if (request == nullptr || streams.GetResponse() == nullptr) {
        return;
    }
    WriteUserId(request);
    request->WriteUint32(byteCount);
    request->WriteBytes(samples, byteCount);

    // For example, 1920 bytes are 480 frames.
    const uint32_t frames = byteCount / kBytesPerFrame;
    const uint32_t duration = AudioDurationMs(frames, sampleRate);
    // Read under the sync lock only: m_lock may be held for seconds by a
    // remote call, and this thread must keep its pace.
    UUID syncElement;
    RefHolder<IImageStream> syncStream;
    {
        std::lock_guard<std::mutex> lock(m_syncLock);
        syncElement = m_syncElement;
        syncStream = m_syncStream.Get();
    }
    const int64_t streamTime = StreamTimeOf(syncStream.Get());
    if (AudioTimingFieldsFollow(streamTime, m_displayProduct, m_displayVersion)) {
        // Start time of the buffer. The subtraction is unsigned so that it wraps instead of
        // overflowing: time 5 with duration 10 gives -5 after the cast back.
        request->WriteInt64(static_cast<int64_t>(static_cast<uint64_t>(streamTime) - duration));
        syncElement.Serialize(request);
        request->WriteUint32(sampleRate);
        const int64_t now = static_cast<int64_t>(GetSystemTimeMs());
        // Local time shifted by the latest offset, an atomic, so this thread need not wait for
        // m_clockLock.
        request->WriteInt64(now + m_clockOffset.load());
        m_rateMeter.Add(frames, now);
        request->WriteUint32(static_cast<uint32_t>(m_rateMeter.Rate()));
    }
    IRpc* audio = m_connection->GetAudioStreamRpc();
    const RESULT r = audio != nullptr ? audio->Execute(m_connection->GetAudioStreamConnectionId(), IID_AUDIO_SAMPLE,
                                                       METHOD_AUDIO_SAMPLES, request, streams.GetResponse(), 0)
                                      : RESULT_NOT_CONNECTED;
    if (Failed(r)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to send audio data");
    }
    if ((m_displayCapabilities & DISPLAY_CAPABILITY_AUDIO_CLOCK) != 0) {
        // Compares the old value: after a reset, 101 buffers compare 0 to 100, and the next
        // compares 101 and pings.
        if (m_pingCounter++ > kPingCounterLimit) {
            m_pingCounter = 0;
            SendTimeOffsetPing();
        }
    }
    FUNCTION_GUARD_END
}

void MediaManagerImpl::SendTimeOffsetPing()
{
    DataStreamPair streams;
    IRpc* rpc = m_connection->GetRpc();
    if (rpc == nullptr || streams.GetRequest() == nullptr || streams.GetResponse() == nullptr) {
        return;
    }
    const auto sendTime = static_cast<int64_t>(GetSystemTimeMs());
    WriteUserId(streams.GetRequest());
    streams.GetRequest()->WriteInt64(sendTime);
    {
        std::lock_guard<std::mutex> lock(m_clockLock);
        // Recorded before the call goes out, since the answer arrives as a separate callback and
        // may come before Execute returns.
        m_clockSamples.PingSent(sendTime);
    }
    rpc->Execute(m_connection->GetConnectionId(), IID_MEDIA_MANAGER, METHOD_TIME_OFFSET_PING, streams.GetRequest(),
                 streams.GetResponse(), 0);
}

void MediaManagerImpl::SetSeekPending(const UUID& elementId, bool pending)
{
    CriticalSectionLock lock(m_lock);
    // While true, OnPlaybackEventCallback blanks position events of this element until one reports
    // the seek done.
    m_seekPending[elementId] = pending;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
