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
        return SimAnswerUser(m_sim, connectionId, request, [&](const SimConfig& config) {
            switch (method) {
            case GET_RESOLUTION_DIMENSIONS:
                reply->WriteUint32(config.resolutionWidth);
                reply->WriteUint32(config.resolutionHeight);
                return RESULT_OK;
            default:
                return RESULT_NOT_IMPLEMENTED;
            }
        });
    }
};

}  // namespace

SimInterface* CreateSimGeneralCurationInterface(DisplaySimulator& sim)
{
    return new SimGeneralCurationInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
