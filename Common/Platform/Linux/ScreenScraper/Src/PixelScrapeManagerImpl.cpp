#include "PixelScrapeManagerImpl.h"

#include "CriticalSection.h"
#include "CriticalSectionLock.h"
#include "FunctionGuard.h"
#include "Logger.h"
#include "PixelBuffer.h"
#include "PixelFormat.h"
#include "StringUtils.h"
#include "X11Monitors.h"
#include "X11WindowManager.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

using tavrelo::CriticalSection;
using tavrelo::CriticalSectionLock;
using tavrelo::RESULT;
using tavrelo::RESULT_CAPTURE_FAILED;
using tavrelo::RESULT_CAPTURE_WINDOW_MINIMIZED;
using tavrelo::RESULT_CAPTURE_WINDOW_OBSTRUCTED;
using tavrelo::RESULT_FAIL;
using tavrelo::RESULT_OK;
using tavrelo::platform::MonitorLayout;
using tavrelo::platform::ScreenRect;
using tavrelo::platform::SurfaceRing;
using tavrelo::platform::X11Connection;
using tavrelo::platform::X11WindowManager;
using tavrelo::vantorra::client::pixelscrape::IPixelScrapeManager;
using tavrelo::vantorra::client::pixelscrape::PixelBuffer;
using tavrelo::vantorra::client::pixelscrape::PixelScrapeManager;
using tavrelo::vantorra::client::pixelscrape::ScreenInfo_t;

namespace {

// The process-wide capture lock; a static so that it exists before main.
CriticalSection g_captureLock;

// Everything below is guarded by g_captureLock.
struct CaptureState {
    // The connection the state was built with (monitor queries); null when
    // no state exists.
    std::unique_ptr<X11Connection> control;
    std::vector<PixelScrapeManagerImpl::MonitorDevice> monitors;
    // The layout the monitors were built for: a different one means rebuild.
    MonitorLayout remembered;
};

CaptureState& State()
{
    static CaptureState state;
    return state;
}

// The part of an area on one monitor, in monitor-local pixels.
struct MonitorPart {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
    bool Empty() const { return left >= right || top >= bottom; }
};

MonitorPart PartOnMonitor(int64_t x, int64_t y, int64_t width, int64_t height, int64_t monLeft, int64_t monTop,
                          int64_t monWidth, int64_t monHeight)
{
    MonitorPart part;
    part.left = std::max<int64_t>(x - monLeft, 0);
    part.top = std::max<int64_t>(y - monTop, 0);
    part.right = std::min<int64_t>(monWidth, x - monLeft + width);
    part.bottom = std::min<int64_t>(monHeight, y - monTop + height);
    return part;
}

bool HasPixelData(const PixelBuffer* buffer)
{
    return buffer->storage && buffer->storage->GetBuffer() != nullptr;
}

uint8_t* PixelData(PixelBuffer* buffer)
{
    return reinterpret_cast<uint8_t*>(buffer->storage->GetBuffer());
}

// Information only: how the screen is set up when the capture is built.
void LogDisplaySettings(X11Connection& connection)
{
    Display* display = connection.Get();
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) {
        return;
    }
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, connection.Root());
    if (config == nullptr) {
        return;
    }
    Rotation rotation = RR_Rotate_0;
    SizeID current = XRRConfigCurrentConfiguration(config, &rotation);
    int orientation = 0;
    switch (rotation & (RR_Rotate_0 | RR_Rotate_90 | RR_Rotate_180 | RR_Rotate_270)) {
    case RR_Rotate_90:
        orientation = 1;
        break;
    case RR_Rotate_180:
        orientation = 2;
        break;
    case RR_Rotate_270:
        orientation = 3;
        break;
    default:
        orientation = 0;
        break;
    }
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Current display orientation: %d (0=0 1=90 2=180 3=270)", orientation);
    if (orientation != 0) {
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0,
                  "Desktop Duplication DISABLED for scraping due to orientation not being the default");
        XRRFreeScreenConfigInfo(config);
        return;
    }
    int count = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &count);
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Listing monitor's possible display resolutions:");
    int maxWidth = 0;
    int maxHeight = 0;
    for (int i = 0; sizes != nullptr && i < count; ++i) {
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "    Width = %4d   Height = %4d", sizes[i].width, sizes[i].height);
        if (sizes[i].width > maxWidth || (sizes[i].width == maxWidth && sizes[i].height > maxHeight)) {
            maxWidth = sizes[i].width;
            maxHeight = sizes[i].height;
        }
    }
    int curWidth = 0;
    int curHeight = 0;
    if (sizes != nullptr && current < count) {
        curWidth = sizes[current].width;
        curHeight = sizes[current].height;
    }
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Current display resolution:    Width = %4d   Height = %4d", curWidth,
              curHeight);
    LOG_WRITE(LOG_LEVEL_INFORMATION, 0, "Maximum display resolution:    Width = %4d   Height = %4d", maxWidth,
              maxHeight);
    if (curWidth == maxWidth && curHeight == maxHeight) {
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0,
                  "Desktop Duplication ENABLED for scraping (orientation and resolution match preferred settings)");
    } else {
        LOG_WRITE(LOG_LEVEL_INFORMATION, 0,
                  "Desktop Duplication DISABLED for scraping due to not using max resolution");
    }
    XRRFreeScreenConfigInfo(config);
}

