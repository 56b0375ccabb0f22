#pragma once

#include "IRemoteControlMachine.h"
#include "LocalPeerOwner.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// The remote control's machine on Linux.
class LocalMachine : public IRemoteControlMachine {
public:
    bool IsLocalUserPeer(uint32_t peerIpv4, uint16_t peerPort, uint16_t serverPort) override;
    RESULT StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& workingFolder, uint32_t* processId) override;
    RESULT KillProcess(uint32_t processId) override;
    RESULT KillProcessesByName(const std::string& name) override;
    WindowHandle FindProcessWindow(uint32_t processId) override;
    void PlaceWindowOnTop(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height) override;
    void ShowWindow(WindowHandle window, WindowCommand command) override;

private:
    // Opened with the remote control, while descriptors are free.
    platform::LocalPeerOwner m_peerOwner;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
