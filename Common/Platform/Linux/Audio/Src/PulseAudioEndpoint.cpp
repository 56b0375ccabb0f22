/*
 * Records what the default PulseAudio sink plays by reading that sink's monitor source.
 * CreateInstance connects to the server, the enumerator looks up the default sink, and the
 * endpoint hands out a mute control and a recording client, whose capture client then delivers the
 * packets. They all share one PulseConnection and hold it through a RefHolder. Requests are
 * asynchronous: a caller takes the lock, starts an operation and sleeps, and a callback on the
 * event thread stores the result and wakes it. A recording client must be initialized before it is
 * started or asked for a capture client.
 */
#include "AudioEndpoint.h"

#include "IRefCountImpl.h"
#include "Logger.h"
#include "RefHolder.h"

#include <pulse/pulseaudio.h>

#include <string>

namespace tavrelo {
namespace platform {
namespace {

// One connection to the sound server with its own event thread. Every call
// into the context or its streams runs under the loop's lock.
class PulseConnection : public IRefCountImpl {
public:
    // Also cleans up after a Connect that failed halfway, hence the null checks. The loop is
    // stopped first so that no callback runs during the teardown, and freed last because the
    // context uses its API. Stopping joins the event thread, so the lock must not be held here.
    ~PulseConnection() override
    {
        if (m_loop != nullptr) {
            pa_threaded_mainloop_stop(m_loop);
        }
        if (m_context != nullptr) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop != nullptr) {
            pa_threaded_mainloop_free(m_loop);
        }
    }

