/*
 * Receives audio sample calls, turns each one into a packet record and keeps the records for test
 * code to inspect. ExecuteStub parses outside the lock, then stores the packet or counts it as
 * malformed and wakes WaitFor. The accessors return copies taken under the same mutex, so callers
 * can read while packets still arrive. Raw samples pile up only while keeping is switched on, and
 * WriteWav writes what was gathered.
 */
#include "SimAudioReceiver.h"

#include "DateTime.h"
#include "SimMediaManager.h"
#include "SimSettingsStore.h"

#include <fstream>

namespace tavrelo {
namespace sim {

namespace {
constexpr uint16_t kAudioSamples = 1;
constexpr uint32_t kTimingBytes = 40;
}  // namespace

// Answers RESULT_INVALID_ARG for a bad request, which is counted but neither stored nor shown to
// the observer.
RESULT SimAudioReceiver::ExecuteStub(IRpc*, UUID, const UUID*, uint16_t methodId, IDataStream* request, IDataStream*)
{
    if (methodId != kAudioSamples) {
        return RESULT_NOT_IMPLEMENTED;
    }
    SimAudioPacket packet;
    // Both clocks are read before parsing, so decoding time does not count towards the arrival.
    packet.arrival = std::chrono::steady_clock::now();
    packet.arrivalMs = GetSystemTimeMs();
    std::string rest;
    uint32_t length = 0;
    bool ok = Succeeded(ReadUuid(request, packet.userId)) && Succeeded(request->ReadUint32(packet.byteCount)) &&
              Succeeded(request->ReadRemaining(rest, length)) && rest.size() >= packet.byteCount;
    std::string samples;
    if (ok) {
        samples = rest.substr(0, packet.byteCount);
        const std::string tail = rest.substr(packet.byteCount);
        // The tail must be exactly 40 bytes or absent. With byteCount 1920, a rest of 1920 is
        // plain audio, 1960 carries timing, and 1930 leaves 10 bytes and is malformed.
        if (tail.size() == kTimingBytes) {
            SimPayload fields;
            fields->WriteBytes(tail.data(), kTimingBytes);
            packet.timing = true;
            ok = Succeeded(fields->ReadInt64(packet.streamTime)) &&
                 Succeeded(ReadUuid(fields.Get(), packet.syncElement)) &&
                 Succeeded(fields->ReadUint32(packet.sampleRate)) && Succeeded(fields->ReadInt64(packet.sendTime)) &&
                 Succeeded(fields->ReadUint32(packet.frameRate));
        } else {
            ok = tail.empty();
        }
    }
    std::function<void(const SimAudioPacket&)> observer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!ok) {
            ++m_malformed;
            m_changed.notify_all();
            return RESULT_INVALID_ARG;
        }
        if (m_keepSamples) {
            m_samples += samples;
        }
        m_packets.push_back(packet);
        m_changed.notify_all();
        // Copied under the lock but called after it is released, so an observer may call Packets()
        // or even SetObserver() without deadlocking.
        observer = m_observer;
    }
    if (observer) {
        observer(packet);
    }
    return RESULT_OK;
}

void SimAudioReceiver::SetObserver(std::function<void(const SimAudioPacket&)> observer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_observer = std::move(observer);
}

RESULT SimAudioReceiver::GetObjectId(UUID* out)
{
    if (out != nullptr) {
        *out = SIM_IID_AUDIO_SAMPLE;
    }
    return RESULT_OK;
}

std::vector<SimAudioPacket> SimAudioReceiver::Packets()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_packets;
}

size_t SimAudioReceiver::PacketCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_packets.size();
}

size_t SimAudioReceiver::Malformed()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_malformed;
}

// The predicate runs with the lock held, so it must use the vector it is given; calling Packets()
// from it would deadlock. Returns at once if it already holds, and false if it still fails at the
// timeout.
bool SimAudioReceiver::WaitFor(const std::function<bool(const std::vector<SimAudioPacket>&)>& pred, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_packets); });
}

void SimAudioReceiver::SetKeepSamples(bool keep)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_keepSamples = keep;
}

std::string SimAudioReceiver::Samples()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_samples;
}

bool SimAudioReceiver::WriteWav(const std::string& path, uint32_t sampleRate)
{
    const std::string data = Samples();
    std::string file = "RIFF";
    // The RIFF size leaves out its own 8-byte chunk header, so the 44 header bytes count as 36.
    SimPutLe(file, static_cast<uint32_t>(36 + data.size()), 4);
    file += "WAVEfmt ";
    SimPutLe(file, 16, 4);
    SimPutLe(file, 1, 2);  // PCM
    SimPutLe(file, 2, 2);  // stereo
    SimPutLe(file, sampleRate, 4);
    // Bytes per second: two channels of two bytes each, so 48000 gives 192000.
    SimPutLe(file, sampleRate * 4, 4);
    SimPutLe(file, 4, 2);
    SimPutLe(file, 16, 2);
    file += "data";
    SimPutLe(file, static_cast<uint32_t>(data.size()), 4);
    file += data;
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return out.good();
}

// The observer and the keep-samples switch survive a clear.
void SimAudioReceiver::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_packets.clear();
    m_samples.clear();
    m_malformed = 0;
}

}  // namespace sim
}  // namespace tavrelo
