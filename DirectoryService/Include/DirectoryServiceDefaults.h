#pragma once

#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Host names tried, in order, when no directory-service address is set or
// the set one does not resolve. A deployment makes them resolve (DNS or
// hosts file) to its directory service.
inline std::vector<std::string> DirectoryServiceDefaultHostNames()
{
    return {"vantorra-directory", "vantorra-directory.local"};
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
