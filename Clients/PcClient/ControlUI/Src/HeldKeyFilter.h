#pragma once

#include "IKeyboardState.h"

#include <QEvent>
#include <QObject>

#include <map>
#include <memory>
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
// Return, Enter and Space act once per hold where the item with the keys
// does not take text and is not a list: a button is pressed by the press
// (or, Space, by the release) and its repeats go nowhere.
//
// The X server repeats a held key as a release and a press with the same
// time; the toolkit marks them as a repeat only when it already has the
// press as it hands on the release, which a busy window often does not. So
// an unmarked release ends the hold only if the next key event is not a
// press of the same key with the same time; where the release must not
// reach the item if it is a repeat's, the keyboard is asked whether the key
// is still down, and a release held back that way reaches the item once
// the next key event shows it was the hold's end.
//
// Made for a window, it is the window's child and filters its key events.
class HeldKeyFilter : public QObject {
public:
    // Without a keyboard to ask (null), a release is judged by the events
    // alone.
    HeldKeyFilter(QQuickWindow* window, std::unique_ptr<IKeyboardState> keyboard);

    void SetKeyboardState(std::unique_ptr<IKeyboardState> keyboard);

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
        // Kept from the item while the key was still down: a copy to hand
        // on should the hold have ended with it.
        std::unique_ptr<QKeyEvent> withheld;
    };

    bool OnKeyEvent(QEvent::Type type, const QKeyEvent& key);
    bool OnRelease(const QKeyEvent& release);
    bool IsItsRepeat(const QKeyEvent& press) const;
    // Whether the repeats of this key go nowhere where the keys are now.
    bool ActsOncePerHold(int key) const;
    void HandOnWithheldRelease();
    void OnKeysMoved();

    QQuickWindow* m_window = nullptr;
    std::unique_ptr<IKeyboardState> m_keyboard;
    // Each key that is down, by Qt::Key: true once it must not act.
    std::map<int, bool> m_held;
    std::optional<Release> m_release;
    // A withheld release on its way to the window, past this filter.
    const QKeyEvent* m_handingOn = nullptr;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
