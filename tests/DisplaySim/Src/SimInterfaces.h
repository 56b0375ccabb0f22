#pragma once

#include "DisplaySimulator.h"

#include <functional>
#include <mutex>

namespace tavrelo {
namespace sim {

// The administration and statistics requests lead with the requester's own
// id, which must be a user of this connection; answer runs under the
// simulator lock.
inline RESULT SimAnswerUser(DisplaySimulator& sim, const UUID& connectionId, IDataStream* request,
                            const std::function<RESULT(const SimConfig& config)>& answer)
{
    UUID own;
    if (Failed(ReadUuid(request, own))) {
        return RESULT_INVALID_ARG;
    }
    std::lock_guard<std::recursive_mutex> lock(sim.Lock());
    if (sim.Requester(connectionId, own) == nullptr) {
        return SIM_NOT_AUTHENTICATED;
    }
    return answer(sim.ConfigLocked());
}

// One file per server interface.
SimInterface* CreateSimConnectionInterface(DisplaySimulator& sim);
SimInterface* CreateSimStatisticsInterface(DisplaySimulator& sim);
SimInterface* CreateSimGeneralCurationInterface(DisplaySimulator& sim);
SimInterface* CreateSimNetworkCurationInterface(DisplaySimulator& sim);

}  // namespace sim
}  // namespace tavrelo
