#pragma once

#include "IRefCount.h"
#include "ResultCodes.h"

#include <cstdint>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// Upgrade, reboot and restart of the display server.
class IServerControl : public virtual IRefCount {
public:
    virtual RESULT StartServerUpgrade(bool* started) = 0;
    virtual RESULT GetServerUpgradeStatus(bool* inProgress, uint32_t* progress, std::string* text) = 0;
    virtual RESULT RebootServer() = 0;
    virtual RESULT RestartServer() = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
