/*
 * Simulates the playback of videos and tells clients how it changes. A client's request passes
 * through Handle, which checks it and lets Apply change the element's entry in m_videos;
 * VideoLoaded and Tick change entries too. Each of them copies the new state under m_lock,
 * releases the lock and then has Report queue an event for the media manager's listeners. While
 * own playback is off, requests are only checked and acknowledged, and no state is kept.
 */
#include "SimPlaybackControl.h"

#include "SimInterfaces.h"
#include "SimMediaManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tavrelo {
namespace sim {

const UUID SIM_IID_PLAYBACK_CONTROL("bca5b09a-4610-4222-ab84-c34439d367c2");

namespace {

// Handle accepts everything above GET_CAPABILITIES up to SET_MUTE as one range, so a method added
// inside it also needs a case in Apply.
enum : uint16_t {
    GET_CAPABILITIES = 2,
    PLAY = 3,
    PAUSE = 4,
    SEEK = 5,
    SET_SPEED = 6,
    SET_LOOP = 7,
    SET_VOLUME = 8,
    SET_MUTE = 9,
};
// The media manager's callback that carries a playback event.
constexpr uint16_t PLAYBACK_EVENT = 8;
// What an event carries.
enum : uint32_t {
    TOTAL_TIME = 0x2,
    POSITION = 0x4,
    LOOP = 0x10,
    PLAY_STATE = 0x20,
    MUTE = 0x40,
    VOLUME = 0x80,
    SEEK_DONE = 0x400,
};

// Writes the value least significant byte first: 0x0102 becomes 02 01 00 00. The record must
// already reach offset + 4, as nothing is appended.
void PutU32(std::string& record, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

std::string OnOff(bool on)
{
    return on ? "on" : "off";
}

}  // namespace

SimPlaybackControl::SimPlaybackControl(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_PLAYBACK_CONTROL) {}

void SimPlaybackControl::SetCapabilitiesReply(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_capabilities = bytes;
}

// The report function is called with m_lock released, so it may call back into this object.
void SimPlaybackControl::SetOwnPlayback(bool on, std::function<void(const std::string&)> report)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_own = on;
    m_report = std::move(report);
}

std::map<UUID, SimPlayback> SimPlaybackControl::Playbacks()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_videos;
}

std::string SimPlaybackControl::EventRecord(uint32_t flags, const SimPlayback& state)
{
    // flags, total, position, 4 unused, loop (+3), play state (0 playing,
    // 1 paused), mute (+3), volume, error kind, 8 unused.
    std::string record(44, '\0');
    PutU32(record, 0, flags);
    PutU32(record, 4, static_cast<uint32_t>(state.totalSeconds));
    PutU32(record, 8, static_cast<uint32_t>(state.positionSeconds));
    // Loop and mute each set one byte of a four-byte slot; the other three keep the zeros the
    // record was filled with, as do the error kind and the unused bytes.
    record[16] = state.loop ? 1 : 0;
    PutU32(record, 20, state.playing ? 0u : 1u);
    record[24] = state.mute ? 1 : 0;
    uint32_t volume = 0;
    // Copies the float's bits instead of converting the number: a volume of 1.0 travels as
    // 0x3F800000, not as 1.
    std::memcpy(&volume, &state.volume, sizeof(volume));
    PutU32(record, 28, volume);
    return record;
}

// The payload is the element's serialized id followed by the 44-byte record. Call it without
// m_lock, since it goes on into the media manager and the simulator.
void SimPlaybackControl::Report(const UUID& element, uint32_t flags, const SimPlayback& state)
{
    SimPayload id;
    element.Serialize(id.Get());
    const std::string payload = id.Bytes() + EventRecord(flags, state);
    for (const UUID& listener : m_sim.MediaManager().Listeners()) {
        m_sim.QueuePushObject(listener, SIM_IID_MEDIA_MANAGER, PLAYBACK_EVENT, payload);
    }
}

void SimPlaybackControl::VideoLoaded(const UUID& element, int32_t totalSeconds)
{
    SimPlayback state;
    std::function<void(const std::string&)> report;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_own) {
            return;
        }
        // A video loaded again under the same id keeps its loop, mute and volume; only length,
        // position and play state start over.
        SimPlayback& video = m_videos[element];
        // A negative length becomes 0, which stands for unknown: Tick then never reaches an end
        // and a seek is not cut to the length.
        video.totalSeconds = std::max(totalSeconds, 0);
        video.positionSeconds = 0;
        video.playing = false;
        state = video;
        report = m_report;
    }
    if (report) {
        report("playback " + element.ToString() + ": ready, " + std::to_string(state.totalSeconds) + " s long");
    }
    Report(element, TOTAL_TIME | POSITION | PLAY_STATE | LOOP | MUTE | VOLUME, state);
}

