#pragma once

// The audio endpoint layer the system-audio capture is written against: the
// default playback endpoint, its mute switch and a loopback stream of what it
// plays, handed over in packets of interleaved 32-bit float frames.

#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>

namespace tavrelo {
namespace platform {

constexpr uint16_t AUDIO_FORMAT_PCM = 0x0001;
constexpr uint16_t AUDIO_FORMAT_IEEE_FLOAT = 0x0003;
constexpr uint16_t AUDIO_FORMAT_EXTENSIBLE = 0xFFFE;

enum class AudioSubFormat : uint32_t { None = 0, Pcm = 1, IeeeFloat = 3 };

// The endpoint's shared-mode mix format. The first seven fields are the
// classic 18-byte format header; the sub-format is meaningful only with the
// extensible tag.
struct AudioMixFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    AudioSubFormat subFormat = AudioSubFormat::None;
};

// Stream flag of IAudioClient::Initialize: record what the endpoint plays.
constexpr uint32_t AUDIO_STREAM_LOOPBACK = 0x00020000u;
// Packet flag of IAudioCaptureClient::GetBuffer: treat the packet as silence.
constexpr uint32_t AUDIO_BUFFER_SILENT = 0x2u;

class IAudioCaptureClient : public virtual IRefCount {
public:
    // Frames in the next packet, 0 when none is waiting.
    virtual RESULT GetNextPacketSize(uint32_t* frames) = 0;
    // The next packet; valid until ReleaseBuffer. A silent packet may have
    // no data pointer.
    virtual RESULT GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) = 0;
    virtual RESULT ReleaseBuffer(uint32_t frames) = 0;
};

class IAudioClient : public virtual IRefCount {
public:
    virtual RESULT GetMixFormat(AudioMixFormat* format) = 0;
    // Shared mode only. bufferDuration is in 100-ns units.
    virtual RESULT Initialize(uint32_t streamFlags, int64_t bufferDuration, const AudioMixFormat& format) = 0;
    virtual RESULT GetCaptureClient(IAudioCaptureClient** out) = 0;
    virtual RESULT Start() = 0;
    virtual RESULT Stop() = 0;
};

class IAudioEndpointVolume : public virtual IRefCount {
public:
    virtual RESULT GetMute(bool* muted) = 0;
    virtual RESULT SetMute(bool muted) = 0;
    // True when muting the endpoint also silences its loopback stream, so a
    // capture that muted it would record nothing but silence.
    virtual bool MuteSilencesLoopback() = 0;
};

class IAudioEndpoint : public virtual IRefCount {
public:
    virtual RESULT ActivateVolume(IAudioEndpointVolume** out) = 0;
    virtual RESULT ActivateClient(IAudioClient** out) = 0;
};

class IAudioDeviceEnumerator : public virtual IRefCount {
public:
    // RESULT_SYSTEM_AUDIO_UNAVAILABLE when there is no playback endpoint.
    virtual RESULT GetDefaultRenderEndpoint(IAudioEndpoint** out) = 0;
};

namespace AudioDeviceEnumerator {
// Connects to the sound server named by the environment (PULSE_SERVER) or the
// user's own; never starts one.
RESULT CreateInstance(IAudioDeviceEnumerator** out);
}  // namespace AudioDeviceEnumerator

}  // namespace platform
}  // namespace tavrelo
