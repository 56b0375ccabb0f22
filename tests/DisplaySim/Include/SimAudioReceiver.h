#pragma once

// The display's audio-sample receiver on the audio connection: takes every
// one-way audio message apart, keeps its timing fields and arrival time, and
// keeps the samples so that real tools can check them.

#include "IRefCountImpl.h"
#include "IRpc.h"
#include "ResultCodes.h"
#include "UUID.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace sim {

struct SimAudioPacket {
    UUID userId;
    uint32_t byteCount = 0;
    // The fields after the samples, when the message carries them.
    bool timing = false;
    int64_t streamTime = 0;
    UUID syncElement;
    uint32_t sampleRate = 0;
    int64_t sendTime = 0;  // in the display's clock
    uint32_t frameRate = 0;
    uint64_t arrivalMs = 0;  // the machine's clock
    std::chrono::steady_clock::time_point arrival;
};

class SimAudioReceiver : public IRpc::IStub, public IRefCountImpl {
public:
    RESULT ExecuteStub(IRpc* rpc, UUID connectionId, const UUID* objectId, uint16_t methodId, IDataStream* request,
                       IDataStream* response) override;
    RESULT GetObjectId(UUID* out) override;

    std::vector<SimAudioPacket> Packets();
    size_t PacketCount();
    // Messages that did not parse.
    size_t Malformed();
    bool WaitFor(const std::function<bool(const std::vector<SimAudioPacket>&)>& pred, uint32_t timeoutMs);
    // Called with every packet taken, outside the receiver's lock.
    void SetObserver(std::function<void(const SimAudioPacket&)> observer);
    // Without keeping, only the packets' fields are recorded (for long runs).
    void SetKeepSamples(bool keep);
    // Every sample byte received, in arrival order.
    std::string Samples();
    // The samples as a 16-bit stereo WAV file at the given rate.
    bool WriteWav(const std::string& path, uint32_t sampleRate);
    void Clear();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<SimAudioPacket> m_packets;
    std::string m_samples;
    size_t m_malformed = 0;
    bool m_keepSamples = true;
    std::function<void(const SimAudioPacket&)> m_observer;
};

}  // namespace sim
}  // namespace tavrelo
