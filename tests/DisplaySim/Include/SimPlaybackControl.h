#pragma once

// The display's playback-control service for the videos it plays: every
// request names the requester and the element; methods 2 (capabilities) to
// 9 (mute) are recorded and answered.

#include "DisplaySimulator.h"

#include <atomic>
#include <cstdint>

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_PLAYBACK_CONTROL;

class SimPlaybackControl : public SimInterface {
public:
    explicit SimPlaybackControl(DisplaySimulator& sim);

    // The capability flags method 2 answers with.
    void SetCapabilities(uint64_t flags) { m_capabilities = flags; }

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override;

private:
    std::atomic<uint64_t> m_capabilities{0x15};
};

}  // namespace sim
}  // namespace tavrelo
