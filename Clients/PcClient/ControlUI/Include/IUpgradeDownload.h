#pragma once

#include "ResultCodes.h"

#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// A client upgrade being downloaded from the display, as the connecting logic
// drives it: started once, polled, stopped before it is destroyed.
class IUpgradeDownload {
public:
    virtual ~IUpgradeDownload() = default;

    // Starts the download on a thread of its own.
    virtual RESULT Start() = 0;
    // The state as it stands: whether the transfer runs, the percentage done,
    // and an error text (empty while there is none).
    virtual void GetProgress(bool* running, int* percent, std::string* error) = 0;
    // True from Start until the download has ended (the installer started,
    // or an error) or Stop.
    virtual bool IsRunning() = 0;
    // Ends a running transfer early and waits for the thread.
    virtual void Stop() = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
