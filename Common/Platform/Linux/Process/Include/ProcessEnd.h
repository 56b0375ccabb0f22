#pragma once

namespace tavrelo {
namespace platform {

// Ends the process at once with `status`, without the exit handlers and the
// destructors of a normal exit: for a program that has finished what must
// be finished and whose remaining objects would only take time to take
// apart. Standard output and error are flushed first. In a build with the
// leak sanitizer its check runs first, as it would at a normal exit: what
// is left must still be reachable.
[[noreturn]] void EndProcessNow(int status);

}  // namespace platform
}  // namespace tavrelo
