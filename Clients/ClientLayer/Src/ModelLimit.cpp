/*
 * Caps how many items a model keeps; the caller's flag makes repeated refusals log once.
 */
#include "ModelLimit.h"

#include "Logger.h"

namespace tavrelo {
namespace vantorra {
namespace client {

bool RoomFor(size_t count, size_t limit, bool& refusalLogged, const char* what)
{
    // At limit 100, a count of 99 passes and 100 is refused.
    if (count < limit) {
        return true;
    }
    if (!refusalLogged) {
        refusalLogged = true;
        LOG_WRITE(LOG_LEVEL_WARNING, 0, "The display reports more than %zu %s; the rest are not kept", limit, what);
    }
    return false;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
