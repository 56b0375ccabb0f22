#pragma once

#include "IMediaManager.h"
#include "RefHolder.h"
#include "Thread.h"
#include "UUID.h"

#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Asks the display for the thumbnails of new elements on a thread of its
// own, so that the notifications behind a new element never wait for the
// display's answer: a display that reports hundreds of posts at a join would
// otherwise hold every one of them up for a round trip each. Elements that
// come while a request is under way go together in the next one.
class ThumbnailSubscriber : public Thread {
public:
    explicit ThumbnailSubscriber(IMediaManager* mediaManager);
    ~ThumbnailSubscriber() override;
    ThumbnailSubscriber(const ThumbnailSubscriber&) = delete;
    ThumbnailSubscriber& operator=(const ThumbnailSubscriber&) = delete;

    void Start();
    // Waits for the request under way; what waits is not asked for.
    void Shutdown();

    void Add(const UUID& elementId);
    // An element that went: not asked for, or, when the request under way
    // holds it, given up again once that request is answered.
    void Remove(const UUID& elementId);

    // Ids per request: 16 KB of them, a few requests for the largest model.
    static constexpr size_t kMaxIdsPerRequest = 1024;

    bool ThreadFunc() override;

private:
    RefHolder<IMediaManager> m_mediaManager;
    std::mutex m_lock;
    // In the order they came; each at most once, as the model holds each
    // element once, so never more than the model's elements.
    std::vector<UUID> m_waiting;
    // The request under way, and those of it that went meanwhile.
    std::set<UUID> m_sending;
    std::vector<UUID> m_goneWhileSending;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
