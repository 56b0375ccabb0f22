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

class IPublisher;

// What the client shares: each record publishes itself through the
// publisher's form for its own type. Records are plain values owned as
// their own type; the destructor is protected so that none is ever deleted
// through this base.
class IPublishable {
public:
    // The new element's id, or the nil id when the publisher refused (or
    // there is none).
    virtual UUID Publish(IPublisher* publisher) = 0;

protected:
    IPublishable() = default;
    IPublishable(const IPublishable&) = default;
    IPublishable& operator=(const IPublishable&) = default;
    ~IPublishable() = default;
};

// The whole desktop; the pixel format is a PixelFormat code.
struct PublishDesktop_t : public IPublishable {
    int32_t pixelFormat = 2;

    UUID Publish(IPublisher* publisher) override;
};

// One top-level window. The publisher fills the name with the image path of
// the window's process and keeps the frame cache of its own copy current.
// A copy shares the two frames, holding a reference to each.
struct PublishWindow_t : public IPublishable {
    WindowHandle window = NullWindowHandle;
    std::string name;
    int32_t pixelFormat = 2;
    int64_t lastCacheRefreshMs = 0;  // UTC ms since 1970
    uint32_t cachedWidth = 0;
    uint32_t cachedHeight = 0;
    RefHolder<RefCountedBuffer> cachedFrame;
    uint32_t previousWidth = 0;
    uint32_t previousHeight = 0;
    RefHolder<RefCountedBuffer> previousFrame;
    bool obstructed = false;

    UUID Publish(IPublisher* publisher) override;
};

struct PublishImage_t : public IPublishable {
    PublishImage_t() = default;
    explicit PublishImage_t(const std::string& imagePath) : path(imagePath) {}

    std::string path;

    UUID Publish(IPublisher* publisher) override;
};

// A local video that the display pulls from this client, or (onDisplay) a
// video that the display plays from its own folders, named by its path
// there.
struct PublishVideo_t : public IPublishable {
    PublishVideo_t() = default;
    PublishVideo_t(const std::string& videoPath, bool displaySide) : path(videoPath), onDisplay(displaySide) {}

    std::string path;
    bool onDisplay = false;

    UUID Publish(IPublisher* publisher) override;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
