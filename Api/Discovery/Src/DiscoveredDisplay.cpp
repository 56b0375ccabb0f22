#include "IDiscovery.h"

#include <algorithm>

namespace tavrelo {
namespace vantorra {
namespace client {

bool operator==(const DiscoveredDisplay& a, const DiscoveredDisplay& b)
{
    // The sets are ordered by name without regard to case, so equal sets
    // pair up element by element.
    return a.id == b.id && a.name == b.name && a.ipv4 == b.ipv4 && a.port == b.port && a.locked == b.locked &&
           a.flagBits12To13 == b.flagBits12To13 && a.flagBit14 == b.flagBit14 && a.userCount == b.userCount &&
           a.matchesFilterTags == b.matchesFilterTags && a.tags.size() == b.tags.size() &&
           std::equal(a.tags.begin(), a.tags.end(), b.tags.begin());
}

bool operator!=(const DiscoveredDisplay& a, const DiscoveredDisplay& b)
{
    return !(a == b);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
