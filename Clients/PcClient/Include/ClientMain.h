#pragma once

#include <chrono>

// The program: reads the command line, hands over to a running copy,
// starts the tray application and runs it until it quits. Returns 1 when a
// running copy took over or there is no system tray; once the event loop
// has run, the process ends from here with the loop's result as its exit
// status, without the exit handlers.
int ClientMain(int argc, char** argv);

// How long the program has to end after a quit signal (SIGTERM, SIGINT)
// before the signal ends it, whatever holds up its normal quit.
std::chrono::milliseconds QuitSignalTimeLimit();
