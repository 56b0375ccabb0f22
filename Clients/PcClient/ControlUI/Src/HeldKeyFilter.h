#pragma once

#include <QObject>

#include <map>
#include <optional>

class QKeyEvent;
class QQuickWindow;

namespace tavrelo {
namespace vantorra {
namespace client {

// A held key acts only where its press began. Once the keys move to
// another item while it is down (its press opened a dialog, or revealed a
// view, or anything else took the keys), its repeats and its release go
// nowhere: a dialog is answered, and a list row connected, by a fresh
// press. The keys that move the keys themselves (Tab, the arrows, paging)
// and the modifiers repeat as they always do.
//
// The X server repeats a held key as a release and a press with the same
// time; the toolkit marks them as a repeat only when it already has the
// press as it hands on the release, which a busy window often does not. So
// an unmarked release ends the hold only if the next key event is not a
// press of the same key with the same time.
//
// Made for a window, it is the window's child and filters its key events.
class HeldKeyFilter : public QObject {
public:
    explicit HeldKeyFilter(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The last release not marked as a repeat, while the next key event may
    // still make it one.
    struct Release {
        int key = 0;
        quint32 scanCode = 0;
        ulong timestamp = 0;
        bool heldBack = false;
    };

    bool OnRelease(const QKeyEvent& release);
    bool IsItsRepeat(const QKeyEvent& press) const;
    void OnKeysMoved();

    // Each key that is down, by Qt::Key: true once it must not act.
    std::map<int, bool> m_held;
    std::optional<Release> m_release;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
