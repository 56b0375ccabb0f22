#include "SurfaceRing.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>
#include <new>

namespace tavrelo {
namespace platform {

// A frame lent out of the ring: the surface's pixels under a reference
// count. Holds the ring, so the surface has somewhere to go back to, and the
// ring's connection stays open, however late the last holder lets go.
class SurfaceRing::LentSurface : public RefCountedBuffer {
public:
    LentSurface(std::shared_ptr<SurfaceRing> ring, Surface surface, int32_t size)
        : RefCountedBuffer(reinterpret_cast<char*>(surface->Bits()), size), m_ring(std::move(ring)),
          m_surface(std::move(surface))
    {
    }
    ~LentSurface() override { m_ring->Returned(std::move(m_surface)); }

private:
    std::shared_ptr<SurfaceRing> m_ring;
    Surface m_surface;
};

std::shared_ptr<SurfaceRing> SurfaceRing::Create(std::unique_ptr<X11Connection> connection, const ScreenRect& rect,
                                                 int32_t initial, int32_t cap)
{
    if (!connection || !connection->IsOpen()) {
        return nullptr;
    }
    auto ring = std::make_shared<SurfaceRing>(Key{}, std::move(connection), rect, initial, cap);
    for (int32_t i = 0; i < ring->m_initial; ++i) {
        Surface surface = ShmSurface::Create(*ring->m_connection, rect.left, rect.top, rect.width, rect.height);
        if (surface) {
            ring->m_free.push_back(std::move(surface));
            ++ring->m_count;
        }
    }
    if (ring->m_count == 0) {
        return nullptr;
    }
    // The first surface is used first.
    std::reverse(ring->m_free.begin(), ring->m_free.end());
    return ring;
}

SurfaceRing::SurfaceRing(Key, std::unique_ptr<X11Connection> connection, const ScreenRect& rect, int32_t initial,
                         int32_t cap)
    : m_connection(std::move(connection)), m_rect(rect), m_initial(std::min(initial, cap)), m_cap(cap)
{
}

SurfaceRing::~SurfaceRing() = default;

SurfaceRing::Surface SurfaceRing::Take()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_free.empty()) {
        return nullptr;
    }
    Surface surface = std::move(m_free.back());
    m_free.pop_back();
    return surface;
}

void SurfaceRing::Give(Surface surface)
{
    if (!surface) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_free.push_back(std::move(surface));
}

bool SurfaceRing::HasFree() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_free.empty();
}

void SurfaceRing::GrowIfShort()
{
    if (!THREAD_CHECK(m_grabThread)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_count >= m_cap || m_count - m_lent > kKeptForCapture) {
            return;
        }
        ++m_count;  // taken now, so the count never passes the cap
    }
    Surface surface = ShmSurface::Create(*m_connection, m_rect.left, m_rect.top, m_rect.width, m_rect.height);
    std::lock_guard<std::mutex> lock(m_lock);
    if (surface) {
        m_free.push_back(std::move(surface));
    } else {
        --m_count;
    }
}

void SurfaceRing::TrimIfIdle(int64_t now)
{
    if (!THREAD_CHECK(m_grabThread)) {
        return;
    }
    std::vector<Surface> surplus;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_count > m_initial && now - m_trimWindowStart < kIdleTrimNs) {
            return;
        }
        // As many as GrowIfShort would have made for the most frames lent
        // at once lately: fewer would only be made again.
        const int32_t needed = std::max(m_initial, m_peakLent + kKeptForCapture + 1);
        // Only free ones, those given back longest ago first.
        const auto drop = static_cast<std::ptrdiff_t>(
            std::min<size_t>(m_free.size(), static_cast<size_t>(std::max(0, m_count - needed))));
        surplus.assign(std::make_move_iterator(m_free.begin()), std::make_move_iterator(m_free.begin() + drop));
        m_free.erase(m_free.begin(), m_free.begin() + drop);
        m_count -= static_cast<int32_t>(drop);
        m_trimWindowStart = now;
        m_peakLent = m_lent;
    }
    // Closed here, outside the lock: each detach is a round trip.
}

int64_t SurfaceRing::NextTrim() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count > m_initial ? m_trimWindowStart + kIdleTrimNs : 0;
}

RefHolder<RefCountedBuffer> SurfaceRing::Lend(const std::shared_ptr<SurfaceRing>& ring, Surface& surface)
{
    RefHolder<RefCountedBuffer> out;
    if (!ring || !surface || surface->Pitch() != surface->Width() * 4) {
        return out;
    }
    const int64_t size = int64_t{surface->Pitch()} * surface->Height();
    if (size > INT32_MAX) {
        return out;
    }
    {
        std::lock_guard<std::mutex> lock(ring->m_lock);
        // The surface in hand counts as the capture's until it is lent.
        if (ring->m_count - ring->m_lent - 1 < kKeptForCapture) {
            return out;
        }
        ++ring->m_lent;
        ring->m_peakLent = std::max(ring->m_peakLent, ring->m_lent);
    }
    auto* lent = new (std::nothrow) LentSurface(ring, std::move(surface), static_cast<int32_t>(size));
    if (lent == nullptr) {
        std::lock_guard<std::mutex> lock(ring->m_lock);
        --ring->m_lent;
        return out;
    }
    out.Attach(lent);
    return out;
}

void SurfaceRing::Returned(Surface surface)
{
    std::lock_guard<std::mutex> lock(m_lock);
    --m_lent;
    m_free.push_back(std::move(surface));
}

int32_t SurfaceRing::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
}

}  // namespace platform
}  // namespace tavrelo
