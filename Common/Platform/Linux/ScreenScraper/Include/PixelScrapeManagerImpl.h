#pragma once

#include "CapturePace.h"
#include "IPixelScrapeManager.h"
#include "IRefCountImpl.h"
#include "LogPerformanceTimer.h"
#include "PixelScrapeManager.h"
#include "RefHolder.h"
#include "ShmSurface.h"
#include "SurfaceRing.h"
#include "Thread.h"
#include "ThreadChecker.h"
#include "X11Connection.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {
class PixelBuffer;
}
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo

// The screen scraper. Every object shares one process-wide capture state
// (one X connection and one capture thread per monitor, each with a ring of
// screen-sized surfaces) under one re-entrant capture lock; the per-object
// part is the robust-method cache of the window capture. A capture of one
// whole monitor lends the caller the surface itself instead of a copy.
class PixelScrapeManagerImpl : public tavrelo::vantorra::client::pixelscrape::IPixelScrapeManager,
                               public tavrelo::IRefCountImpl {
public:
    using PixelBuffer = tavrelo::vantorra::client::pixelscrape::PixelBuffer;
    using ScreenInfo_t = tavrelo::vantorra::client::pixelscrape::ScreenInfo_t;
    using WindowHandle = tavrelo::WindowHandle;
    using RESULT = tavrelo::RESULT;

    class ScrapeThread;

    // One monitor of the capture state. The ring holds the monitor's own X
    // connection, which its capture thread uses and its surfaces belong to.
    struct MonitorDevice {
        int32_t adapter = 0;
        std::shared_ptr<tavrelo::platform::SurfaceRing> ring;
        tavrelo::RefHolder<ScrapeThread> captureThread;
        int32_t width = 0;
        int32_t height = 0;
        int32_t left = 0;
        int32_t top = 0;
    };

    PixelScrapeManagerImpl();
    ~PixelScrapeManagerImpl() override;

    RESULT GetWindowContent(PixelBuffer* buffer, WindowHandle window) override;
    RESULT GetWindowContentRobust(PixelBuffer* buffer, WindowHandle window) override;
    bool UsesRobustScrapingMethod(WindowHandle window) override;
    RESULT GetDesktopContents(PixelBuffer* buffer, int monitor) override;
    RESULT GetMousePos(float* x, float* y, WindowHandle window) override;
    RESULT GetWindowProcessName(WindowHandle window, std::string& name) override;

    // Builds the capture state, or rebuilds it when the monitor layout
    // changed or monitor 0's capture thread is gone or failed.
    static RESULT acquireDevice9OnDemand();
    // Copies the screen area (virtual-screen coordinates) into the buffer,
    // resized to width x height, BGRA. Pixels on no monitor stay unwritten.
    // An area that is exactly one monitor gets that monitor's surface as
    // the buffer's storage while the ring can spare it (nothing copied);
    // the surface is not filled again before the last holder lets go.
    static bool getScreenAreaDXFrontBuffer(PixelBuffer* buffer, int x, int y, int width, int height);
    static RESULT getWindowContentRect(PixelBuffer* buffer, const tavrelo::platform::ScreenRect* area);
    static RESULT GetDesktopScreenInfo(std::vector<ScreenInfo_t>& screens);

    RESULT getWindowContentFullscreenPart(PixelBuffer* buffer, WindowHandle window);
    bool getWindowContentPrintWindow(PixelBuffer* buffer, WindowHandle window);
    static bool IsWindowObstructed(WindowHandle window);

    // How long a copy waits for a monitor's next finished surface.
    static constexpr int32_t kSurfaceWaitMs = 5000;
    // Surfaces per monitor made with the capture state, and the most a ring
    // grows to while frames are lent out of it (given back once unneeded).
    static constexpr int32_t kInitialSurfaces = 4;
    static constexpr int32_t kMaxSurfaces = 8;

private:
    static void TearDown();

    // Window handle -> true for the fast method, false for the robust one.
    std::map<WindowHandle, bool> m_robustCache;
};

// Free helpers of the window capture.
// The executable path of the process that owns the window; RESULT_FAIL (and a
// log line) when the process cannot be looked at.
tavrelo::RESULT StaticGetWindowProcessName(tavrelo::WindowHandle window, std::string& name);
// The installed office version; always RESULT_FAIL here (no such installation).
tavrelo::RESULT GetOfficeVersion(int* version);
// Always false here: the system is no Windows 7 or older.
bool IsWindows7OrLesser();

// The capture thread of one monitor: while the wanted area touches its
// monitor it copies the whole monitor into one of its surfaces, timed to be
// finished just before the consumer's next request (learnt from the pace
// of the requests), or at once when a consumer finds nothing fresh. A
// consumer takes the newest finished surface and gives it back (or lends
// it on, and the last holder gives it back to the ring); an older one goes
// back to the free surfaces unread. Free surfaces are reused most recently
// used first, so the server and the consumer keep touching the same memory.
class PixelScrapeManagerImpl::ScrapeThread : public tavrelo::Thread, public tavrelo::IRefCountImpl {
public:
    using Surface = tavrelo::platform::SurfaceRing::Surface;

    ScrapeThread(std::shared_ptr<tavrelo::platform::SurfaceRing> ring, const MonitorDevice& monitor);
    ~ScrapeThread() override;

    // The newest finished surface if it is fresh, else the one a copy
    // started now finishes; null when none is finished within the time-out.
    Surface GetBuffer(int32_t timeoutMs = kSurfaceWaitMs);
    void ReturnBuffer(Surface surface);
    void SetScrapeParameters(int x, int y, int width, int height);
    bool ThreadFuncStoppedDueToDXError() const { return m_dxError.load(); }

    bool OnStart() override;
    bool ThreadFunc() override;
    // Also ends a timed wait of the thread (requests, a new area, Stop).
    void Wake() override;

private:
    // Everything here is guarded by m_lock; times are steady-clock ns.
    struct Finished {
        Surface surface;
        int64_t copyStart = 0;
        bool ahead = false;  // copied for a request still to come
    };
    bool AreaOnMonitor() const;
    Surface TakeFreeSurface();
    // What a pass returns to sleep until woken: false, or true after a timed
    // wait while the ring has surfaces to give back.
    bool SleepUntilWoken(std::unique_lock<std::mutex>& lock);

    // Declared first: the connection outlives the surface the thread holds.
    const std::shared_ptr<tavrelo::platform::SurfaceRing> m_ring;
    std::mutex m_lock;
    std::condition_variable m_changed;
    Finished m_finished;         // the newest copy, if not taken yet
    int64_t m_copyingSince = 0;  // a copy in progress started then
    bool m_copyWanted = false;   // a consumer waits for a fresh copy
    bool m_woken = false;
    bool m_waitForNewArea = false;  // after a failed copy
    tavrelo::platform::CapturePace m_pace;

    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;

    int32_t m_monitorLeft;
    int32_t m_monitorTop;
    int32_t m_monitorWidth;
    int32_t m_monitorHeight;
    std::atomic<bool> m_dxError{false};

    // One sample per finished copy; used by the thread only.
    tavrelo::LogPerformanceTimer m_frontBufferTimer{"FrontBuffer Timer", 150, true, false};
    tavrelo::ThreadChecker m_scrapeThread;
};
