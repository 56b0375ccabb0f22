/*
 * Records what the default playback endpoint is playing through a loopback client and passes it to
 * a sink as 16-bit stereo. Start only stores the sink and launches the thread; the first
 * ThreadFunc pass opens the endpoint, and later passes each fetch, convert and deliver at most one
 * packet. If a packet cannot be fetched, everything is released and the next pass opens the
 * endpoint that is then the default. The interfaces and mute flags have no lock, so the thread
 * must be stopped before others touch them.
 */
#include "SystemAudioCapture.h"

#include "Logger.h"
#include "ThreadPriority.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace tavrelo {

namespace {
// 200 ms in 100-ns units.
constexpr int64_t kLoopbackBufferDuration = 2000000;

// Scales by 32767 and truncates toward zero: 0.5 gives 16383.5, hence 16383, and -1.0 gives
// -32767. NaN is caught first because it would pass both range checks and reach an integer cast
// that is undefined for it.
int16_t ToInt16(float v)
{
    const float scaled = v * 32767.0f;
    if (!(scaled == scaled)) {  // NaN
        return 0;
    }
    if (scaled >= 32767.0f) {
        return 32767;
    }
    if (scaled <= -32768.0f) {
        return -32768;
    }
    return static_cast<int16_t>(static_cast<int32_t>(scaled));
}
}  // namespace

SystemAudioCapture::SystemAudioCapture(EnumeratorFactory factory) : Thread(false), m_factory(factory) {}

SystemAudioCapture::~SystemAudioCapture()
{
    Stop();
    if (m_client) {
        m_client->Stop();
    }
    RestoreMute();
    ReleaseInterfaces();
}

RESULT SystemAudioCapture::Start(AudioSampleCallback* sink)
{
    // Both fields are set before the thread starts, since ThreadFunc reads them without a lock.
    m_sink = sink;
    m_initialized = false;
    ThreadStart(-1);
    SetPriority(THREAD_PRIORITY_TIME_CRITICAL);
    return RESULT_OK;
}

bool SystemAudioCapture::IsSupportedMixFormat(const platform::AudioMixFormat& format)
{
    // A rate or channel count of 0 would leave nothing sensible to deliver.
    return format.formatTag == platform::AUDIO_FORMAT_EXTENSIBLE &&
           format.subFormat == platform::AudioSubFormat::IeeeFloat && format.bitsPerSample == 32 &&
           format.channels >= 1 && format.samplesPerSecond > 0;
}

void SystemAudioCapture::ConvertPacket(const float* packet, uint32_t frames, uint32_t channels, bool silent,
                                       int16_t* out)
{
    for (uint32_t i = 0; i < frames; ++i) {
        if (silent || packet == nullptr || channels == 0) {
            out[2 * i] = 0;
            out[2 * i + 1] = 0;
            continue;
        }
        // Samples are interleaved, so with 6 channels frame 2 starts at float 12; floats 12 and 13
        // are used and the other four dropped.
        const float* frame = packet + static_cast<size_t>(i) * channels;
        out[2 * i] = ToInt16(frame[0]);
        out[2 * i + 1] = ToInt16(channels > 1 ? frame[1] : frame[0]);
    }
}

// Acts only if this object did the muting, so repeated calls are harmless. Call it before
// ReleaseInterfaces, which drops the volume interface it needs.
void SystemAudioCapture::RestoreMute()
{
    if (m_muted && m_volume) {
        m_volume->SetMute(m_savedMute);
    }
    m_muted = false;
}

void SystemAudioCapture::ReleaseInterfaces()
{
    m_enumerator.Reset();
    m_endpoint.Reset();
    m_volume.Reset();
    m_client.Reset();
    m_capture.Reset();
}