void SimPlaybackControl::Tick()
{
    // Copies of the changed states, so that the events go out after m_lock is released.
    std::vector<std::pair<UUID, std::pair<uint32_t, SimPlayback>>> changed;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& entry : m_videos) {
            SimPlayback& video = entry.second;
            if (!video.playing) {
                continue;
            }
            uint32_t flags = POSITION;
            // One call is one second of playback for each playing video.
            ++video.positionSeconds;
            // With a length of 10, the step from 9 to 10 reaches the end. A looping video goes
            // back to 0 and plays on; another stays at 10 and stops, and its event then carries
            // the play state as well.
            if (video.totalSeconds > 0 && video.positionSeconds >= video.totalSeconds) {
                if (video.loop) {
                    video.positionSeconds = 0;
                } else {
                    video.positionSeconds = video.totalSeconds;
                    video.playing = false;
                    flags |= PLAY_STATE;
                }
            }
            changed.push_back({entry.first, {flags, video}});
        }
    }
    for (const auto& entry : changed) {
        Report(entry.first, entry.second.first, entry.second.second);
    }
}

// Changes one element's state; the caller holds m_lock. Returns the flags of the fields to report,
// or 0 for no event. The line stays empty when the argument can't be used, which Handle turns into
// an error.
uint32_t SimPlaybackControl::Apply(uint16_t method, const UUID& element, IDataStream* request, std::string* line)
{
    SimPlayback& video = m_videos[element];
    const std::string name = "playback " + element.ToString() + ": ";
    switch (method) {
    case PLAY:
        video.playing = true;
        if (video.totalSeconds > 0 && video.positionSeconds >= video.totalSeconds) {
            video.positionSeconds = 0;  // played again from the start
        }
        *line = name + "play";
        return PLAY_STATE | POSITION;
    case PAUSE:
        video.playing = false;
        *line = name + "pause";
        return PLAY_STATE | POSITION;
    case SEEK: {
        uint32_t seconds = 0;
        if (Failed(request->ReadUint32(seconds))) {
            return 0;
        }
        // An unknown length allows seeks up to INT32_MAX, so the unsigned request always fits the
        // signed position. With a length of 60, a seek to 90 lands on 60.
        const int64_t end = video.totalSeconds > 0 ? video.totalSeconds : INT32_MAX;
        video.positionSeconds = static_cast<int32_t>(std::min<int64_t>(seconds, end));
        *line = name + "seek to " + std::to_string(video.positionSeconds) + " s";
        return POSITION | SEEK_DONE;
    }
    case SET_LOOP:
    case SET_MUTE: {
        bool on = false;
        if (Failed(request->ReadBool(on))) {
            return 0;
        }
        const bool loop = method == SET_LOOP;
        (loop ? video.loop : video.mute) = on;
        *line = name + (loop ? "loop " : "mute ") + OnOff(on);
        return loop ? LOOP : MUTE;
    }
    case SET_VOLUME: {
        float volume = 0;
        // NaN has to be refused here because it would pass through the min and max below
        // unchanged. Finite values are clamped, so 1.5 becomes 1.
        if (Failed(request->ReadFloat(volume)) || !std::isfinite(volume)) {
            return 0;
        }
        video.volume = std::min(std::max(volume, 0.0f), 1.0f);
        char text[32];
        std::snprintf(text, sizeof text, "volume %.2f", static_cast<double>(video.volume));
        *line = name + text;
        return VOLUME;
    }
    default:  // the speed: played at its own
        return 0;
    }
}

RESULT SimPlaybackControl::Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply)
{
    // Filled inside the callback and used after it; Apply then reads the method's argument from
    // the same request, right behind the id.
    UUID element;
    const RESULT result = SimAnswerUser(m_sim, connectionId, request, [&](const SimConfig&) {
        if (Failed(ReadUuid(request, element))) {
            return RESULT_INVALID_ARG;
        }
        if (method == GET_CAPABILITIES) {
            std::lock_guard<std::mutex> lock(m_lock);
            reply->WriteBytes(m_capabilities.data(), static_cast<uint32_t>(m_capabilities.size()));
            return RESULT_OK;
        }
        // Play, pause, seek, speed, loop, volume, mute.
        return method > GET_CAPABILITIES && method <= SET_MUTE ? RESULT_OK : RESULT_NOT_IMPLEMENTED;
    });
    if (Failed(result) || method == GET_CAPABILITIES) {
        return result;
    }
    // Outside the simulator's lock: the new state goes to the clients.
    uint32_t flags = 0;
    std::string line;
    SimPlayback state;
    std::function<void(const std::string&)> report;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Without own playback the method is acknowledged with its argument unread.
        if (!m_own) {
            return result;
        }
        flags = Apply(method, element, request, &line);
        state = m_videos[element];
        report = m_report;
    }
    if (report && !line.empty()) {
        report(line);
    }
    if (flags != 0) {
        Report(element, flags, state);
    }
    // SET_SPEED leaves the line empty too, yet is accepted: it changes nothing and sends no event.
    return line.empty() && method != SET_SPEED ? RESULT_INVALID_ARG : result;
}

}  // namespace sim
}  // namespace tavrelo
