#pragma once

#include <string>

namespace tavrelo {
namespace platform {

// The local socket path that stands for a single-instance channel `name`:
// the name inside the user's runtime folder ($XDG_RUNTIME_DIR, else a
// private folder of the user's under the temporary folder), which only the
// user may enter, so each user has a channel of their own. Empty when the
// user has no such folder.
std::string GetSingleInstanceSocketPath(const std::string& name);

}  // namespace platform
}  // namespace tavrelo
