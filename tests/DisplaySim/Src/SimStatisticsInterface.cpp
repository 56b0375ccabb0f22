// The server side of the statistics interface.

#include "SimInterfaces.h"

namespace tavrelo {
namespace sim {

namespace {

// Answers method 0 with the counters of the simulator's config. They are written back to back in
// config order with no count in front, so the reader must know how many to expect.
class SimStatisticsInterface : public SimInterface {
public:
    explicit SimStatisticsInterface(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_STATISTICS) {}

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
        // Other methods are turned away before SimAnswerUser, with the request unread.
        if (method != 0) {
            return RESULT_NOT_IMPLEMENTED;
        }
        return SimAnswerUser(m_sim, connectionId, request, [&](const SimConfig& config) {
            for (uint64_t counter : config.statistics) {
                reply->WriteUint64(counter);
            }
            return RESULT_OK;
        });
    }
};

}  // namespace

SimInterface* CreateSimStatisticsInterface(DisplaySimulator& sim)
{
    return new SimStatisticsInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
