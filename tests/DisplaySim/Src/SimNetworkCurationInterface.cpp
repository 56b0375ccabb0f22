// The server side of the network administration interface (the QoS
// marking values the client reads when it sets up a media stream).

#include "SimInterfaces.h"

namespace tavrelo {
namespace sim {

namespace {

constexpr uint16_t GET_AUDIO_QOS_DSCP = 84;
constexpr uint16_t GET_VIDEO_QOS_DSCP = 86;

class SimNetworkCurationInterface : public SimInterface {
public:
    explicit SimNetworkCurationInterface(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_NETWORK_CURATION) {}

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
        return SimAnswerUser(m_sim, connectionId, request, [&](const SimConfig& config) {
            switch (method) {
            case GET_AUDIO_QOS_DSCP:
                reply->WriteString(config.audioDscpText);
                return RESULT_OK;
            case GET_VIDEO_QOS_DSCP:
                reply->WriteString(config.videoDscpText);
                return RESULT_OK;
            default:
                return RESULT_NOT_IMPLEMENTED;
            }
        });
    }
};

}  // namespace

SimInterface* CreateSimNetworkCurationInterface(DisplaySimulator& sim)
{
    return new SimNetworkCurationInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