bool ContainsAny(const std::string& text, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (text.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The office-version lookup reads a Windows registry key; there is no
// office installation to ask on this platform, so the answer is "not present".
RESULT GetOfficeVersion(int* version)
{
    (void)version;
    return RESULT_FAIL;
}

// The Windows-version test has no meaning on this platform: not Windows 7
// or older.
bool IsWindows7OrLesser()
{
    return false;
}

// The executable path of the process that owns the window.
RESULT StaticGetWindowProcessName(tavrelo::WindowHandle window, std::string& name)
{
    FUNCTION_GUARD_BEGIN
    uint32_t pid = X11WindowManager::GetWindowProcessId(window);
    std::string path;
    int error = 0;
    if (!X11WindowManager::GetProcessImagePath(pid, path, error)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Could not open Process with PID %u error code %d", pid, error);
        return RESULT_FAIL;
    }
    name = path;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

namespace tavrelo {
namespace vantorra {
namespace client {
namespace pixelscrape {

RESULT PixelScrapeManager::CreateInstance(IPixelScrapeManager** out)
{
    FUNCTION_GUARD_BEGIN
    if (out == nullptr) {
        return LOG_RETURN(RESULT_INVALID_POINTER);
    }
    *out = nullptr;
    auto* impl = new (std::nothrow) PixelScrapeManagerImpl();
    if (impl == nullptr) {
        return LOG_RETURN(RESULT_FAIL);
    }
    *out = impl;
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT PixelScrapeManager::GetDesktopScreenInfo(std::vector<ScreenInfo_t>& screens)
{
    return PixelScrapeManagerImpl::GetDesktopScreenInfo(screens);
}

}  // namespace pixelscrape
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo

// ---------------------------------------------------------------------------
// Screen capture

PixelScrapeManagerImpl::PixelScrapeManagerImpl()
{
    // A failed build is retried by the next operation that needs the monitors.
    acquireDevice9OnDemand();
}

PixelScrapeManagerImpl::~PixelScrapeManagerImpl()
{
    CriticalSectionLock lock(g_captureLock);
    TearDown();
}

void PixelScrapeManagerImpl::TearDown()
{
    CaptureState& state = State();
    // Threads first, so that nothing grabs any more; each ring (surfaces and
    // connection) closes once the last frame lent out of it is let go.
    for (MonitorDevice& monitor : state.monitors) {
        if (monitor.captureThread) {
            monitor.captureThread->Stop();
            monitor.captureThread.Reset();
        }
    }
    for (MonitorDevice& monitor : state.monitors) {
        monitor.ring.reset();
    }
    state.monitors.clear();
    state.control.reset();
    state.remembered = MonitorLayout();
}

RESULT PixelScrapeManagerImpl::acquireDevice9OnDemand()
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(g_captureLock);
    CaptureState& state = State();

    if (state.control) {
        // The server reports layout changes as events on the control
        // connection, so the common case costs no round trip.
        bool rebuild = false;
        if (tavrelo::platform::TakeLayoutEvents(*state.control)) {
            MonitorLayout current;
            rebuild = !tavrelo::platform::QueryMonitorLayout(*state.control, current) || current != state.remembered;
        }
        if (!rebuild && !state.monitors.empty()) {
            ScrapeThread* first = state.monitors[0].captureThread.Get();
            rebuild = first == nullptr || !first->IsRunning() || first->ThreadFuncStoppedDueToDXError();
        }
        if (!rebuild) {
            return RESULT_OK;
        }
        TearDown();
    }

    auto control = std::make_unique<X11Connection>();
    if (!control->Open()) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to acquire D3D9 - Device");
        return RESULT_FAIL;
    }
    LogDisplaySettings(*control);
    // Before the query, so that no change after it goes unnoticed.
    tavrelo::platform::SelectLayoutEvents(*control);
    MonitorLayout layout;
    if (!tavrelo::platform::QueryMonitorLayout(*control, layout)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to acquire D3D9 - Device");
        return RESULT_FAIL;
    }

    state.monitors.resize(layout.monitors.size());
    for (size_t i = 0; i < layout.monitors.size(); ++i) {
        MonitorDevice& monitor = state.monitors[i];
        const ScreenRect& rect = layout.monitors[i];
        monitor.adapter = static_cast<int32_t>(i);
        monitor.width = rect.width;
        monitor.height = rect.height;
        monitor.left = rect.left;
        monitor.top = rect.top;

        auto device = std::make_unique<X11Connection>();
        if (!device->Open()) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to get create device for monitor %d", static_cast<int>(i));
            continue;
        }
        // Without a single surface every copy would wait out its full
        // time-out; such a monitor counts as one whose device failed.
        std::shared_ptr<SurfaceRing> ring =
            SurfaceRing::Create(std::move(device), rect, kInitialSurfaces, kMaxSurfaces);
        if (!ring) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to get create device for monitor %d", static_cast<int>(i));
            continue;
        }
        monitor.ring = ring;
        auto* thread = new (std::nothrow) ScrapeThread(std::move(ring), monitor);
        if (thread == nullptr) {
            continue;
        }
        monitor.captureThread.Attach(thread);
        thread->ThreadStart(-1);
    }
    state.remembered = layout;
    state.control = std::move(control);
    return RESULT_OK;
    FUNCTION_GUARD_END
}

bool PixelScrapeManagerImpl::getScreenAreaDXFrontBuffer(PixelBuffer* buffer, int x, int y, int width, int height)
{
    FUNCTION_GUARD_BEGIN
    if (buffer == nullptr) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "pBuffer came into this function as NULL... leaving.");
        return false;
    }
    CriticalSectionLock lock(g_captureLock);
    if (tavrelo::Failed(acquireDevice9OnDemand())) {
        return false;
    }
    // A negative size would make a nonsense allocation; an empty one has no pixels.
    if (width <= 0 || height <= 0) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to allocate data for scraping content: %d x %d", width, height);
        return false;
    }
    std::vector<MonitorDevice>& monitors = State().monitors;
    // The area is one whole monitor, on no other: its surface may be lent.
    const MonitorDevice* whole = nullptr;
    int touched = 0;
    for (MonitorDevice& monitor : monitors) {
        // Every thread learns the area, so those whose monitor lies outside it sleep.
        if (monitor.captureThread) {
            monitor.captureThread->SetScrapeParameters(x, y, width, height);
        }
        if (!PartOnMonitor(x, y, width, height, monitor.left, monitor.top, monitor.width, monitor.height).Empty()) {
            ++touched;
            if (monitor.left == x && monitor.top == y && monitor.width == width && monitor.height == height) {
                whole = &monitor;
            }
        }
    }
    if (touched != 1) {
        whole = nullptr;
    }
    uint8_t* pixels = nullptr;
    auto prepare = [&] {
        buffer->ensureSize(width, height);
        if (!HasPixelData(buffer)) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to allocate data for scraping content: %d x %d", width, height);
            return false;
        }
        pixels = PixelData(buffer);
        return true;
    };
    if (whole == nullptr && !prepare()) {
        return false;
    }

    for (MonitorDevice& monitor : monitors) {
        MonitorPart part = PartOnMonitor(x, y, width, height, monitor.left, monitor.top, monitor.width, monitor.height);
        if (part.Empty()) {
            continue;
        }
        ScrapeThread* thread = monitor.captureThread.Get();
        if (thread == nullptr) {
            return false;
        }
        ScrapeThread::Surface surface = thread->GetBuffer();
        if (!surface) {
            return false;
        }
        if (&monitor == whole) {
            tavrelo::RefHolder<tavrelo::RefCountedBuffer> lent = SurfaceRing::Lend(monitor.ring, surface);
            if (lent) {
                buffer->storage = lent;
                buffer->width = width;
                buffer->height = height;
                buffer->setFormat(tavrelo::BGRA);
                return true;
            }
            // Too many frames held: this one is a copy, as for any area.
            if (!prepare()) {
                thread->ReturnBuffer(std::move(surface));
                return false;
            }
        }
        const size_t rowBytes = static_cast<size_t>(part.right - part.left) * 4u;
        const int64_t rows = part.bottom - part.top;
        const int64_t destColumn = monitor.left + part.left - x;
        const int64_t destRow = monitor.top + part.top - y;
        const uint8_t* source = surface->Bits() + part.top * surface->Pitch() + part.left * 4;
        uint8_t* dest = pixels + (destRow * width + destColumn) * 4;
        // Row by row: the frame buffer is the same block every time, and
        // ordinary stores keep it in the cache for whoever reads it next.
        for (int64_t r = 0; r < rows; ++r) {
            std::memcpy(dest + r * width * 4, source + r * surface->Pitch(), rowBytes);
        }
        thread->ReturnBuffer(std::move(surface));
    }
    buffer->setFormat(tavrelo::BGRA);
    return true;
    FUNCTION_GUARD_END
}

