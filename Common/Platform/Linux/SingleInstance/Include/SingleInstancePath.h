#pragma once

#include <string>

namespace tavrelo {
namespace platform {

// The local socket path that stands for a single-instance channel `name`:
// the name, marked with the login session ($XDG_SESSION_ID, else the X
// display), inside the user's runtime folder ($XDG_RUNTIME_DIR, else a
// private folder of the user's under the temporary folder), which only the
// user may enter, so each session of each user has a channel of its own.
// Empty when the user has no such folder.
std::string GetSingleInstanceSocketPath(const std::string& name);

}  // namespace platform
}  // namespace tavrelo
