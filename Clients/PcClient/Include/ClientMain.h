#pragma once

#include "IStartUpSteps.h"
#include "OpenFileHeadroom.h"

#include <chrono>
#include <cstdint>

// The program: reads the command line, hands over to a running copy,
// starts the tray application and runs it until it quits. Returns 1 when a
// running copy took over, there is no system tray or too few open files are
// allowed (also when a quit signal closes that message); once the client
// layer is up, the process ends from here with the event loop's result (0
// for a quit taken during the start) as its exit status, without the exit
// handlers. `steps`, where given, is told of each costly step of the start.
int ClientMain(int argc, char** argv, IStartUpSteps* steps = nullptr);

// Below this open-file limit the program does not start: it says so and
// ends. Above, it measures once the toolkit's threads run (OpenFileHeadroom).
constexpr uint64_t kOpenFilesToStart = tavrelo::vantorra::client::OpenFileHeadroom::kEarlyFloor;

// How long the program has to end after a quit signal (SIGTERM, SIGINT, SIGHUP)
// before the signal ends it, whatever holds up its normal quit; counted
// again from the moment the program takes the request.
std::chrono::milliseconds QuitSignalTimeLimit();

// How long a start-up that got a quit signal has to take the request (and
// then quit within QuitSignalTimeLimit) before the signal ends it: building
// the window takes seconds on a busy machine, and only a stuck start is ended.
std::chrono::milliseconds QuitSignalStartUpLimit();