    // Blocks until the server accepts or refuses the connection. Meant to be called once, before
    // the connection is shared.
    RESULT Connect()
    {
        m_loop = pa_threaded_mainloop_new();
        if (m_loop == nullptr) {
            return RESULT_OUT_OF_MEMORY;
        }
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Vantorra system audio");
        if (m_context == nullptr) {
            return RESULT_OUT_OF_MEMORY;
        }
        // Installed before connecting, so that the wait below is woken by every state change.
        pa_context_set_state_callback(m_context, &PulseConnection::OnContextState, this);
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            return RESULT_FAIL;
        }
        // Held from the connect call into the wait, which releases it only while sleeping. A state
        // change therefore cannot slip in between the check and the wait.
        Guard guard(*this);
        // No autospawn: a capture must never start a sound server of its own.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return RESULT_SYSTEM_AUDIO_UNAVAILABLE;
        }
        // A wake-up only says that something changed, so the state is read again each time.
        // Connecting passes through several good states before READY; a failed or terminated
        // context ends the loop.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) {
                return RESULT_OK;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                return RESULT_SYSTEM_AUDIO_UNAVAILABLE;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    // Scoped hold on the loop's lock. It must not be created inside a callback: those run on the
    // event thread, where PulseAudio forbids taking the lock.
    class Guard {
    public:
        explicit Guard(PulseConnection& c) : m_loop(c.m_loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Guard() { pa_threaded_mainloop_unlock(m_loop); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // Under the lock: waits for an operation to finish; false when it could
    // not be started.
    bool Finish(pa_operation* op)
    {
        // PulseAudio returns a null operation when a request cannot be issued, for example on a
        // context that is not ready.
        if (op == nullptr) {
            return false;
        }
        // The wait gives up the lock while it sleeps, letting the event thread run the callback
        // that stores the result.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            // If the connection dies, the reply may never come. Cancelling also guarantees that
            // the callback will not run later, which matters because its user data is a local
            // variable of the caller.
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
                pa_operation_cancel(op);
                break;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
        pa_operation_unref(op);
        // True also covers a cancelled operation. Callers must therefore check their own state as
        // well, which keeps its failure default when no callback ran.
        return true;
    }

    // Wakes the threads waiting on the loop. The zero means that the event thread does not wait
    // for them to acknowledge.
    void Signal() { pa_threaded_mainloop_signal(m_loop, 0); }

    pa_context* Context() const { return m_context; }
    pa_threaded_mainloop* Loop() const { return m_loop; }

private:
    static void OnContextState(pa_context*, void* self) { static_cast<PulseConnection*>(self)->Signal(); }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

// Filled by OnSinkInfo on the event thread while the requester waits. The defaults describe a sink
// that was not found.
struct SinkState {
    PulseConnection* connection = nullptr;
    bool found = false;
    std::string monitor;
    pa_sample_spec spec{};
    pa_channel_map map{};
    bool muted = false;
};

// Runs once for the matching sink with eol 0, then once more with a non-zero eol to end the list.
// An unknown sink brings only the terminating call, so found stays false.
void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* state = static_cast<SinkState*>(userdata);
    if (eol == 0 && info != nullptr) {
        state->found = true;
        // The strings in info are valid only during the callback, so the name is copied. A missing
        // monitor becomes an empty name, which GetDefaultRenderEndpoint rejects.
        state->monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
        state->spec = info->sample_spec;
        state->map = info->channel_map;
        state->muted = info->mute != 0;
    }
    state->connection->Signal();
}

// Under the lock.
bool QuerySink(PulseConnection& connection, const std::string& sink, SinkState& state)
{
    // Must be set before the request goes out, since the callback signals through it.
    state.connection = &connection;
    return connection.Finish(
               pa_context_get_sink_info_by_name(connection.Context(), sink.c_str(), &OnSinkInfo, &state)) &&
           state.found;
}

// Outcome of a request that answers only yes or no. It starts as false, so a cancelled request
// counts as a failure.
struct SuccessState {
    PulseConnection* connection = nullptr;
    bool success = false;
};

void OnSuccess(pa_context*, int success, void* userdata)
{
    auto* state = static_cast<SuccessState*>(userdata);
    state->success = success != 0;
    state->connection->Signal();
}

// Stream operations need this callback signature. OnSuccess ignores its first argument, so passing
// null is fine.
void OnStreamSuccess(pa_stream*, int success, void* userdata)
{
    OnSuccess(nullptr, success, userdata);
}

// Controls the mute switch of one sink, addressed by name on every call.
class PulseEndpointVolume : public IAudioEndpointVolume, public IRefCountImpl {
public:
    PulseEndpointVolume(PulseConnection* connection, const std::string& sink) : m_sink(sink)
    {
        m_connection = connection;
    }

    // Asks the server each time, so changes made by other programs are seen. On failure the output
    // is left unchanged.
    RESULT GetMute(bool* muted) override
    {
        if (muted == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        PulseConnection::Guard guard(*m_connection);
        SinkState state;
        if (!QuerySink(*m_connection, m_sink, state)) {
            return RESULT_FAIL;
        }
        *muted = state.muted;
        return RESULT_OK;
    }

    RESULT SetMute(bool muted) override
    {
        PulseConnection::Guard guard(*m_connection);
        SuccessState state;
        state.connection = m_connection.Get();
        // Two things can go wrong: the request is never issued or completed, or the server answers
        // that it refused.
        if (!m_connection->Finish(pa_context_set_sink_mute_by_name(m_connection->Context(), m_sink.c_str(),
                                                                   muted ? 1 : 0, &OnSuccess, &state)) ||
            !state.success) {
            return RESULT_FAIL;
        }
        return RESULT_OK;
    }

    // A sink's monitor carries the mix after the sink's own volume and mute.
    bool MuteSilencesLoopback() override { return true; }

private:
    RefHolder<PulseConnection> m_connection;
    std::string m_sink;
};

class PulseCaptureClient;

// Owns the recording stream on the monitor source and the fragment currently being read from it.
// Peek and Drop expect the caller to hold the lock; the interface methods that touch the server
// take it themselves.
class PulseAudioClient : public IAudioClient, public IRefCountImpl {
public:
    PulseAudioClient(PulseConnection* connection, const std::string& monitor, const pa_sample_spec& spec,
                     const pa_channel_map& map)
        : m_monitor(monitor), m_spec(spec), m_map(map)
    {
        m_connection = connection;
    }

    ~PulseAudioClient() override
    {
        // The guard ends with this body, before the members are destroyed. The lock is thus free
        // by the time m_connection lets go, as stopping the loop requires.
        PulseConnection::Guard guard(*m_connection);
        if (m_stream != nullptr) {
            // Cleared first so that disconnecting does not call back into the connection.
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
    }

    RESULT GetMixFormat(AudioMixFormat* format) override
    {
        if (format == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        // The server converts to float for us, so the mix is always offered
        // as extensible 32-bit float at the sink's rate and channel count.
        format->formatTag = AUDIO_FORMAT_EXTENSIBLE;
        format->channels = m_spec.channels;
        format->samplesPerSecond = m_spec.rate;
        format->bitsPerSample = 32;
        // Four bytes per sample and channel: stereo gives 8 bytes per frame, and at 48000 Hz the
        // line below yields 384000 bytes per second.
        format->blockAlign = static_cast<uint16_t>(4u * m_spec.channels);
        format->averageBytesPerSecond = m_spec.rate * format->blockAlign;
        format->extraSize = 22;
        format->subFormat = AudioSubFormat::IeeeFloat;
        return RESULT_OK;
    }

    // Creates the stream, connects it paused and blocks until the server has it ready. Only
    // loopback recording of 32-bit float is supported.
    RESULT Initialize(uint32_t streamFlags, int64_t bufferDuration, const AudioMixFormat& format) override
    {
        if ((streamFlags & AUDIO_STREAM_LOOPBACK) == 0) {
            return RESULT_NOT_IMPLEMENTED;
        }
        const bool isFloat =
            format.formatTag == AUDIO_FORMAT_IEEE_FLOAT ||
            (format.formatTag == AUDIO_FORMAT_EXTENSIBLE && format.subFormat == AudioSubFormat::IeeeFloat);
        // These limits also protect the casts below: a channel count within PA_CHANNELS_MAX fits
        // in 8 bits, and a positive duration can be made unsigned.
        if (!isFloat || format.bitsPerSample != 32 || format.channels == 0 || format.channels > PA_CHANNELS_MAX ||
            format.samplesPerSecond == 0 || format.samplesPerSecond > PA_RATE_MAX || bufferDuration <= 0) {
            return RESULT_INVALID_ARG;
        }
        PulseConnection::Guard guard(*m_connection);
        if (m_stream != nullptr) {
            return RESULT_ALREADY_INITIALIZED;
        }
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.channels = static_cast<uint8_t>(format.channels);
        spec.rate = format.samplesPerSecond;
        pa_channel_map map = m_map;
        // The map must have as many channels as the sample format. If the caller asks for a count
        // other than the sink's, a default layout of that size replaces the sink's own.
        if (map.channels != spec.channels) {
            pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        }
        m_stream = pa_stream_new(m_connection->Context(), "System audio loopback", &spec, &map);
        if (m_stream == nullptr) {
            return RESULT_FAIL;
        }
        m_frameBytes = 4u * spec.channels;
        // The user data is the connection, not this client, because the callback only needs to
        // wake the loop below.
        pa_stream_set_state_callback(m_stream, &PulseAudioClient::OnStreamState, m_connection.Get());

        // The server keeps up to the buffer duration; fragments of 10 ms
        // keep the packets small.
        const uint64_t bytesPerSecond = static_cast<uint64_t>(spec.rate) * m_frameBytes;
        // The duration is in 100-ns units, ten million to the second. For 48000 Hz stereo and a
        // duration of 2000000 (200 ms) this is 384000 * 2000000 / 10000000 = 76800 bytes.
        uint64_t maxLength = bytesPerSecond * static_cast<uint64_t>(bufferDuration) / 10000000u;
        // A very short duration can round down to less than one frame, so at least one is
        // requested.
        if (maxLength < m_frameBytes) {
            maxLength = m_frameBytes;
        }
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(maxLength);
        // At 48000 Hz stereo, 10000 microseconds come to 3840 bytes, or 480 frames.
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));
        // These three matter only for playback; the all-ones value leaves them to the server.
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        // Starting corked means that nothing is recorded until Start uncorks the stream.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        if (pa_stream_connect_record(m_stream, m_monitor.c_str(), &attr, flags) < 0) {
            return RESULT_FAIL;
        }
        // Same pattern as in Connect: check the state, then sleep until the stream's callback
        // signals.
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY) {
                return RESULT_OK;
            }
            if (!PA_STREAM_IS_GOOD(state)) {
                return RESULT_FAIL;
            }
            pa_threaded_mainloop_wait(m_connection->Loop());
        }
    }

