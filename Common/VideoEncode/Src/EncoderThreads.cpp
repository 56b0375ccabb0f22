#include "EncoderThreads.h"

#include <algorithm>

namespace tavrelo {
namespace vantorra {
namespace client {

unsigned EncoderThreadsForCores(unsigned cores)
{
    // libvpx's VP8 threads spin while they wait for each other's rows, so
    // an encoder with more threads than free cores slows down many times
    // over. Its cores are shared with the capture, the other stages and the
    // X server, and screen content gains little from more threads: one per
    // four cores, so a second only where half the cores busy still leave
    // room for it, and never more than two.
    return std::clamp(cores / 4, 1u, 2u);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
