// The server side of the general administration interface (the part the
// client reads when it sets up a media stream).

#include "SimInterfaces.h"

namespace tavrelo {
namespace sim {

namespace {

constexpr uint16_t GET_RESOLUTION_DIMENSIONS = 46;

class SimGeneralCurationInterface : public SimInterface {
public:
    explicit SimGeneralCurationInterface(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_GENERAL_CURATION) {}

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
        UUID own;
        if (Failed(SimReadId(request, own))) {
            return RESULT_INVALID_ARG;
        }
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        if (m_sim.Requester(connectionId, own) == nullptr) {
            return SIM_NOT_AUTHENTICATED;
        }
        const SimConfig& config = m_sim.ConfigLocked();
        switch (method) {
        case GET_RESOLUTION_DIMENSIONS:
            reply->WriteUint32(config.resolutionWidth);
            reply->WriteUint32(config.resolutionHeight);
            return RESULT_OK;
        default:
            return RESULT_NOT_IMPLEMENTED;
        }
    }
};

}  // namespace

SimInterface* CreateSimGeneralCurationInterface(DisplaySimulator& sim)
{
    return new SimGeneralCurationInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
