#pragma once

#include "AudioEndpoint.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "Thread.h"

#include <cstdint>

namespace tavrelo {

// Captures the mix of the default playback endpoint on a thread of its own
// and hands it on as interleaved 16-bit stereo. While it captures it keeps the
// endpoint's local output muted, unless muting would silence the capture too;
// the previous mute state is put back whenever it lets go of the endpoint.
class SystemAudioCapture : public Thread, public IRefCountImpl {
public:
    class AudioSampleCallback {
    public:
        // byteCount bytes of signed 16-bit little-endian samples, left then
        // right; the buffer is the capture's and is freed after the call.
        virtual void DeliverSamples(uint32_t byteCount, const uint8_t* samples, uint32_t sampleRate) = 0;
    };

    using EnumeratorFactory = RESULT (*)(platform::IAudioDeviceEnumerator** out);

    explicit SystemAudioCapture(EnumeratorFactory factory = &platform::AudioDeviceEnumerator::CreateInstance);
    ~SystemAudioCapture() override;

    // Always 0: the endpoint is opened later, on the capture thread.
    RESULT Start(AudioSampleCallback* sink);

    bool ThreadFunc() override;

    // Converts one packet of float frames to stereo int16, clamped to the
    // int16 range. A one-channel mix goes to both sides; a silent packet (or
    // one without data) gives zeros.
    static void ConvertPacket(const float* packet, uint32_t frames, uint32_t channels, bool silent, int16_t* out);
    static bool IsSupportedMixFormat(const platform::AudioMixFormat& format);

private:
    RESULT InitializeCapture();
    void ReleaseInterfaces();
    void RestoreMute();

    platform::AudioMixFormat m_mixFormat;
    AudioSampleCallback* m_sink = nullptr;
    EnumeratorFactory m_factory;
    RefHolder<platform::IAudioDeviceEnumerator> m_enumerator;
    RefHolder<platform::IAudioEndpoint> m_endpoint;
    RefHolder<platform::IAudioEndpointVolume> m_volume;
    RefHolder<platform::IAudioClient> m_client;
    RefHolder<platform::IAudioCaptureClient> m_capture;
    bool m_initialized = false;
    bool m_savedMute = false;
    bool m_muted = false;
};

}  // namespace tavrelo
