#include "LeftMemoryHandBack.h"

#include "HeapReleaser.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
// Far more than a frame takes to come (a few milliseconds) on a busy machine.
constexpr int kLeftMemoryFrameWaitMs = 250;
// The collection of a session's script objects holds the window while it
// runs, and the heap's release after it holds each arena's lock (up to a
// second on a busy machine after the model's most posts), which a frame
// drawn meanwhile waits for. The scene animates for a few hundred
// milliseconds after a leave; each waits until frames have stopped for
// this long, several frames' time on a busy machine ...
constexpr int kLeftMemoryQuietMs = 100;
// ... but no longer than this, so that a window that keeps drawing still
// gets its memory back within seconds.
constexpr int kLeftMemoryLatestMs = 2000;
}  // namespace

LeftMemoryHandBack::LeftMemoryHandBack()
{
    m_guiThread.Bind();
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, &LeftMemoryHandBack::Advance);
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, &LeftMemoryHandBack::Advance);
}

void LeftMemoryHandBack::SetWindow(QQuickWindow* window, QQmlEngine* engine)
{
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    m_window = window;
    m_engine = engine;
}

void LeftMemoryHandBack::Begin()
{
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    MoveTo(Phase::ItemsGoing);
}

void LeftMemoryHandBack::ItemsPartlyGone()
{
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    // The phase stays: the collection after the last items still comes.
    CollectHeap();
}

void LeftMemoryHandBack::ItemsGone()
{
    if (!THREAD_CHECK(m_guiThread)) {
        return;
    }
    MoveTo(Phase::AwaitingFrame);
}

bool LeftMemoryHandBack::Busy() const
{
    THREAD_CHECK(m_guiThread);
    return m_phase != Phase::Done || !platform::HeapReleaser::ForProcess().Served(m_release);
}

bool LeftMemoryHandBack::WindowShown() const
{
    return m_window != nullptr && m_window->isExposed();
}

void LeftMemoryHandBack::MoveTo(Phase next)
{
    disconnect(m_windowWait);
    m_bound.stop();
    m_quiet.stop();
    m_phase = next;
    switch (next) {
    case Phase::AwaitingFrame:
        // The window deletes the items' nodes and textures at its next
        // frame; one not shown draws none, and a frame that does not come
        // is not waited for.
        if (WindowShown()) {
            m_windowWait = connect(m_window, &QQuickWindow::afterSynchronizing, this,
                                   &LeftMemoryHandBack::FrameSynchronized, Qt::QueuedConnection);
            m_window->update();
            m_bound.start(kLeftMemoryFrameWaitMs);
        } else {
            m_bound.start(0);
        }
        break;
    case Phase::QuietBeforeCollection:
    case Phase::QuietBeforeRelease:
        // Queued: a threaded render loop swaps on its own thread.
        m_windowWait = connect(m_window, &QQuickWindow::frameSwapped, this, &LeftMemoryHandBack::FrameSwapped,
                               Qt::QueuedConnection);
        m_quiet.start(kLeftMemoryQuietMs);
        m_bound.start(kLeftMemoryLatestMs);
        break;
    case Phase::Done:
    case Phase::ItemsGoing:
    case Phase::Collecting:
        break;
    }
}

void LeftMemoryHandBack::Advance()
{
    switch (m_phase) {
    case Phase::AwaitingFrame:
        if (WindowShown()) {
            // The collection holds the window for as long as it sweeps
            // (what the last share of items left, and whatever the scripts
            // made since): it waits until the window is quiet, past the
            // leave's last moves, and past the join of a session started
            // meanwhile. The next leave may come first; that leave then
            // runs its course and one collection follows it for both.
            MoveTo(Phase::QuietBeforeCollection);
            return;
        }
        Collect();
        return;
    case Phase::QuietBeforeCollection:
        Collect();
        return;
    case Phase::QuietBeforeRelease:
        Release();
        return;
    case Phase::Done:
    case Phase::ItemsGoing:
    case Phase::Collecting:
        // No wait of theirs ends here.
        return;
    }
}

void LeftMemoryHandBack::FrameSynchronized()
{
    // The window queues the call as it draws; a session's end queued before
    // it may have begun the next hand-back by the time it comes, and the
    // frame of the last one counts for nothing there.
    if (m_phase == Phase::AwaitingFrame) {
        Advance();
    }
}

void LeftMemoryHandBack::FrameSwapped()
{
    if (m_phase != Phase::QuietBeforeCollection && m_phase != Phase::QuietBeforeRelease) {
        return;
    }
    m_quiet.start(kLeftMemoryQuietMs);
    // One asked for by anybody else waits too.
    platform::HeapReleaser::ForProcess().Request();
}

void LeftMemoryHandBack::Collect()
{
    MoveTo(Phase::Collecting);
    // In a turn of its own, as the collections of the shares before it.
    CollectHeap();
    if (WindowShown()) {
        MoveTo(Phase::QuietBeforeRelease);
    } else {
        Release();
    }
}

void LeftMemoryHandBack::CollectHeap()
{
    // The heap trimmed before it would keep the pages that the items' script
    // objects still share with what was freed around them, and a release due
    // meanwhile waits for it: the collection's frees would wait for the
    // release's locks, and the two hand pages back at once.
    const platform::HeapReleaser::Hold hold(platform::HeapReleaser::ForProcess());
    if (m_engine != nullptr) {
        m_engine->collectGarbage();
    }
}

void LeftMemoryHandBack::Release()
{
    // The window's picture cache lets go of the pictures nothing shows any
    // more a part at a time, on a timer of its own: a part that went while
    // the release walked the heap waited for the release's lock, seconds
    // of the window's thread beside busy loops. They go now, before it, and
    // their memory with the rest.
    if (m_window != nullptr) {
        m_window->releaseResources();
    }
    m_release = platform::HeapReleaser::ForProcess().RequestNow();
    MoveTo(Phase::Done);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
