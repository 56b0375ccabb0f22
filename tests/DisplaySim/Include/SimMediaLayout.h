#pragma once

// The display's media-layout service: it accepts the layout commands
// (methods 2 to 10) and calls its listeners back with layout reports
// (callbacks 100 to 103) when a test pushes them.

#include "SimNotifyingInterface.h"

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_MEDIA_LAYOUT;

class SimMediaLayout : public SimNotifyingInterface {
public:
    explicit SimMediaLayout(DisplaySimulator& sim);

protected:
    RESULT Answer(uint16_t method, IDataStream* request, IDataStream* reply) override;
};

}  // namespace sim
}  // namespace tavrelo
