#pragma once

#include "DisplayRecords.h"
#include "IDiscovery.h"
#include "ResultCodes.h"
#include "UUID.h"
#include "WindowHandle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// What the remote-control commands use of the application's session with a
// display: the client layer's connect, disconnect and discovery, and the
// session's publisher and media controller.
//
// The publisher and the media controller exist only while a session is up.
// Each call below asks for its object at the moment of use and holds the
// session lock from that question until the call on the object has
// returned, so the session cannot be torn down under it. Without a session
// they return RESULT_NOT_CONNECTED and call nothing.
class IRemoteControlSession {
public:
    // Fetches the display's authentication mode, then authenticates; blocks
    // for the whole attempt.
    virtual RESULT ConnectToDisplay(uint32_t ipv4, uint16_t port, const AuthArguments_t& arguments) = 0;
    virtual RESULT Disconnect() = 0;
    virtual bool IsConnected() = 0;
    // The discovered displays that pass the tag filter, in discovery order.
    virtual void GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* displays) = 0;

    // *published: whether a desktop share exists, *mediaId its id.
    virtual RESULT GetPublishedDesktopId(UUID* mediaId, bool* published) = 0;
    // *mediaId: the new element's id as the display knows it, once the
    // display has created it (the wait is bounded); nil when the publisher
    // or the display refused.
    virtual RESULT PublishDesktop(UUID* mediaId) = 0;
    virtual RESULT PublishWindow(WindowHandle window, UUID* mediaId) = 0;
    virtual RESULT PublishImage(const std::string& path, UUID* mediaId) = 0;
    // A local file that this client serves to the display.
    virtual RESULT PublishVideo(const std::string& path, UUID* mediaId) = 0;
    // RESULT_INVALID_ARG for an id that is none of this client's shares.
    virtual RESULT Unpublish(const UUID& mediaId) = 0;
    virtual RESULT UnpublishAll() = 0;

    virtual RESULT PlayVideo(const UUID& mediaId) = 0;
    virtual RESULT PauseVideo(const UUID& mediaId) = 0;
    virtual RESULT SeekVideo(const UUID& mediaId, uint32_t seconds) = 0;
    virtual RESULT SetVideoLoop(const UUID& mediaId, bool loop) = 0;
    // volume: 0.0 to 1.0.
    virtual RESULT SetVideoVolume(const UUID& mediaId, float volume) = 0;
    virtual RESULT SetVideoMute(const UUID& mediaId, bool mute) = 0;

protected:
    ~IRemoteControlSession() = default;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
