#include "AuthenticationCurationImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_AUTHENTICATION_CURATION("dfae0500-2937-11e2-81c1-0800200c9a66");

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
