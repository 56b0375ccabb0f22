/*
 * Carries out the remote control's process and window commands by handing each to a platform
 * helper. The process and search helpers are created for a single call, while the peer lookup is a
 * member that lives as long as the machine. Results of the process calls go back to the caller
 * unchanged; the two window commands report nothing.
 */
#include "LocalMachine.h"

#include "ClientRemoteControlHandler.h"
#include "LocalPeerOwner.h"
#include "ProcessControl.h"
#include "ProcessWindowSearch.h"
#include "X11WindowManager.h"

namespace tavrelo {
namespace vantorra {
namespace client {

using platform::X11WindowManager;

std::unique_ptr<IRemoteControlMachine> CreateLocalMachine()
{
    return std::make_unique<LocalMachine>();
}

bool LocalMachine::IsLocalUserPeer(uint32_t peerIpv4, uint16_t peerPort, uint16_t serverPort)
{
    // The address is in host order, so the top byte is its first part: 0x7F000001 >> 24 = 127.
    // Peers outside 127.x.x.x are refused before the owner lookup runs, and an owner result other
    // than CurrentUser also gives false.
    return (peerIpv4 >> 24) == 127 && m_peerOwner.Find(peerIpv4, peerPort, ClientRemoteControlHandler::kLoopbackIpv4,
                                                       serverPort) == platform::PeerOwner::CurrentUser;
}

RESULT LocalMachine::StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::string& workingFolder, uint32_t* processId)
{
    ProcessControl control;
    return control.StartProcess(program, processId, arguments, workingFolder, {}, false);
}

RESULT LocalMachine::KillProcess(uint32_t processId)
{
    ProcessControl control;
    return control.KillProcess(processId);
}

RESULT LocalMachine::KillProcessesByName(const std::string& name)
{
    ProcessControl control;
    return control.KillProcessesByName(name);
}

WindowHandle LocalMachine::FindProcessWindow(uint32_t processId)
{
    // Holds the lock on the shared window list until this method returns, so concurrent calls wait
    // for each other.
    ProcessWindowSearch search;
    return search.FindFirstWindow(processId);
}

void LocalMachine::PlaceWindowOnTop(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    X11WindowManager::PlaceWindowOnTop(window, x, y, width, height);
}

void LocalMachine::ShowWindow(WindowHandle window, WindowCommand command)
{
    // Show is the starting value, so the Show case below needs no assignment.
    X11WindowManager::ShowCommand show = X11WindowManager::ShowCommand::Show;
    switch (command) {
    case WindowCommand::Hide:
        show = X11WindowManager::ShowCommand::Hide;
        break;
    case WindowCommand::Restore:
        show = X11WindowManager::ShowCommand::Restore;
        break;
    case WindowCommand::Minimize:
        show = X11WindowManager::ShowCommand::Minimize;
        break;
    case WindowCommand::Maximize:
        show = X11WindowManager::ShowCommand::Maximize;
        break;
    case WindowCommand::Show:
        break;
    }
    X11WindowManager::ShowWindow(window, show);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
