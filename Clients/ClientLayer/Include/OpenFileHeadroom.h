#pragma once

#include "ResultCodes.h"

#include <cstdint>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// The program's open-file budget, and whether enough descriptors are left
// under the limit for what the user asks.
//
// Qt ends the program when a thread it starts finds no descriptor for its
// event loop's wake-up, GLib when a window or a dialog finds none. So the
// program starts every thread the toolkit would start later, and keeps them
// (KeepPoolThreads: the global pool's and the connecting screen's;
// StartPictureReader: the scene's), before its own parts take theirs; at its
// start it refuses to come up below kEarlyFloor, and once those threads run
// it measures what is left (OpenFilesLeft: the desktop's share, an input
// method, an accessibility bus, a driver, counts there as it is) and refuses
// when less than ToFinishStarting remains. Once up it needs none but what a
// connect, a share or a chooser asks for, each refused while it could run
// short, with a message, instead of started. Sockets that must answer at the
// limit hold their own: the remote control's spare (SpareDescriptor) and its
// socket to the kernel (LocalPeerOwner).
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

    // Below this limit the program does not start at all. On a desktop that
    // holds least, the toolkit has taken 15 when the program measures (the
    // standard three; the X connection with its two threads' wake-ups; the
    // quit signal's pipe; the desktop bus's socket and wake-up; the kept
    // threads' five: one for pictures, the scene's two, the connect screen's
    // two), and the program's own parts take 12 with the remote control:
    // with the reserve, 32. The measured check asks a session more.
    static constexpr uint64_t kEarlyFloor = 32;
    // What the program's own parts take once the toolkit's threads run: the
    // client layer 5 (the log, the settings and the recent displays' stores,
    // a discovery socket and its wake-up), the window 3 (the single-instance
    // channel, the connect screen's discovery socket and its wake-up) and 2
    // more while it loads, the remote control 4 (its listener and wake-up,
    // its spare, its socket to the kernel).
    static constexpr uint64_t kClientLayer = 5;
    static constexpr uint64_t kWindow = 3 + 2;
    static constexpr uint64_t kRemoteControl = 4;
    // A connect or a share asked for by the remote control is checked while
    // its own request holds what the reserve keeps for one (its socket, its
    // connection's wake-up, the two sockets that tell whose it is).
    static constexpr uint64_t kRemoteControlRequest = 4;
    // Taken once and kept until the program ends: the icon theme's cache,
    // which the toolkit opens at the first themed icon (a session's end), and
    // a connection the first desktop share opens (a unix socket).
    static constexpr uint64_t kKeptAfterFirstUse = 2;
    // Held at the count in some starts and not in others (the desktop's
    // services answering meanwhile): the limit a refusal names leaves room
    // for it, so that a start under that limit is not refused in turn.
    static constexpr uint64_t kMomentaryAtCount = 1;
    // The toolkit's threads the program starts and keeps before it counts,
    // under a limit as low as a refusal names: one for pictures, the scene's
    // two, the connect screen's two, each with its event loop's wake-up.
    static constexpr uint64_t kKeptThreads = 5;
    // What must be left, once the toolkit's threads run, for the rest of the
    // start and then a session with the largest share in it, as often as the
    // user leaves and joins again.
    static constexpr uint64_t ToFinishStarting(bool remoteControl)
    {
        return kClientLayer + kWindow + (remoteControl ? kRemoteControl + kRemoteControlRequest : 0) + kToConnect +
               (kToShare - kReserve) + kKeptAfterFirstUse;
    }
    // The limit a refusal to start names: the program starts under it and
    // holds a session with its largest share, where `inUse` descriptors are
    // open once the toolkit's threads run.
    static constexpr uint64_t LimitToStart(uint64_t inUse, bool remoteControl)
    {
        return inUse + ToFinishStarting(remoteControl) + kMomentaryAtCount;
    }

    // RESULT_TOO_FEW_OPEN_FILES, logged with `what`, when fewer than `needed`
    // descriptors are left; else RESULT_OK.
    static RESULT Check(uint64_t needed, const char* what);
    // The soft limit, as the user's texts show it.
    static std::string LimitText();
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
