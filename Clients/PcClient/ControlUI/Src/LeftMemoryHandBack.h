#pragma once

#include "ThreadChecker.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>

class QQmlEngine;
class QQuickWindow;

namespace tavrelo {
namespace vantorra {
namespace client {

// Hands back the memory an ended session's scene leaves: as its items are
// deleted, and once they all are and the window has dropped what it drew
// them with, the script objects they leave are collected; then the heap is
// handed back to the system. The last collection and the release each wait
// for a quiet window, in a turn of their own. A session that starts
// meanwhile does not stop it; the next session's end takes over what this
// one had still to do. GUI thread only.
class LeftMemoryHandBack : public QObject {
    Q_OBJECT

public:
    LeftMemoryHandBack();

    // The window whose frames pace the steps and the engine whose script
    // heap is collected; either may be null, or go away. A window not shown
    // draws no frames, and the steps follow each other without waiting.
    void SetWindow(QQuickWindow* window, QQmlEngine* engine);
    // A session has ended and lets its items go; what the last end still
    // had to do goes with this one's.
    void Begin();
    // A share of them is deleted, in a turn of its own: what they left is
    // collected now, so that no one collection sweeps what all of them left.
    void ItemsPartlyGone();
    // The items the ended session let go of are all deleted.
    void ItemsGone();
    // From a session's end until the heap's release asked for after it has
    // run.
    bool Busy() const;

private:
    enum class Phase {
        // Nothing under way (a release asked for may still be to run).
        Done,
        // The registry deletes the ended session's items, a slice at a time.
        ItemsGoing,
        // They are gone: the window drops their nodes and textures at its
        // next frame.
        AwaitingFrame,
        // The script heap's collection waits for a quiet window.
        QuietBeforeCollection,
        // It runs, in this turn.
        Collecting,
        // The heap's release waits for a quiet window.
        QuietBeforeRelease,
    };

    // The only writer of m_phase: ends what the phase left waited for and
    // starts what the next one waits for.
    void MoveTo(Phase next);
    // The wait of the phase is over (its frame came, the window was quiet,
    // or its bound passed): the next step.
    void Advance();
    void FrameSynchronized();
    void FrameSwapped();
    void Collect();
    // Collects the script heap now, with the heap's release held off.
    void CollectHeap();
    void Release();
    bool WindowShown() const;

    mutable ThreadChecker m_guiThread;
    Phase m_phase = Phase::Done;
    QPointer<QQuickWindow> m_window;
    QPointer<QQmlEngine> m_engine;
    // The window's signal that the phase waits on: a frame in AwaitingFrame,
    // each frame drawn in the quiet phases.
    QMetaObject::Connection m_windowWait;
    // The latest the phase waits, in AwaitingFrame and the quiet phases.
    QTimer m_bound;
    // In the quiet phases: restarted by each frame drawn.
    QTimer m_quiet;
    // The heap's release asked for after the collection.
    uint64_t m_release = 0;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
