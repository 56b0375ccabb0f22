#include "SimPlaybackControl.h"

#include "SimInterfaces.h"

namespace tavrelo {
namespace sim {

const UUID SIM_IID_PLAYBACK_CONTROL("bca5b09a-4610-4222-ab84-c34439d367c2");

namespace {
constexpr uint16_t GET_CAPABILITIES = 2;
constexpr uint16_t SET_MUTE = 9;
}  // namespace

SimPlaybackControl::SimPlaybackControl(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_PLAYBACK_CONTROL) {}

void SimPlaybackControl::SetCapabilitiesReply(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_capabilities = bytes;
}

RESULT SimPlaybackControl::Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply)
{
    return SimAnswerUser(m_sim, connectionId, request, [&](const SimConfig&) {
        UUID element;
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
}

}  // namespace sim
}  // namespace tavrelo
