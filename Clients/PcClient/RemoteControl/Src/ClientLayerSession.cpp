#include "ClientLayerSession.h"

#include "ClientLayer.h"
#include "CriticalSectionLock.h"
#include "DiscoveryManager.h"
#include "MediaController.h"
#include "PublishRecords.h"
#include "PublishedShares.h"
#include "Publisher.h"

#include <memory>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

ClientLayer* Layer()
{
    return ClientLayer::GetInstance();
}

// The session's objects go with its tear-down, which takes the session
// lock: the lock is held from the question until the call has returned.
template <class Call>
RESULT WithPublisher(Call&& call)
{
    CriticalSectionLock lock(Layer()->ConnectionLock);
    Publisher* publisher = Layer()->IsConnected() ? Layer()->GetPublisher() : nullptr;
    return publisher != nullptr ? call(publisher) : RESULT_NOT_CONNECTED;
}

template <class Call>
RESULT WithMediaController(Call&& call)
{
    CriticalSectionLock lock(Layer()->ConnectionLock);
    MediaController* controller = Layer()->IsConnected() ? Layer()->GetMediaController() : nullptr;
    return controller != nullptr ? call(controller) : RESULT_NOT_CONNECTED;
}

}  // namespace

// The record is discarded after the call. The answer is the element's id as
// the display knows it, so that the unpublish and video commands can use it;
// an image's comes once the display made its element, while the file is
// still on its way. A refusal leaves the nil id; a request not decided in
// time is given up, and never takes effect afterwards.
RESULT ClientLayerSession::Post(IPublishable& record, UUID* mediaId)
{
    std::shared_ptr<PublishedShares> shares;
    UUID requestedId;
    const RESULT r = WithPublisher([&](Publisher* publisher) {
        shares = publisher->GetPublishedShares();
        requestedId = record.Publish(publisher);
        return RESULT_OK;
    });
    if (Failed(r) || requestedId.IsNil()) {
        return r;
    }
    // Outside the session lock: the display may take its time, and a
    // tear-down ends the wait.
    return shares->WaitForElement(requestedId, m_elementWaitMs.load(), mediaId);
}

RESULT ClientLayerSession::ConnectToDisplay(uint32_t ipv4, uint16_t port, const AuthArguments_t& arguments)
{
    return Layer()->ConnectToDisplay(ipv4, port, arguments);
}

RESULT ClientLayerSession::Disconnect()
{
    return Layer()->Disconnect();
}

bool ClientLayerSession::IsConnected()
{
    return Layer()->IsConnected();
}

void ClientLayerSession::GetDiscoveredDisplays(std::vector<DiscoveredDisplay>* displays)
{
    displays->clear();
    Layer()->GetDiscovery()->GetDiscoveredDisplays(displays);
}

RESULT ClientLayerSession::GetPublishedDesktopId(UUID* mediaId, bool* published)
{
    return WithPublisher([&](Publisher* publisher) {
        *published = publisher->GetPublishedDesktopId(*mediaId);
        return RESULT_OK;
    });
}

RESULT ClientLayerSession::PublishDesktop(UUID* mediaId)
{
    PublishDesktop_t desktop;
    return Post(desktop, mediaId);
}

RESULT ClientLayerSession::PublishWindow(WindowHandle window, UUID* mediaId)
{
    PublishWindow_t record;
    record.window = window;
    return Post(record, mediaId);
}

RESULT ClientLayerSession::PublishImage(const std::string& path, UUID* mediaId)
{
    PublishImage_t image(path);
    return Post(image, mediaId);
}

RESULT ClientLayerSession::PublishVideo(const std::string& path, UUID* mediaId)
{
    PublishVideo_t video(path, false);
    return Post(video, mediaId);
}

RESULT ClientLayerSession::Unpublish(const UUID& mediaId)
{
    // The publisher only queues the removal: an id that is none of its
    // shares would be answered as done and change nothing.
    return WithPublisher([&](Publisher* publisher) {
        return publisher->GetPublishedShares()->Contains(mediaId) ? publisher->Unpublish(mediaId) : RESULT_INVALID_ARG;
    });
}

RESULT ClientLayerSession::UnpublishAll()
{
    return WithPublisher([](Publisher* publisher) { return publisher->UnpublishAll(); });
}

RESULT ClientLayerSession::PlayVideo(const UUID& mediaId)
{
    return WithMediaController([&](MediaController* controller) { return controller->PlayVideo(mediaId); });
}

RESULT ClientLayerSession::PauseVideo(const UUID& mediaId)
{
    return WithMediaController([&](MediaController* controller) { return controller->PauseVideo(mediaId); });
}

RESULT ClientLayerSession::SeekVideo(const UUID& mediaId, uint32_t seconds)
{
    return WithMediaController([&](MediaController* controller) { return controller->SeekVideo(mediaId, seconds); });
}

RESULT ClientLayerSession::SetVideoLoop(const UUID& mediaId, bool loop)
{
    return WithMediaController([&](MediaController* controller) { return controller->SetVideoLoop(mediaId, loop); });
}

RESULT ClientLayerSession::SetVideoVolume(const UUID& mediaId, float volume)
{
    return WithMediaController(
        [&](MediaController* controller) { return controller->SetVideoVolume(mediaId, volume); });
}

RESULT ClientLayerSession::SetVideoMute(const UUID& mediaId, bool mute)
{
    return WithMediaController([&](MediaController* controller) { return controller->SetVideoMute(mediaId, mute); });
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
