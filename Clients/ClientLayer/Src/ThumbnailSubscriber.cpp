#include "ThumbnailSubscriber.h"

#include "FunctionGuard.h"

#include <algorithm>

namespace tavrelo {
namespace vantorra {
namespace client {

ThumbnailSubscriber::ThumbnailSubscriber(IMediaManager* mediaManager)
{
    m_mediaManager = mediaManager;
}

ThumbnailSubscriber::~ThumbnailSubscriber()
{
    Shutdown();
}

void ThumbnailSubscriber::Start()
{
    ThreadStart(-1);
}

void ThumbnailSubscriber::Shutdown()
{
    Stop();
    std::lock_guard<std::mutex> lock(m_lock);
    m_waiting.clear();
}

void ThumbnailSubscriber::Add(const UUID& elementId)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiting.push_back(elementId);
    }
    Wake();
}

void ThumbnailSubscriber::Remove(const UUID& elementId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), elementId), m_waiting.end());
}

bool ThumbnailSubscriber::ThreadFunc()
{
    FUNCTION_GUARD_BEGIN
    std::vector<UUID> batch;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const size_t count = std::min(m_waiting.size(), kMaxIdsPerRequest);
        batch.assign(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(count));
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(count));
        more = !m_waiting.empty();
    }
    if (!batch.empty() && !IsStopRequested()) {
        // As before the request went off the listener's thread: a display
        // that refuses it leaves those elements without a picture.
        m_mediaManager->SubscribeThumbnails(batch, false);
    }
    return more && !IsStopRequested();
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
