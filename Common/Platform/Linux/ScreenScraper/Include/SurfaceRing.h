#pragma once

#include "RefCountedBuffer.h"
#include "RefHolder.h"
#include "ShmSurface.h"
#include "ThreadChecker.h"
#include "X11Connection.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrelo {
namespace platform {

// The screen-sized surfaces of one monitor and the connection they belong
// to. The monitor's capture thread and every frame lent out of the ring
// share it, so a frame let go of after the capture was rebuilt (another
// layout or resolution) still goes back to live memory; the last owner
// closes the surfaces, then the connection. Only the capture thread (or the
// builder, before the thread starts) talks to the server through it.
class SurfaceRing {
    struct Key {};  // for make_shared: rings are made by Create only

public:
    using Surface = std::unique_ptr<ShmSurface>;

    // Surfaces the capture keeps for itself however many frames are lent:
    // one being filled and one finished for the next request.
    static constexpr int32_t kKeptForCapture = 2;
    // How long surfaces above the initial count stay unneeded by the frames
    // lent before they are given back.
    static constexpr int64_t kIdleTrimNs = 1000000000;

    // A ring of the screen rectangle that grows to at most `cap` surfaces,
    // `initial` of them made now; null when not one can be made.
    static std::shared_ptr<SurfaceRing> Create(std::unique_ptr<X11Connection> connection, const ScreenRect& rect,
                                               int32_t initial, int32_t cap);
    SurfaceRing(Key, std::unique_ptr<X11Connection> connection, const ScreenRect& rect, int32_t initial, int32_t cap);
    ~SurfaceRing();
    SurfaceRing(const SurfaceRing&) = delete;
    SurfaceRing& operator=(const SurfaceRing&) = delete;

    // The free surface given back last; null when none is free.
    Surface Take();
    void Give(Surface surface);
    bool HasFree() const;

    // One more surface (made now, a few round trips) while lent frames leave
    // the capture no more than it keeps and the cap allows. Only on the
    // thread that grabs into the surfaces: the connection is its.
    void GrowIfShort();
    // Gives back free surfaces above the initial count that the frames lent
    // in the last kIdleTrimNs did not need; now is steady-clock ns. Only on
    // the thread that grabs into the surfaces.
    void TrimIfIdle(int64_t now);
    // When TrimIfIdle may give surfaces back; 0 while the ring holds no
    // more than its initial count.
    int64_t NextTrim() const;

    // Lends the surface as a counted buffer over its pixels, taking it from
    // the caller; its last Release gives the surface back. Null (the
    // surface left with the caller) when its rows have gaps or lending it
    // would leave the capture fewer than kKeptForCapture surfaces.
    static RefHolder<RefCountedBuffer> Lend(const std::shared_ptr<SurfaceRing>& ring, Surface& surface);

    int32_t Count() const;

private:
    class LentSurface;

    void Returned(Surface surface);

    // Declared first: the surfaces must go before their connection does.
    std::unique_ptr<X11Connection> m_connection;
    const ScreenRect m_rect;
    const int32_t m_initial;
    const int32_t m_cap;

    mutable std::mutex m_lock;
    std::vector<Surface> m_free;  // the back was given back last
    int32_t m_count = 0;          // made, wherever they are now
    int32_t m_lent = 0;
    // The most frames lent at once since m_trimWindowStart.
    int32_t m_peakLent = 0;
    int64_t m_trimWindowStart = 0;
    ThreadChecker m_grabThread;
};

}  // namespace platform
}  // namespace tavrelo
