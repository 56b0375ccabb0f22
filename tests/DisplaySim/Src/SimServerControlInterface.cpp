// The server side of server control: software upgrade, reboot and restart.
// The requests carry no user id, so only the connection's own session, a
// moderator's, is allowed to ask.

#include "SimInterfaces.h"

namespace tavrelo {
namespace sim {

namespace {

constexpr uint16_t RESTART_SERVER = 3;
constexpr uint16_t START_SERVER_UPGRADE = 8;
constexpr uint16_t GET_SERVER_UPGRADE_STATUS = 9;
constexpr uint16_t REBOOT_SERVER = 13;

class SimServerControlInterface : public SimInterface {
public:
    explicit SimServerControlInterface(DisplaySimulator& sim) : SimInterface(sim, SIM_IID_SERVER_CONTROL) {}

protected:
    RESULT Handle(const UUID& connectionId, uint16_t method, IDataStream* request, IDataStream* reply) override
    {
        (void)request;
        std::lock_guard<std::recursive_mutex> lock(m_sim.Lock());
        const RESULT allowed = SimAuthorise(m_sim, connectionId, true);
        if (Failed(allowed)) {
            return allowed;
        }
        SimConfig& config = m_sim.ConfigLocked();
        switch (method) {
        case START_SERVER_UPGRADE:
            if (config.upgradeStartAccepted && !config.upgradeInProgress) {
                config.upgradeInProgress = true;
                config.upgradeProgress = 0;
                config.upgradeText = "Upgrade started";
                return reply->WriteBool(true);
            }
            return reply->WriteBool(false);
        case GET_SERVER_UPGRADE_STATUS:
            return reply->WriteBool(config.upgradeInProgress) | reply->WriteUint32(config.upgradeProgress) |
                   reply->WriteString(config.upgradeText);
        case REBOOT_SERVER:
        case RESTART_SERVER:
            // Recorded; the simulated display stays up.
            return RESULT_OK;
        default:
            return RESULT_NOT_IMPLEMENTED;
        }
    }
};

}  // namespace

SimInterface* CreateSimServerControlInterface(DisplaySimulator& sim)
{
    return new SimServerControlInterface(sim);
}

}  // namespace sim
}  // namespace tavrelo
