#pragma once

#include <chrono>

// The program: reads the command line, hands over to a running copy,
// starts the tray application and runs it until it quits. The exit code:
// 1 when a running copy took over or there is no system tray, else the
// event loop's result.
int ClientMain(int argc, char** argv);

// How long the program has to end after a quit signal (SIGTERM, SIGINT)
// before the signal ends it, whatever holds up its normal quit.
std::chrono::milliseconds QuitSignalTimeLimit();