    RESULT GetCaptureClient(IAudioCaptureClient** out) override;

    RESULT Start() override { return Cork(false); }
    RESULT Stop() override { return Cork(true); }

    // The capture client's calls, under the lock.
    RESULT Peek(const uint8_t** data, uint32_t* frames, bool* hole)
    {
        // Also the way out once the connection is lost, since the stream then leaves the READY
        // state.
        if (m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            return RESULT_FAIL;
        }
        // A fragment stays current until Drop, so GetNextPacketSize followed by GetBuffer
        // describes the same one.
        if (!m_peeked) {
            const void* block = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(m_stream, &block, &bytes) < 0) {
                return RESULT_FAIL;
            }
            // Nothing is waiting. This is success with zero frames, and m_peeked stays false
            // because an empty peek must not be dropped.
            if (bytes == 0) {
                *data = nullptr;
                *frames = 0;
                *hole = false;
                return RESULT_OK;
            }
            m_peeked = true;
            // Null together with a non-zero size is a hole, a gap in the recording. It is passed
            // on with its length so that the caller can keep time by filling in silence.
            m_peekData = static_cast<const uint8_t*>(block);
            m_peekBytes = bytes;
        }
        *data = m_peekData;
        *frames = static_cast<uint32_t>(m_peekBytes / m_frameBytes);
        *hole = m_peekData == nullptr;
        return RESULT_OK;
    }

