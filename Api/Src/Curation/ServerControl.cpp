#include "ServerControlImpl.h"

namespace tavrelo {
namespace vantorra {
namespace client {

const UUID IID_SERVER_CONTROL("6ab7ec34-a856-4878-a938-06b7f0a6b9bd");

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
