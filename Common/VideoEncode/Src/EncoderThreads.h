#pragma once

namespace tavrelo {
namespace vantorra {
namespace client {

// libvpx worker threads for an encoder that may run on `cores` cores.
unsigned EncoderThreadsForCores(unsigned cores);

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