    // Gives the current fragment back to PulseAudio, after which its data pointer is invalid.
    // Without a fragment it does nothing and succeeds, because PulseAudio treats a drop without a
    // peek as an error.
    RESULT Drop()
    {
        if (m_stream == nullptr) {
            return RESULT_FAIL;
        }
        if (m_peeked) {
            // The record is cleared before the drop, so even a failed drop leaves no stale pointer
            // behind.
            m_peeked = false;
            m_peekData = nullptr;
            m_peekBytes = 0;
            if (pa_stream_drop(m_stream) < 0) {
                return RESULT_FAIL;
            }
        }
        return RESULT_OK;
    }

    // Lets the capture client take the lock before it calls Peek or Drop.
    PulseConnection& Connection() { return *m_connection; }

private:
    static void OnStreamState(pa_stream*, void* connection) { static_cast<PulseConnection*>(connection)->Signal(); }

    // Pauses the stream with true and resumes it with false, then waits for the server to confirm.
    RESULT Cork(bool cork)
    {
        PulseConnection::Guard guard(*m_connection);
        if (m_stream == nullptr) {
            return RESULT_NOT_INITIALIZED;
        }
        SuccessState state;
        state.connection = m_connection.Get();
        if (!m_connection->Finish(pa_stream_cork(m_stream, cork ? 1 : 0, &OnStreamSuccess, &state)) || !state.success) {
            return RESULT_FAIL;
        }
        return RESULT_OK;
    }

    RefHolder<PulseConnection> m_connection;
    std::string m_monitor;
    pa_sample_spec m_spec;
    pa_channel_map m_map;
    pa_stream* m_stream = nullptr;
    // Divisor that turns bytes into frames in Peek. Initialize sets it to four times the channel
    // count, so 3840 stereo bytes make 480 frames.
    uint32_t m_frameBytes = 8;
    bool m_peeked = false;
    const uint8_t* m_peekData = nullptr;
    size_t m_peekBytes = 0;
};

// Packet view of the client's stream. It keeps no packet state of its own and holds the client, so
// the stream outlives it.
class PulseCaptureClient : public IAudioCaptureClient, public IRefCountImpl {
public:
    explicit PulseCaptureClient(PulseAudioClient* client) { m_client = client; }

