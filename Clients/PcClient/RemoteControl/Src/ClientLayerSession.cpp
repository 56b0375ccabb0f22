#include "ClientLayerSession.h"

#include "ClientLayer.h"
#include "DiscoveryManager.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// The client layer cannot connect to a display yet: there is never a
// session, so the commands that need one answer as without one.

RESULT ClientLayerSession::ConnectToDisplay(uint32_t, uint16_t, const AuthArguments_t&)
{
    return RESULT_NOT_IMPLEMENTED;
}

RESULT ClientLayerSession::Disconnect()
{
    return RESULT_OK;
}

bool ClientLayerSession::IsConnected()
{
    return false;
}

void ClientLayerSession::GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* displays)
{
    displays->clear();
    ClientLayer::GetInstance()->GetDiscovery()->GetDiscoveredDisplays(displays);
}

RESULT ClientLayerSession::GetPublishedDesktopId(UUID*, bool*)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::PublishDesktop(UUID*)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::PublishWindow(WindowHandle, UUID*)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::PublishImage(const std::string&, UUID*)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::PublishVideo(const std::string&, UUID*)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::Unpublish(const UUID&)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::UnpublishAll()
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::PlayVideo(const UUID&)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::PauseVideo(const UUID&)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::SeekVideo(const UUID&, uint32_t)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::SetVideoLoop(const UUID&, bool)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::SetVideoVolume(const UUID&, float)
{
    return RESULT_NOT_CONNECTED;
}

RESULT ClientLayerSession::SetVideoMute(const UUID&, bool)
{
    return RESULT_NOT_CONNECTED;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
