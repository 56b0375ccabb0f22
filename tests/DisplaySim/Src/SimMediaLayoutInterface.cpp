#include "SimMediaLayout.h"

namespace tavrelo {
namespace sim {

const UUID SIM_IID_MEDIA_LAYOUT("dbe72ce0-8862-11e3-baa7-0800200c9a66");

SimMediaLayout::SimMediaLayout(DisplaySimulator& sim) : SimNotifyingInterface(sim, SIM_IID_MEDIA_LAYOUT) {}

RESULT SimMediaLayout::Answer(uint16_t method, IDataStream* request, IDataStream* reply)
{
    (void)request;
    (void)reply;
    // Move begin, in progress, complete, move area, full-screen preview on
    // and off, layout mode, present, scale: recorded, nothing to answer.
    return method >= 2 && method <= 10 ? RESULT_OK : RESULT_NOT_IMPLEMENTED;
}

}  // namespace sim
}  // namespace tavrelo