    RESULT GetNextPacketSize(uint32_t* frames) override
    {
        if (frames == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        *frames = 0;
        PulseConnection::Guard guard(m_client->Connection());
        const uint8_t* data = nullptr;
        bool hole = false;
        // The fragment stays peeked in the client, ready for GetBuffer.
        return m_client->Peek(&data, frames, &hole);
    }

    // The data points into PulseAudio's own memory and may be read after the lock is released,
    // until ReleaseBuffer. With nothing waiting, the call succeeds with a null pointer, zero
    // frames and no silent flag.
    RESULT GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) override
    {
        if (data == nullptr || frames == nullptr || flags == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        PulseConnection::Guard guard(m_client->Connection());
        bool hole = false;
        const RESULT r = m_client->Peek(data, frames, &hole);
        *flags = hole ? AUDIO_BUFFER_SILENT : 0u;
        return r;
    }

    // The frame count is ignored: the whole fragment is given back, so the caller must have
    // consumed all of it.
    RESULT ReleaseBuffer(uint32_t) override
    {
        PulseConnection::Guard guard(m_client->Connection());
        return m_client->Drop();
    }

private:
    RefHolder<PulseAudioClient> m_client;
};

// Defined here because it needs the complete PulseCaptureClient. Each call creates a new one, but
// they all read through the same client and share its current fragment.
RESULT PulseAudioClient::GetCaptureClient(IAudioCaptureClient** out)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    if (m_stream == nullptr) {
        return RESULT_NOT_INITIALIZED;
    }
    *out = new PulseCaptureClient(this);
    return RESULT_OK;
}

// One sink as it was when it was looked up. Clients are built from that snapshot, while the volume
// object asks the server anew.
class PulseEndpoint : public IAudioEndpoint, public IRefCountImpl {
public:
    PulseEndpoint(PulseConnection* connection, const std::string& sink, const SinkState& state)
        : m_sink(sink), m_state(state)
    {
        m_connection = connection;
    }

    RESULT ActivateVolume(IAudioEndpointVolume** out) override
    {
        if (out == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        *out = new PulseEndpointVolume(m_connection.Get(), m_sink);
        return RESULT_OK;
    }

    RESULT ActivateClient(IAudioClient** out) override
    {
        if (out == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        *out = new PulseAudioClient(m_connection.Get(), m_state.monitor, m_state.spec, m_state.map);
        return RESULT_OK;
    }

private:
    RefHolder<PulseConnection> m_connection;
    std::string m_sink;
    SinkState m_state;
};

struct ServerState {
    PulseConnection* connection = nullptr;
    std::string defaultSink;
};

// A server may have no default sink; the name then stays empty and the lookup reports system audio
// as unavailable.
void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* state = static_cast<ServerState*>(userdata);
    if (info != nullptr && info->default_sink_name != nullptr) {
        state->defaultSink = info->default_sink_name;
    }
    state->connection->Signal();
}

class PulseDeviceEnumerator : public IAudioDeviceEnumerator, public IRefCountImpl {
public:
    explicit PulseDeviceEnumerator(PulseConnection* connection) { m_connection = connection; }

    // Makes two requests in turn, first for the default sink's name and then for its details. The
    // default is looked up on each call, so a later change shows only in a new endpoint.
    RESULT GetDefaultRenderEndpoint(IAudioEndpoint** out) override
    {
        if (out == nullptr) {
            return RESULT_INVALID_POINTER;
        }
        *out = nullptr;
        PulseConnection::Guard guard(*m_connection);
        ServerState server;
        server.connection = m_connection.Get();
        if (!m_connection->Finish(pa_context_get_server_info(m_connection->Context(), &OnServerInfo, &server)) ||
            server.defaultSink.empty()) {
            return RESULT_SYSTEM_AUDIO_UNAVAILABLE;
        }
        SinkState sink;
        // Without a monitor source there is nothing to record from, so such a sink counts as
        // unavailable too.
        if (!QuerySink(*m_connection, server.defaultSink, sink) || sink.monitor.empty()) {
            return RESULT_SYSTEM_AUDIO_UNAVAILABLE;
        }
        *out = new PulseEndpoint(m_connection.Get(), server.defaultSink, sink);
        return RESULT_OK;
    }

private:
    RefHolder<PulseConnection> m_connection;
};

}  // namespace

// Returns only after the connection is ready or has failed, so the call can block. On failure the
// output is null and the reason is logged.
RESULT AudioDeviceEnumerator::CreateInstance(IAudioDeviceEnumerator** out)
{
    if (out == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    *out = nullptr;
    RefHolder<PulseConnection> connection;
    connection.Attach(new PulseConnection());
    const RESULT r = connection->Connect();
    if (Failed(r)) {
        return LOG_RETURN(r, "Unable to connect to the sound server.");
    }
    *out = new PulseDeviceEnumerator(connection.Get());
    return RESULT_OK;
}

}  // namespace platform
}  // namespace tavrelo
