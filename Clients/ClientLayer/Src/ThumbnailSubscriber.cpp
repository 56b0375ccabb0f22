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
    m_sending.clear();
    m_goneWhileSending.clear();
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
    // Without waiting for the display: its subscription is undone once the
    // request under way is answered.
    if (m_sending.count(elementId) != 0) {
        m_goneWhileSending.push_back(elementId);
    }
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
        m_sending.insert(batch.begin(), batch.end());
    }
    if (!batch.empty() && !IsStopRequested()) {
        // As before the request went off the listener's thread: a display
        // that refuses it leaves those elements without a picture.
        m_mediaManager->SubscribeThumbnails(batch, false);
    }
    std::vector<UUID> gone;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sending.clear();
        gone.swap(m_goneWhileSending);
        more = !m_waiting.empty();
    }
    if (!gone.empty()) {
        m_mediaManager->UnsubscribeThumbnails(gone, false);
    }
    return more && !IsStopRequested();
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
