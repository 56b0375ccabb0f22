#pragma once

#include "ResultCodes.h"
#include "WindowHandle.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// What the remote control uses of the machine it runs on: who owns a
// loopback peer's socket, the user's processes and their windows. The
// handler's tests and its fuzzer put a stand-in here.
class IRemoteControlMachine {
public:
    enum class WindowCommand { Hide, Show, Restore, Minimize, Maximize };

    virtual ~IRemoteControlMachine() = default;

    // A loopback peer, connected to the server's port, whose socket belongs
    // to the user running this process.
    virtual bool IsLocalUserPeer(uint32_t peerIpv4, uint16_t peerPort, uint16_t serverPort) = 0;

    // *processId: the started program's id, 0 when it did not start.
    virtual RESULT StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& workingFolder, uint32_t* processId) = 0;
    virtual RESULT KillProcess(uint32_t processId) = 0;
    virtual RESULT KillProcessesByName(const std::string& name) = 0;

    // The process's main window; NullWindowHandle when it has none.
    virtual WindowHandle FindProcessWindow(uint32_t processId) = 0;
    virtual void PlaceWindowOnTop(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void ShowWindow(WindowHandle window, WindowCommand command) = 0;
};

// This machine: the sockets' owners, the process layer and the X11 windows.
std::unique_ptr<IRemoteControlMachine> CreateLocalMachine();

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
