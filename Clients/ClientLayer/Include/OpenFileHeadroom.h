#pragma once

#include "ResultCodes.h"

#include <cstdint>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// Whether enough descriptors are left under the open-file limit for what the
// user asks. Qt and GLib end the program when a thread or a window cannot
// get a descriptor, so a connect, a share or a file dialog is refused while
// it could still run short, with a message, instead of started.
class OpenFileHeadroom {
public:
    // A session takes 13 from its start on (its four connections and the
    // threads that serve them: 21 to 23 open on the connect screen, 34 to 36
    // once connected); 3 more are left for the toolkit, which a share, a
    // window or the session's end may need (its X connection passes no
    // descriptors under a low limit, see ClientMain).
    static constexpr uint64_t kToConnect = 16;
    // A desktop share takes 3 where no sound server answers, as does a file
    // dialog (one of them stays until the program ends); the connection to a
    // sound server for the share's audio about 7 more (its socket, its loop's
    // wake-up pipe, its shared-memory files); an upload's wait on the stream
    // connection 1 (its wake-up, kept until the session ends); 3 more are
    // left for the toolkit.
    static constexpr uint64_t kToShare = 14;

    // RESULT_TOO_FEW_OPEN_FILES, logged with `what`, when fewer than `needed`
    // descriptors are left; else RESULT_OK.
    static RESULT Check(uint64_t needed, const char* what);
    // The soft limit, as the user's texts show it.
    static std::string LimitText();
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
