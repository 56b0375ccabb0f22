#pragma once

// The display's playback-control service for the videos it plays: every
// request names the requester and the element; methods 2 (capabilities) to
// 9 (mute) are recorded and answered. With its own playback on it plays the
// videos it has kept as a display does and reports each change of their
// state to the clients as playback events.

#include "DisplaySimulator.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_PLAYBACK_CONTROL;

// One video's playback as the display reports it.
struct SimPlayback {
    int32_t totalSeconds = 0;  // 0 while unknown
    int32_t positionSeconds = 0;
    bool playing = false;
    bool loop = false;
    bool mute = false;
    float volume = 1.0f;
};

class SimPlaybackControl : public SimInterface {
public:
    explicit SimPlaybackControl(DisplaySimulator& sim);

    // The bytes method 2 answers with (by default the flags 0x15).
    void SetCapabilitiesReply(const std::string& bytes);

    // Own playback: play, pause, seek, loop, mute and volume change the
    // video's state, which goes to every client; `report` gets one line per
    // command (may be empty).
    void SetOwnPlayback(bool on, std::function<void(const std::string&)> report = {});
    // A video the display has whole, `totalSeconds` long (0 when unknown):
    // it stands paused at its start.
    void VideoLoaded(const UUID& element, int32_t totalSeconds);
    // A second of play: every playing video moves on, and at its end starts
    // again when it loops or stops.
    void Tick();
    std::map<UUID, SimPlayback> Playbacks();

    // The 44-byte playback event record (little-endian) of callback 8.
    static std::string EventRecord(uint32_t flags, const SimPlayback& state);

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override;

private:
    // Applies a command to the element's state; the flags of what changed
    // (0 when nothing is reported).
    uint32_t Apply(uint16_t method, const UUID& element, IDataStream* request, std::string* line);
    void Report(const UUID& element, uint32_t flags, const SimPlayback& state);

    std::mutex m_lock;
    std::string m_capabilities{"\x15\0\0\0\0\0\0\0", 8};
    bool m_own = false;
    std::function<void(const std::string&)> m_report;
    std::map<UUID, SimPlayback> m_videos;
};

}  // namespace sim
}  // namespace tavrelo