RESULT SystemAudioCapture::InitializeCapture()
{
    // Set before the attempt, so a failed set-up is not tried again until Start clears the flag.
    m_initialized = true;
    RESULT r = RESULT_OK;
    platform::IAudioDeviceEnumerator* enumerator = nullptr;
    platform::IAudioEndpoint* endpoint = nullptr;
    platform::IAudioEndpointVolume* volume = nullptr;
    platform::IAudioClient* client = nullptr;
    platform::IAudioCaptureClient* capture = nullptr;
    platform::AudioMixFormat format;

    if (Failed(r = m_factory(&enumerator))) {
        goto failed;
    }
    m_enumerator.Attach(enumerator);
    if (Failed(r = m_enumerator->GetDefaultRenderEndpoint(&endpoint))) {
        goto failed;
    }
    m_endpoint.Attach(endpoint);
    if (Failed(r = m_endpoint->ActivateVolume(&volume))) {
        goto failed;
    }
    m_volume.Attach(volume);
    if (Failed(r = m_endpoint->ActivateClient(&client))) {
        goto failed;
    }
    m_client.Attach(client);
    if (Failed(r = m_client->GetMixFormat(&format))) {
        goto failed;
    }
    if (Failed(r = m_client->Initialize(platform::AUDIO_STREAM_LOOPBACK, kLoopbackBufferDuration, format))) {
        goto failed;
    }
    if (Failed(r = m_client->GetCaptureClient(&capture))) {
        goto failed;
    }
    m_capture.Attach(capture);
    m_mixFormat = format;
    if (!IsSupportedMixFormat(m_mixFormat)) {
        // The interfaces stay held until destruction; nothing was muted.
        return RESULT_FAIL;
    }
    // Muting an endpoint whose loopback carries the muted signal would
    // capture silence; such an endpoint is left as the user set it.
    if (!m_volume->MuteSilencesLoopback()) {
        // The old state is read before it is overwritten, and m_muted is set only once muting
        // worked, so the failure path never restores a state that was not changed.
        m_volume->GetMute(&m_savedMute);
        if (Failed(r = m_volume->SetMute(true))) {
            goto failed;
        }
        m_muted = true;
    }
    // The endpoint may already be muted here; a failed start goes through the label below, which
    // undoes that.
    if (Failed(r = m_client->Start())) {
        goto failed;
    }
    return RESULT_OK;

failed:
    RestoreMute();
    ReleaseInterfaces();
    return RESULT_FAIL;
}

bool SystemAudioCapture::ThreadFunc()
{
    if (!m_initialized) {
        if (Failed(InitializeCapture())) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to initialize audio capture");
            return false;
        }
    }
    uint32_t frames = 0;
    if (m_capture) {
        m_capture->GetNextPacketSize(&frames);
    }
    if (frames != 0) {
        const uint8_t* data = nullptr;
        uint32_t flags = 0;
        frames = 0;
        if (Failed(m_capture->GetBuffer(&data, &frames, &flags))) {
            // The endpoint went away: let go of it and start over with the
            // then default one in the next pass.
            m_client->Stop();
            RestoreMute();
            ReleaseInterfaces();
            m_initialized = false;
        } else {
            const bool silent = (flags & platform::AUDIO_BUFFER_SILENT) != 0;
            // Two samples of two bytes make 4 bytes per frame: 480 frames become 960 samples and
            // 1920 bytes, whatever the mix's channel count.
            std::vector<int16_t> samples(static_cast<size_t>(frames) * 2u);
            ConvertPacket(reinterpret_cast<const float*>(data), frames, m_mixFormat.channels, silent, samples.data());
            if (m_sink != nullptr) {
                m_sink->DeliverSamples(frames * 4u, reinterpret_cast<const uint8_t*>(samples.data()),
                                       m_mixFormat.samplesPerSecond);
            }
            // Handed back only after the conversion has read the packet through data.
            m_capture->ReleaseBuffer(frames);
        }
    }
    // Paces the polling, also when no packet was ready. A 480-frame packet at 48000 Hz lasts 10
    // ms, so some passes find nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

}  // namespace tavrelo
