#include "UserGroupCurationImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_USER_GROUP_CURATION("c54a83a0-d9d2-11e1-9b23-0800200c9a66");

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