RESULT PixelScrapeManagerImpl::getWindowContentRect(PixelBuffer* buffer, const ScreenRect* area)
{
    if (area == nullptr) {
        return RESULT_FAIL;
    }
    return getScreenAreaDXFrontBuffer(buffer, area->left, area->top, area->width, area->height) ? RESULT_OK
                                                                                                : RESULT_FAIL;
}

RESULT PixelScrapeManagerImpl::GetDesktopContents(PixelBuffer* buffer, int monitor)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(g_captureLock);
    if (tavrelo::Failed(acquireDevice9OnDemand())) {
        return RESULT_FAIL;
    }
    const std::vector<MonitorDevice>& monitors = State().monitors;
    if (monitor < 0 || static_cast<size_t>(monitor) >= monitors.size()) {
        return RESULT_FAIL;
    }
    const MonitorDevice& device = monitors[static_cast<size_t>(monitor)];
    ScreenRect rect{device.left, device.top, device.width, device.height};
    return getWindowContentRect(buffer, &rect);
    FUNCTION_GUARD_END
}

RESULT PixelScrapeManagerImpl::GetDesktopScreenInfo(std::vector<ScreenInfo_t>& screens)
{
    FUNCTION_GUARD_BEGIN
    CriticalSectionLock lock(g_captureLock);
    if (tavrelo::Failed(acquireDevice9OnDemand())) {
        return RESULT_FAIL;
    }
    screens.clear();
    const std::vector<MonitorDevice>& monitors = State().monitors;
    for (size_t i = 0; i < monitors.size(); ++i) {
        ScreenInfo_t info;
        info.index = static_cast<int32_t>(i);
        info.primary = i == 0;
        info.left = monitors[i].left;
        info.top = monitors[i].top;
        info.width = monitors[i].width;
        info.height = monitors[i].height;
        screens.push_back(info);
    }
    return RESULT_OK;
    FUNCTION_GUARD_END
}

