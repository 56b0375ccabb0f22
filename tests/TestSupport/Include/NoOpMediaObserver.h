#pragma once

// A media-controller observer that ignores every notification: a test,
// harness or bench derives from it and overrides only what it looks at.
// Header only, so the support library itself needs no client layer; its
// users link ClientLayer.

#include "MediaController.h"

#include <cstdint>
#include <vector>

namespace tavrelo::test {

class NoOpMediaObserver : public vantorra::client::MediaController::INotify {
public:
    using PlaybackEventStruct = vantorra::client::IMediaManager::PlaybackEventStruct;

    void OnMediaAdded(const UUID&, const UUID&, const UUID&) override {}
    void OnMediaRemoved(const UUID&, const UUID&) override {}
    void OnThumbnail(const UUID&) override {}
    void OnPlaybackEvent(const UUID&, const PlaybackEventStruct&) override {}
    void OnReserved(void*) override {}
    void OnLayoutChange() override {}
    void OnDisplayAspectRatioChange(float) override {}
    void OnEnableFullScreenPreview(const UUID&) override {}
    void OnDisableFullScreenPreview() override {}
    void OnMediaAreaChange(const UUID&, int32_t) override {}
    void OnMediaStackCreated(const UUID&, const UUID&) override {}
    void OnMediaStackDestroyed(const UUID&) override {}
    void OnAddToMediaStack(const UUID&, const UUID&) override {}
    void OnRemoveFromMediaStack(const UUID&, const UUID&) override {}
    void OnReorderMediaStack(const UUID&, const std::vector<UUID>&) override {}
    void OnSetMediaStackFocusElement(const UUID&, const UUID&) override {}
};

}  // namespace tavrelo::test
