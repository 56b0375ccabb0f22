#pragma once

#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "UUID.h"
#include "WindowHandle.h"

#include <cstdint>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

class Publisher;

// What the client shares: each record publishes itself through the matching
// Publisher::Publish form. Records are plain values, never destroyed through
// this base.
class IPublishable {
public:
    // The new element's id, or the nil id when the publisher refused.
    virtual UUID Publish(Publisher* publisher) = 0;

protected:
    ~IPublishable() = default;
};

// The whole desktop. Pixel format as PixelFormat numbers it.
struct PublishDesktop_t : public IPublishable {
    int32_t pixelFormat = 2;

    UUID Publish(Publisher* publisher) override;
};

// One top-level window. The publisher fills the name with the path of the
// window's program and keeps the frame cache of its own copy up to date.
// Copies share the two frames.
struct PublishWindow_t : public IPublishable {
    WindowHandle window = NullWindowHandle;
    std::string name;
    int32_t pixelFormat = 2;
    int64_t lastCacheRefreshMs = 0;
    uint32_t cachedWidth = 0;
    uint32_t cachedHeight = 0;
    RefHolder<RefCountedBuffer> cachedFrame;
    uint32_t previousWidth = 0;
    uint32_t previousHeight = 0;
    RefHolder<RefCountedBuffer> previousFrame;
    bool obstructed = false;

    UUID Publish(Publisher* publisher) override;
};

struct PublishImage_t : public IPublishable {
    PublishImage_t() = default;
    explicit PublishImage_t(const std::string& imagePath) : path(imagePath) {}

    std::string path;

    UUID Publish(Publisher* publisher) override;
};

// A local video the display pulls from this client, or (onDisplay) a video
// the display plays from its own folders, named by its path there.
struct PublishVideo_t : public IPublishable {
    PublishVideo_t() = default;
    PublishVideo_t(const std::string& videoPath, bool displaySide) : path(videoPath), onDisplay(displaySide) {}

    std::string path;
    bool onDisplay = false;

    UUID Publish(Publisher* publisher) override;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