RESULT PixelScrapeManagerImpl::GetMousePos(float* x, float* y, WindowHandle window)
{
    FUNCTION_GUARD_BEGIN
    if (x == nullptr || y == nullptr) {
        return RESULT_FAIL;
    }
    int32_t px = 0;
    int32_t py = 0;
    if (!X11WindowManager::GetCursorPos(px, py)) {
        return RESULT_FAIL;
    }
    if (window != 0) {
        ScreenRect client;
        if (!X11WindowManager::GetClientRect(window, client)) {
            return RESULT_FAIL;
        }
        const int32_t right = client.left + client.width;
        const int32_t bottom = client.top + client.height;
        if (px < client.left || px >= right || py < client.top || py >= bottom) {
            return RESULT_FAIL;
        }
        *x = static_cast<float>(px - client.left) / static_cast<float>(client.width);
        *y = 1.0f - static_cast<float>(py - client.top) / static_cast<float>(client.height);
        return RESULT_OK;
    }
    CriticalSectionLock lock(g_captureLock);
    const std::vector<MonitorDevice>& monitors = State().monitors;
    if (monitors.empty() || monitors[0].width <= 0 || monitors[0].height <= 0) {
        return RESULT_FAIL;
    }
    const MonitorDevice& first = monitors[0];
    *x = static_cast<float>(px - first.left) / static_cast<float>(first.width);
    *y = static_cast<float>(py - first.top) / static_cast<float>(first.height);
    if (*x >= 0.0f && *x <= 1.0f && *y >= 0.0f && *y <= 1.0f) {
        *y = 1.0f - *y;
        return RESULT_OK;
    }
    return RESULT_FAIL;
    FUNCTION_GUARD_END
}

