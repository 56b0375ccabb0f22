#pragma once

#include "IRemoteControlSession.h"

#include <atomic>
#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

class IPublishable;

// The remote control's session: the process-wide client layer.
class ClientLayerSession : public IRemoteControlSession {
public:
    // How long a share command waits for the display to create the element.
    static constexpr uint32_t kElementWaitMs = 20000;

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

    // The wait of the share commands (kElementWaitMs unless set).
    void SetElementWaitMs(uint32_t waitMs) { m_elementWaitMs.store(waitMs); }

private:
    RESULT Post(IPublishable& record, UUID* mediaId);

    std::atomic<uint32_t> m_elementWaitMs{kElementWaitMs};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
