/*
 * Carries out the upgrade, reboot and restart operations of IServerControl; its methods are
 * defined in both ServerControl.cpp and ServerControlPending.cpp, so a program can link only one
 * of those.
 */
#pragma once

#include "CurationCallFrame.h"
#include "IServerControl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

class ServerControlImpl : public CurationObject<IServerControl> {
public:
    ServerControlImpl() = default;

    RESULT StartServerUpgrade(bool* started) override;
    RESULT GetServerUpgradeStatus(bool* inProgress, uint32_t* progress, std::string* text) override;
    RESULT RebootServer() override;
    RESULT RestartServer() override;

protected:
    ~ServerControlImpl() override = default;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
