// Live frames: ProvideFrame on the capture threads of the live shares, and
// what it reports to the publisher's thread (pointer position, obstruction).

#include "Publisher.h"

#include "ComponentStreams.h"
#include "CriticalSectionLock.h"
#include "DateTime.h"
#include "FunctionGuard.h"
#include "PixelBuffer.h"

#include <algorithm>
#include <cstdint>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

// The cached frame of a robust window is refreshed at most this often.
constexpr int64_t kCacheRefreshMs = 1000;

// Hands out a frame with a reference for the caller.
RESULT HandOut(uint32_t width, uint32_t height, RefCountedBuffer* frame, int32_t* outWidth, int32_t* outHeight,
               int32_t* outStride, RefCountedBuffer** pixels)
{
    if (frame == nullptr || frame->GetBuffer() == nullptr) {
        return RESULT_FAIL;
    }
    *outWidth = static_cast<int32_t>(width);
    *outHeight = static_cast<int32_t>(height);
    *outStride = static_cast<int32_t>(width * 4);
    frame->AddRef();
    *pixels = frame;
    return RESULT_OK;
}

}  // namespace

const char Publisher::WHITELIST_KEY[] = "Whitelist";

std::string Publisher::RobustListName(const std::string& programPath)
{
    // The store refuses '/' in a value name; the list's names keep the
    // path's other characters as they are.
    std::string name = programPath;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

bool Publisher::IsOnRobustList(const std::string& programPath)
{
    if (!m_settingsStore || programPath.empty()) {
        return false;
    }
    bool listed = false;
    return Succeeded(m_settingsStore->GetValueExists(WHITELIST_KEY, RobustListName(programPath), &listed)) && listed;
}

int32_t Publisher::ProvideFrame(const UUID& elementId, int32_t* width, int32_t* height, int32_t* stride,
                                RefCountedBuffer** pixels)
{
    FUNCTION_GUARD_BEGIN
    if (width == nullptr || height == nullptr || stride == nullptr || pixels == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    // Held for the whole frame: the captures of all live shares run one
    // after another, and no share table changes under a capture.
    CriticalSectionLock lock(m_frameLock);
    if (!m_capture) {
        return RESULT_FAIL;
    }
    pixelscrape::PixelBuffer buffer;
    float x = -1.0f;
    float y = -1.0f;
    bool positionKnown = false;
    PublishWindow_t* share = nullptr;
    RESULT r = RESULT_OK;
    if (!m_desktopShareId.IsNil() && elementId == m_desktopShareId) {
        positionKnown = Succeeded(m_capture->GetMousePos(&x, &y, NullWindowHandle));
        if (m_desktopWidth > 0) {
            // A buffer of the last frame's size is kept by the capture;
            // another size replaces it.
            buffer.storage = m_desktopFrames.Take(m_desktopWidth * m_desktopHeight * 4);
            if (buffer.storage) {
                buffer.width = m_desktopWidth;
                buffer.height = m_desktopHeight;
            }
        }
        r = m_capture->GetDesktopContents(&buffer, 0);
        if (Succeeded(r) && static_cast<int64_t>(buffer.width) * buffer.height * 4 <= INT32_MAX) {
            m_desktopWidth = buffer.width;
            m_desktopHeight = buffer.height;
        }
    } else {
        auto it = m_windowShares.find(elementId);
        if (it == m_windowShares.end()) {
            return RESULT_FAIL;
        }
        share = &it->second;
        positionKnown = Succeeded(m_capture->GetMousePos(&x, &y, share->window));
        // Read for every frame: a change to the list takes effect at once.
        bool robust = IsOnRobustList(share->name);
        if (robust) {
            r = m_capture->GetWindowContentRobust(&buffer, share->window);
        } else {
            r = m_capture->GetWindowContent(&buffer, share->window);
            robust = m_capture->UsesRobustScrapingMethod(share->window);
        }
        const int64_t now = static_cast<int64_t>(GetSystemTimeMs());
        // A clock set back does not count as time passed.
        if (Succeeded(r) && robust && now - share->lastCacheRefreshMs > kCacheRefreshMs) {
            if (share->cachedWidth != 0) {
                share->previousWidth = share->cachedWidth;
                share->previousHeight = share->cachedHeight;
                share->previousFrame = share->cachedFrame;
            }
            share->cachedWidth = static_cast<uint32_t>(buffer.width);
            share->cachedHeight = static_cast<uint32_t>(buffer.height);
            share->cachedFrame = buffer.storage;
            share->lastCacheRefreshMs = now;
        }
        if (r == RESULT_CAPTURE_WINDOW_MINIMIZED) {
            // A minimised window shows the frame from one refresh before the
            // last, which the minimising did not spoil.
            if (share->previousWidth != 0) {
                return HandOut(share->previousWidth, share->previousHeight, share->previousFrame.Get(), width, height,
                               stride, pixels);
            }
            if (share->cachedWidth != 0) {
                return HandOut(share->cachedWidth, share->cachedHeight, share->cachedFrame.Get(), width, height, stride,
                               pixels);
            }
            return r;
        }
    }
    if (Failed(r)) {
        if (r == RESULT_CAPTURE_WINDOW_MINIMIZED || r == RESULT_CAPTURE_ERROR) {
            return r;
        }
        if (r == RESULT_CAPTURE_WINDOW_OBSTRUCTED) {
            if (share != nullptr && !share->obstructed) {
                share->obstructed = true;
                ComponentCall call(*this, OP_WINDOW_OBSTRUCTED);
                elementId.Serialize(call.Request());
                call.Post();
            }
            return r;
        }
        // The window is gone or cannot be captured: the share ends.
        Unpublish(elementId);
        return r;
    }
    if (share != nullptr && share->obstructed) {
        ComponentCall call(*this, OP_WINDOW_UNOBSTRUCTED);
        elementId.Serialize(call.Request());
        call.Post();
        share->obstructed = false;
    }
    r = HandOut(static_cast<uint32_t>(buffer.width), static_cast<uint32_t>(buffer.height), buffer.storage.Get(), width,
                height, stride, pixels);
    if (Succeeded(r) && positionKnown) {
        QueueMousePosition(elementId, x, y);
    }
    return r;
    FUNCTION_GUARD_END
}

void Publisher::QueueMousePosition(const UUID& elementId, float x, float y)
{
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_mouseLock);
        queued = !m_mousePositions.insert_or_assign(elementId, std::make_pair(x, y)).second;
    }
    // The queued report sends whatever position is the latest when it runs.
    if (!queued) {
        ComponentCall call(*this, OP_REPORT_MOUSE_POSITION);
        elementId.Serialize(call.Request());
        call.Post();
    }
}

RESULT Publisher::HandleReportMousePosition(IDataStream* request)
{
    const UUID elementId = ReadId(request);
    std::pair<float, float> position;
    {
        std::lock_guard<std::mutex> lock(m_mouseLock);
        auto it = m_mousePositions.find(elementId);
        if (it == m_mousePositions.end()) {
            return RESULT_OK;
        }
        position = it->second;
        m_mousePositions.erase(it);
    }
    RefHolder<IMediaControl> control;
    m_mediaManager->GetMediaControl(elementId, &control);
    if (!control) {
        return RESULT_OK;
    }
    return control->SetMousePosition(position.first, position.second);
}

RESULT Publisher::HandleWindowObstruction(IDataStream* request, bool obstructed)
{
    const UUID elementId = ReadId(request);
    // A share that has ended since is still signalled, with no window.
    PublishWindow_t record;
    FindWindowShare(elementId, &record);
    if (obstructed) {
        m_mediaManager->SignalMediaObstructed(elementId);
        Notify([&](INotify* n) { n->OnWindowObstructed(record.window); });
    } else {
        m_mediaManager->SignalMediaUnobstructed(elementId);
        Notify([&](INotify* n) { n->OnWindowUnobstructed(record.window); });
    }
    return RESULT_OK;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
