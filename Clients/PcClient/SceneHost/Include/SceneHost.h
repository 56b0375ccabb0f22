#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

class QKeyEvent;
class QQuickView;
class QWidget;

namespace tavrelo {
namespace vantorra {
namespace client {

// Shows a scene's view inside a widget page, in a window container, and
// keeps the keyboard in the scene. The page's top-level window gets the
// keyboard when it is activated, and the scene's window inside it only once
// it is activated itself: the host asks for it then, and what was typed
// meanwhile reaches the scene once it has it.
class SceneHost : public QObject {
public:
    // The container is the page's child. The view goes before the host.
    SceneHost(QQuickView* view, QWidget* page);
    ~SceneHost() override;
    SceneHost(const SceneHost&) = delete;
    SceneHost& operator=(const SceneHost&) = delete;

    // The widget that shows the view, for the page's layout.
    QWidget* Container() const { return m_container.get(); }

    // Keys typed into a window the user has put away: not for the scene
    // later.
    void DropHeldKeys();

protected:
    // Keys that reach the top-level window before the scene has the
    // keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The scene takes the keyboard a moment after the window gets it. Keys
    // held longer than this were typed for something else (the window was
    // busy, the scene still loading): the held keys go to the scene all
    // together or, when the first of them is older, not at all, so that it
    // never gets the end of what was typed, nor a release without its press.
    static constexpr std::chrono::milliseconds kMaxHeldKeyAge{1000};
    // Key events held for the scene. Within kMaxHeldKeyAge honest typing
    // makes at most about 80: a fast typist's 15 keys a second, pressed and
    // released, beside a key auto-repeating at the X server's 25 a second,
    // a release and a press each (15 x 2 + 25 x 2). More than this drops
    // them all, as age does.
    static constexpr size_t kMaxHeldKeyEvents = 256;
    // A window manager may pass the keyboard through a window of its own
    // as it shows the dialog and give it back within the 100 ms Qt waits
    // before it reports a loss; Qt then reports no change, and only looking
    // again finds the keyboard back. A loss Qt does report ends the looking
    // (the window is no longer active) and the next activation starts it
    // anew, so the limit only needs to cover those 100 ms on a loaded
    // machine, where the window's thread can stall for a second or more: at
    // most 100 looks, each a few round trips to the X server.
    static constexpr std::chrono::milliseconds kKeyboardLookEvery{20};
    static constexpr std::chrono::milliseconds kKeyboardLookFor{2000};

    struct HeldKey {
        std::unique_ptr<QKeyEvent> event;
        std::chrono::steady_clock::time_point heldAt;
    };

    void KeepKeyboardInScene(QWindow* focusWindow);
    void GiveTheSceneTheKeyboard();
    void ReplayHeldKeys();

    QPointer<QQuickView> m_view;
    QWidget* m_page = nullptr;
    std::unique_ptr<QWidget> m_container;
    // The top-level window while it has the keyboard and the scene not yet;
    // what is typed meanwhile, in order, goes to the scene once it has it.
    QPointer<QWindow> m_watchedWindow;
    std::vector<HeldKey> m_heldKeys;
    // More keys came than are held: none of them is replayed.
    bool m_heldKeysOverflowed = false;
    // Looks again while the window counts as active without the keyboard,
    // until m_keyboardLookUntil.
    QTimer m_keyboardLook;
    std::chrono::steady_clock::time_point m_keyboardLookUntil{};
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
