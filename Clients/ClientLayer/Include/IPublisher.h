#pragma once

#include "ResultCodes.h"
#include "UUID.h"

namespace tavrelo {
namespace vantorra {
namespace client {

struct PublishDesktop_t;
struct PublishWindow_t;
struct PublishImage_t;
struct PublishVideo_t;

// What a publish record needs of the session's publisher: one Publish per
// record type. Each writes the new element's id and queues the share; a
// non-negative result says only that it was queued.
class IPublisher {
public:
    virtual RESULT Publish(const PublishDesktop_t& desktop, UUID& elementId) = 0;
    virtual RESULT Publish(const PublishWindow_t& window, UUID& elementId) = 0;
    virtual RESULT Publish(const PublishImage_t& image, UUID& elementId) = 0;
    virtual RESULT Publish(const PublishVideo_t& video, UUID& elementId) = 0;

protected:
    ~IPublisher() = default;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
