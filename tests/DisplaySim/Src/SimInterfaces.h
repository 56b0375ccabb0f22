#pragma once

#include "DisplaySimulator.h"

#include <functional>
#include <mutex>

namespace tavrelo {
namespace sim {

// A guest asking for a moderator's operation.
constexpr RESULT SIM_NOT_ALLOWED = RESULT_FAIL;

// Who may call: the authenticated session of this connection, admitted, and
// a moderator where the operation needs one. Rights come from the session's
// role, never from an id a request carries. Call under the simulator lock.
inline RESULT SimAuthorise(DisplaySimulator& sim, const UUID& connectionId, bool needsModerator)
{
    DisplaySimulator::Session* session = sim.FindSession(connectionId);
    if (session == nullptr || !session->authenticated) {
        return SIM_NOT_AUTHENTICATED;
    }
    if (needsModerator && (session->pending || !session->moderator)) {
        return SIM_NOT_ALLOWED;
    }
    return RESULT_OK;
}

// The administration and statistics requests lead with the requester's own
// id, which must be the user of this connection; answer runs under the
// simulator lock.
inline RESULT SimAnswerUser(DisplaySimulator& sim, const UUID& connectionId, IDataStream* request,
                            const std::function<RESULT(SimConfig& config)>& answer, bool needsModerator = false)
{
    UUID own;
    if (Failed(ReadUuid(request, own))) {
        return RESULT_INVALID_ARG;
    }
    std::lock_guard<std::recursive_mutex> lock(sim.Lock());
    if (sim.Requester(connectionId, own) == nullptr) {
        return SIM_NOT_AUTHENTICATED;
    }
    const RESULT allowed = SimAuthorise(sim, connectionId, needsModerator);
    if (Failed(allowed)) {
        return allowed;
    }
    return answer(sim.ConfigLocked());
}

// One file per server interface.
SimInterface* CreateSimConnectionInterface(DisplaySimulator& sim);
SimInterface* CreateSimStatisticsInterface(DisplaySimulator& sim);
SimInterface* CreateSimGeneralCurationInterface(DisplaySimulator& sim);
SimInterface* CreateSimNetworkCurationInterface(DisplaySimulator& sim);
SimInterface* CreateSimAuthenticationCurationInterface(DisplaySimulator& sim);
SimInterface* CreateSimUserGroupCurationInterface(DisplaySimulator& sim);
SimInterface* CreateSimCaptureSourceCurationInterface(DisplaySimulator& sim);
SimInterface* CreateSimServerControlInterface(DisplaySimulator& sim);

}  // namespace sim
}  // namespace tavrelo
