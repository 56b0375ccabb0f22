#include "CaptureSourceCurationImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_CAPTURE_SOURCE_CURATION("c4207140-ade6-11e2-9e96-0800200c9a66");

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