// ---------------------------------------------------------------------------
// Capture thread

namespace {

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PixelScrapeManagerImpl::ScrapeThread::ScrapeThread(std::shared_ptr<SurfaceRing> ring, const MonitorDevice& monitor)
    : m_ring(std::move(ring)), m_monitorLeft(monitor.left), m_monitorTop(monitor.top), m_monitorWidth(monitor.width),
      m_monitorHeight(monitor.height)
{
}

PixelScrapeManagerImpl::ScrapeThread::~ScrapeThread()
{
    Stop();
    m_ring->Give(std::move(m_finished.surface));
}

void PixelScrapeManagerImpl::ScrapeThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_woken = true;
    }
    m_changed.notify_all();
    Thread::Wake();
}

bool PixelScrapeManagerImpl::ScrapeThread::AreaOnMonitor() const
{
    return !PartOnMonitor(m_x, m_y, m_width, m_height, m_monitorLeft, m_monitorTop, m_monitorWidth, m_monitorHeight)
                .Empty();
}

PixelScrapeManagerImpl::ScrapeThread::Surface PixelScrapeManagerImpl::ScrapeThread::TakeFreeSurface()
{
    Surface surface = m_ring->Take();
    if (!surface && m_finished.surface) {
        // Superseded by the copy about to be made.
        surface = std::move(m_finished.surface);
        m_finished.copyStart = 0;
    }
    return surface;
}

PixelScrapeManagerImpl::ScrapeThread::Surface PixelScrapeManagerImpl::ScrapeThread::GetBuffer(int32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const int64_t now = NowNs();
    m_pace.NoteRequest(now);
    auto fresh = [&] { return m_finished.surface && m_pace.IsFresh(m_finished.copyStart, now); };
    if (!fresh()) {
        // A copy under way since a moment ago will do; else one starts now.
        if (!m_pace.IsFresh(m_copyingSince, now)) {
            m_copyWanted = true;
            lock.unlock();
            Wake();
            lock.lock();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        if (!m_changed.wait_until(lock, deadline, [&] { return fresh() || IsStopRequested(); }) || !fresh()) {
            return nullptr;
        }
    }
    Surface surface = std::move(m_finished.surface);
    m_finished.copyStart = 0;
    return surface;
}

void PixelScrapeManagerImpl::ScrapeThread::ReturnBuffer(Surface surface)
{
    if (!surface) {
        return;
    }
    m_ring->Give(std::move(surface));
    m_changed.notify_all();
}

void PixelScrapeManagerImpl::ScrapeThread::SetScrapeParameters(int x, int y, int width, int height)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (x == m_x && y == m_y && width == m_width && height == m_height) {
            return;
        }
        m_x = x;
        m_y = y;
        m_width = width;
        m_height = height;
        m_waitForNewArea = false;
    }
    Wake();
}

