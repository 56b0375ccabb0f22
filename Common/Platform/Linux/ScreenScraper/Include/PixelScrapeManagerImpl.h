#pragma once

#include "Event.h"
#include "IPixelScrapeManager.h"
#include "IRefCountImpl.h"
#include "LogPerformanceTimer.h"
#include "PixelScrapeManager.h"
#include "RefHolder.h"
#include "ShmSurface.h"
#include "Thread.h"
#include "ThreadChecker.h"
#include "X11Connection.h"

#include <atomic>
#include <deque>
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
// part is the robust-method cache of the window capture.
class PixelScrapeManagerImpl : public tavrelo::vantorra::client::pixelscrape::IPixelScrapeManager,
                               public tavrelo::IRefCountImpl {
public:
    using PixelBuffer = tavrelo::vantorra::client::pixelscrape::PixelBuffer;
    using ScreenInfo_t = tavrelo::vantorra::client::pixelscrape::ScreenInfo_t;
    using WindowHandle = tavrelo::WindowHandle;
    using RESULT = tavrelo::RESULT;

    class ScrapeThread;

    // One monitor of the capture state. The device is the monitor's own X
    // connection, which its capture thread uses and its surfaces belong to.
    struct MonitorDevice {
        int32_t adapter = 0;
        std::unique_ptr<tavrelo::platform::X11Connection> device;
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
    static bool getScreenAreaDXFrontBuffer(PixelBuffer* buffer, int x, int y, int width, int height);
    static RESULT getWindowContentRect(PixelBuffer* buffer, const tavrelo::platform::ScreenRect* area);
    static RESULT GetDesktopScreenInfo(std::vector<ScreenInfo_t>& screens);

    RESULT getWindowContentFullscreenPart(PixelBuffer* buffer, WindowHandle window);
    bool getWindowContentPrintWindow(PixelBuffer* buffer, WindowHandle window);
    static bool IsWindowObstructed(WindowHandle window);

    // How long a copy waits for a monitor's next finished surface.
    static constexpr int32_t kSurfaceWaitMs = 5000;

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
// monitor it keeps copying the whole monitor into free surfaces and queues
// them as filled; consumers take the oldest filled one and give it back.
class PixelScrapeManagerImpl::ScrapeThread : public tavrelo::Thread, public tavrelo::IRefCountImpl {
public:
    using Surface = std::unique_ptr<tavrelo::platform::ShmSurface>;

    ScrapeThread(std::vector<Surface> surfaces, const MonitorDevice& monitor);
    ~ScrapeThread() override;

    // The surface filled longest ago, or null when none is finished within
    // the time-out.
    Surface GetBuffer(int32_t timeoutMs = kSurfaceWaitMs);
    void ReturnBuffer(Surface surface);
    void SetScrapeParameters(int x, int y, int width, int height);
    bool ThreadFuncStoppedDueToDXError() const { return m_dxError.load(); }

    bool OnStart() override;
    bool ThreadFunc() override;

private:
    std::deque<Surface> m_filled;
    std::mutex m_filledLock;
    tavrelo::Event m_filledEvent{true, false};
    std::deque<Surface> m_free;
    std::mutex m_freeLock;
    tavrelo::Event m_freeEvent{true, true};

    std::mutex m_areaLock;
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
    int64_t m_passStart = 0;
    tavrelo::ThreadChecker m_scrapeThread;
};
