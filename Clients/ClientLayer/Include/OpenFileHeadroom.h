#pragma once

#include "ResultCodes.h"

#include <cstdint>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// Whether enough descriptors are left under the open-file limit for what the
// user asks. A connect, a share or a chooser is refused while it could run
// short, with a message, instead of started; the program itself needs none
// after its start (the toolkit's threads are taken then, see ClientMain).
class OpenFileHeadroom {
public:
    // What every check leaves free after the session or share it admits:
    // one remote-control request at a time (its socket, its connection's
    // wake-up and the two sockets that tell whose it is) and this check's
    // own look at the open files.
    static constexpr uint64_t kReserve = 5;
    // A session takes 9 from its start to its end: 8 once connected (its
    // four connections and their wake-ups, measured on a session with the
    // display simulator), 1 more when an upload first waits on the stream
    // connection (its wake-up).
    static constexpr uint64_t kToConnect = 9 + kReserve;
    // The largest share: the desktop, 3 where no sound server answers, and
    // about 7 more for the connection to a sound server for its audio (its
    // socket, its loop's wake-up, its shared-memory files). An upload takes
    // 2 (its file, and the stream's wake-up when it first waits), a file
    // dialog 3 (one of them stays until the program ends).
    static constexpr uint64_t kToShare = 10 + kReserve;

    // RESULT_TOO_FEW_OPEN_FILES, logged with `what`, when fewer than `needed`
    // descriptors are left; else RESULT_OK.
    static RESULT Check(uint64_t needed, const char* what);
    // The soft limit, as the user's texts show it.
    static std::string LimitText();
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