bool PixelScrapeManagerImpl::ScrapeThread::OnStart()
{
    m_scrapeThread.Bind();
    return true;
}

bool PixelScrapeManagerImpl::ScrapeThread::SleepUntilWoken(std::unique_lock<std::mutex>& lock)
{
    // A thread that is not woken any more (its consumer went idle) still
    // gives the ring's extra surfaces back when they are due.
    const int64_t trim = m_ring->NextTrim();
    if (trim == 0) {
        return false;
    }
    const int64_t wait = trim - NowNs();
    if (wait > 0) {
        m_changed.wait_for(lock, std::chrono::nanoseconds(wait), [this] { return m_woken || IsStopRequested(); });
    }
    return true;
}

bool PixelScrapeManagerImpl::ScrapeThread::ThreadFunc()
{
    if (!THREAD_CHECK(m_scrapeThread)) {
        return false;
    }
    // Frames lent out of the ring leave the capture short: one more surface
    // before the next copy, so the consumer may lend that one too. Once the
    // lent frames no longer need them, the extra surfaces go again.
    m_ring->GrowIfShort();
    m_ring->TrimIfIdle(NowNs());
    std::unique_lock<std::mutex> lock(m_lock);
    m_woken = false;
    if (m_waitForNewArea || !AreaOnMonitor()) {
        return SleepUntilWoken(lock);
    }
    if (!m_copyWanted) {
        // No pace to copy ahead for: nothing to do until the next request.
        if (!m_pace.HasPace()) {
            return SleepUntilWoken(lock);
        }
        // A copy made ahead and not yet taken serves the next request; the
        // thread sleeps on a timer to copy for the one after it, so that a
        // steady consumer neither waits nor has to wake the thread.
        const bool ahead = m_finished.surface && m_finished.ahead && m_finished.copyStart > m_pace.LastRequest();
        const int64_t wait = m_pace.CopyDue(ahead ? 2 : 1) - NowNs();
        if (wait > 0) {
            m_changed.wait_for(lock, std::chrono::nanoseconds(wait), [this] { return m_woken || IsStopRequested(); });
            return true;
        }
        if (ahead) {
            // The consumer is late or has stopped: its next request wakes the thread.
            return SleepUntilWoken(lock);
        }
    }
    Surface surface = TakeFreeSurface();
    if (!surface) {
        // Every surface is with a consumer; it gives one back (a lent one
        // comes back unannounced, hence the time-out).
        m_changed.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_ring->HasFree() || m_woken; });
        return true;
    }
    const bool ahead = !m_copyWanted;
    m_copyWanted = false;
    const int64_t copyStart = NowNs();
    m_copyingSince = copyStart;
    lock.unlock();

    int64_t timerStart = 0;
    m_frontBufferTimer.StartTimer(timerStart);
    // The copy always takes the whole monitor; the area only decides whether
    // this thread copies at all.
    const bool copied = surface->Grab(m_monitorLeft, m_monitorTop);
    if (copied) {
        m_frontBufferTimer.StopTimer(timerStart);
    }

    lock.lock();
    m_copyingSince = 0;
    if (!copied) {
        // The surface stays in the ring, so a later pass (after a new area
        // wakes the thread) still has all of them.
        m_ring->Give(std::move(surface));
        m_dxError.store(true);
        m_waitForNewArea = true;
        return SleepUntilWoken(lock);
    }
    const int64_t duration = NowNs() - copyStart;
    m_pace.NoteCopy(duration);
    m_ring->Give(std::move(m_finished.surface));
    m_finished.surface = std::move(surface);
    m_finished.copyStart = copyStart;
    m_finished.ahead = ahead;
    lock.unlock();
    m_changed.notify_all();
    return true;
}

