#pragma once

#include "OpenFileHeadroom.h"

#include <chrono>
#include <cstdint>

// The program: reads the command line, hands over to a running copy,
// starts the tray application and runs it until it quits. Returns 1 when a
// running copy took over, there is no system tray or too few open files are
// allowed; once the event loop has run, the process ends from here with the
// loop's result as its exit status, without the exit handlers.
int ClientMain(int argc, char** argv);

// Below this open-file limit the program does not start: it says so and
// ends. Once up it holds 27 descriptors under a low limit with its remote
// control on (the standard three, the X connection and its event thread's
// two, the toolkit's threads: the desktop bus's, the scene's two, the
// connect screen's two and one for pictures; the quit signal's pipe, the
// log, the settings and the recent displays' stores, the two discovery
// sockets with their wake-ups, the single-instance channel, the remote
// control's listener with its wake-up and its spare), and keeps the reserve
// that lets it answer a remote-control request and refuse a connect or a
// share.
constexpr uint64_t kOpenFilesToStart = 27 + tavrelo::vantorra::client::OpenFileHeadroom::kReserve;

// How long the program has to end after a quit signal (SIGTERM, SIGINT)
// before the signal ends it, whatever holds up its normal quit.
std::chrono::milliseconds QuitSignalTimeLimit();
