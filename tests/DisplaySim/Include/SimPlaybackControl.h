#pragma once

// The display's playback-control service for the videos it plays: every
// request names the requester and the element; methods 2 (capabilities) to
// 9 (mute) are recorded and answered.

#include "DisplaySimulator.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_PLAYBACK_CONTROL;

class SimPlaybackControl : public SimInterface {
public:
    explicit SimPlaybackControl(DisplaySimulator& sim);

    // The bytes method 2 answers with (by default the flags 0x15).
    void SetCapabilitiesReply(const std::string& bytes);

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override;

private:
    std::mutex m_lock;
    std::string m_capabilities{"\x15\0\0\0\0\0\0\0", 8};
};

}  // namespace sim
}  // namespace tavrelo