// ---------------------------------------------------------------------------
// Window capture

namespace {

// A running slide show of the same program stands in for its document window.
tavrelo::WindowHandle SlideShowSubstitute(tavrelo::WindowHandle window)
{
    uint32_t pid = X11WindowManager::GetWindowProcessId(window);
    tavrelo::WindowHandle show = X11WindowManager::FindWindowByClass("screenClass");
    if (pid != 0 && show != 0 && X11WindowManager::IsWindow(show) && !X11WindowManager::IsIconic(show) &&
        X11WindowManager::GetWindowProcessId(show) == pid) {
        return show;
    }
    return window;
}

// Inclusive pixel rectangle, as the obstruction rule counts pixels.
struct InclusiveRect {
    int64_t x1;
    int64_t y1;
    int64_t x2;
    int64_t y2;
    bool Empty() const { return x1 > x2 || y1 > y2; }
};

}  // namespace

RESULT PixelScrapeManagerImpl::GetWindowContent(PixelBuffer* buffer, WindowHandle window)
{
    FUNCTION_GUARD_BEGIN
    window = SlideShowSubstitute(window);
    if (X11WindowManager::IsIconic(window)) {
        return RESULT_CAPTURE_WINDOW_MINIMIZED;
    }
    if (!X11WindowManager::IsWindow(window)) {
        return RESULT_CAPTURE_FAILED;
    }
    RESULT result = getWindowContentFullscreenPart(buffer, window);
    if (result == RESULT_OK || result == RESULT_CAPTURE_WINDOW_OBSTRUCTED) {
        return result;
    }
    return getWindowContentPrintWindow(buffer, window) ? RESULT_OK : RESULT_CAPTURE_FAILED;
    FUNCTION_GUARD_END
}

RESULT PixelScrapeManagerImpl::GetWindowContentRobust(PixelBuffer* buffer, WindowHandle window)
{
    FUNCTION_GUARD_BEGIN
    window = SlideShowSubstitute(window);
    if (X11WindowManager::IsIconic(window)) {
        return RESULT_CAPTURE_WINDOW_MINIMIZED;
    }
    if (!X11WindowManager::IsWindow(window)) {
        return RESULT_CAPTURE_FAILED;
    }
    return getWindowContentFullscreenPart(buffer, window);
    FUNCTION_GUARD_END
}

RESULT PixelScrapeManagerImpl::getWindowContentFullscreenPart(PixelBuffer* buffer, WindowHandle window)
{
    ScreenRect client;
    if (!X11WindowManager::GetClientRect(window, client)) {
        return RESULT_FAIL;
    }
    if (client.width == 0 || client.height == 0) {
        client.width = 1;
        client.height = 1;
    }
    if (tavrelo::Failed(getWindowContentRect(buffer, &client))) {
        return RESULT_FAIL;
    }
    return IsWindowObstructed(window) ? RESULT_CAPTURE_WINDOW_OBSTRUCTED : RESULT_OK;
}

bool PixelScrapeManagerImpl::IsWindowObstructed(WindowHandle window)
{
    FUNCTION_GUARD_BEGIN
    const uint32_t pid = X11WindowManager::GetWindowProcessId(window);
    ScreenRect client;
    if (!X11WindowManager::GetClientRect(window, client)) {
        return false;
    }
    // One pixel narrower and shorter than the client area, and the area
    // counted the same way.
    const int64_t left = client.left;
    const int64_t top = client.top;
    const int64_t right = left + client.width;
    const int64_t bottom = top + client.height;
    const InclusiveRect own{left, top, right - 2, bottom - 2};
    const int64_t area = (right - left - 1) * (bottom - top - 1);
    if (own.Empty() || area <= 0) {
        return false;
    }
    for (WindowHandle above : X11WindowManager::GetWindowsAbove(window)) {
        if (X11WindowManager::GetWindowProcessId(above) == pid || !X11WindowManager::IsWindow(above) ||
            !X11WindowManager::IsWindowVisible(above) || X11WindowManager::IsIconic(above)) {
            continue;
        }
        ScreenRect rect;
        if (!X11WindowManager::GetClientRect(above, rect)) {
            continue;
        }
        const InclusiveRect other{rect.left, rect.top, int64_t{rect.left} + rect.width - 1,
                                  int64_t{rect.top} + rect.height - 1};
        const InclusiveRect cut{std::max(own.x1, other.x1), std::max(own.y1, other.y1), std::min(own.x2, other.x2),
                                std::min(own.y2, other.y2)};
        if (other.Empty() || cut.Empty()) {
            continue;
        }
        const int64_t covered = (cut.x2 - cut.x1 + 1) * (cut.y2 - cut.y1 + 1);
        const float fraction = static_cast<float>(covered) / static_cast<float>(area);
        if (static_cast<double>(fraction) > 0.15) {
            return true;
        }
    }
    return false;
    FUNCTION_GUARD_END
}

