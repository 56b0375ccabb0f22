#pragma once

#include "IRemoteControlSession.h"

namespace tavrelo {
namespace vantorra {
namespace client {

// The remote control's session: the process-wide client layer.
class ClientLayerSession : public IRemoteControlSession {
public:
    RESULT ConnectToDisplay(uint32_t ipv4, uint16_t port, const AuthArguments_t& arguments) override;
    RESULT Disconnect() override;
    bool IsConnected() override;
    void GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* displays) override;

    RESULT GetPublishedDesktopId(UUID* mediaId, bool* published) override;
    RESULT PublishDesktop(UUID* mediaId) override;
    RESULT PublishWindow(WindowHandle window, UUID* mediaId) override;
    RESULT PublishImage(const std::string& path, UUID* mediaId) override;
    RESULT PublishVideo(const std::string& path, UUID* mediaId) override;
    RESULT Unpublish(const UUID& mediaId) override;
    RESULT UnpublishAll() override;

    RESULT PlayVideo(const UUID& mediaId) override;
    RESULT PauseVideo(const UUID& mediaId) override;
    RESULT SeekVideo(const UUID& mediaId, uint32_t seconds) override;
    RESULT SetVideoLoop(const UUID& mediaId, bool loop) override;
    RESULT SetVideoVolume(const UUID& mediaId, float volume) override;
    RESULT SetVideoMute(const UUID& mediaId, bool mute) override;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
