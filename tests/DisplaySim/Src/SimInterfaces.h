#pragma once

#include "DisplaySimulator.h"

namespace tavrelo {
namespace sim {

// One file per server interface.
SimInterface* CreateSimConnectionInterface(DisplaySimulator& sim);
SimInterface* CreateSimStatisticsInterface(DisplaySimulator& sim);
SimInterface* CreateSimGeneralCurationInterface(DisplaySimulator& sim);
SimInterface* CreateSimNetworkCurationInterface(DisplaySimulator& sim);

}  // namespace sim
}  // namespace tavrelo
