#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the program's command line asks for. Values that take text are kept
// as given; numbers are read strictly.
struct CommandLineOptions_t {
    static constexpr int32_t kNoPosition = -999;

    bool allowMultiple = false;
    bool startVisible = false;
    bool startDocked = false;
    std::string autoConnectAddress;
    std::string autoConnectPort;
    std::string vdsAddress;
    std::string userName;
    // 0: no remote-control server.
    uint16_t remoteControlPort = 0;
    int32_t windowX = kNoPosition;
    int32_t windowY = kNoPosition;
    // Used only when languageGiven; a bare "-lang:" keeps the value before.
    std::string language;
    bool languageGiven = false;
    // One line per value that was refused, for the log.
    std::vector<std::string> warnings;
};

// Reads the arguments in order (the program's own path not among them). An
// option that takes a value takes the next argument, whatever it looks like;
// as the last argument it is ignored. A later option overrides an earlier
// one. A number that is not a whole decimal number of its type in range is
// ignored with a warning.
CommandLineOptions_t ParseCommandLine(const std::vector<std::string>& arguments);