bool PixelScrapeManagerImpl::getWindowContentPrintWindow(PixelBuffer* buffer, WindowHandle window)
{
    FUNCTION_GUARD_BEGIN
    if (buffer == nullptr) {
        return false;
    }
    ScreenRect client;
    if (!X11WindowManager::GetClientRect(window, client) || client.width <= 0 || client.height <= 0) {
        return false;
    }
    buffer->ensureSize(client.width, client.height);
    if (!HasPixelData(buffer)) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Unable to allocate data for scraping content: %d x %d", client.width,
                  client.height);
        return false;
    }
    // A copy the server refuses (window unmapped meanwhile, or partly off the
    // screen) is a failure, not a frame of stale pixels.
    if (!X11WindowManager::CopyWindowContents(window, client.width, client.height, PixelData(buffer))) {
        return false;
    }
    buffer->setFormat(tavrelo::BGRA);
    return true;
    FUNCTION_GUARD_END
}

bool PixelScrapeManagerImpl::UsesRobustScrapingMethod(WindowHandle window)
{
    FUNCTION_GUARD_BEGIN
    auto found = m_robustCache.find(window);
    if (found != m_robustCache.end()) {
        return !found->second;
    }
    m_robustCache[window] = true;

    std::string path;
    StaticGetWindowProcessName(window, path);
    std::string name;
    tavrelo::StringToUpper(path, name);

    int officeVersion = 0;
    bool robust = ContainsAny(name, {"WMPLAYER.EXE", "APPLICATIONFRAMEHOST.EXE", "SKYPE.EXE"}) ||
                  (!IsWindows7OrLesser() && ContainsAny(name, {"CHROME.EXE", "IEXPLORE.EXE"})) ||
                  (ContainsAny(name, {"WINWORD.EXE", "EXCEL.EXE", "OUTLOOK.EXE", "MSACESS.EXE", "ONENOTE.EXE",
                                      "POWERPNT.EXE", "MSPUB.EXE"}) &&
                   tavrelo::Succeeded(GetOfficeVersion(&officeVersion)) && officeVersion >= 15);
    if (robust) {
        m_robustCache[window] = false;
        return true;
    }

    // Child windows carry no process id of their own unless another program
    // embeds them; those without one belong to the top-level window's process.
    const uint32_t ownPid = X11WindowManager::GetWindowProcessId(window);
    for (WindowHandle child : X11WindowManager::GetChildWindows(window)) {
        uint32_t pid = X11WindowManager::GetWindowProcessId(child);
        if (pid == 0) {
            pid = ownPid;
        }
        std::string childPath;
        int error = 0;
        if (!X11WindowManager::GetProcessImagePath(pid, childPath, error)) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Could not open Process with PID %u error code %d", pid, error);
            continue;
        }
        std::string childName;
        tavrelo::StringToUpper(childPath, childName);
        if (ContainsAny(childName, {"MICROSOFTEDGE", "WMPLAYER.EXE"})) {
            m_robustCache[window] = false;
            break;
        }
    }
    return !m_robustCache[window];
    FUNCTION_GUARD_END
}

RESULT PixelScrapeManagerImpl::GetWindowProcessName(WindowHandle window, std::string& name)
{
    return StaticGetWindowProcessName(window, name);
}
