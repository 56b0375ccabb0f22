#include "SceneHost.h"

#include "WindowFocus.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickView>
#include <QWidget>

namespace tavrelo {
namespace vantorra {
namespace client {

SceneHost::SceneHost(QQuickView* view, QWidget* page)
    : m_view(view), m_page(page), m_container(QWidget::createWindowContainer(view, page))
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &SceneHost::KeepKeyboardInScene);
    m_keyboardLook.setSingleShot(true);
    m_keyboardLook.setInterval(kKeyboardLookEvery);
    connect(&m_keyboardLook, &QTimer::timeout, this, &SceneHost::GiveTheSceneTheKeyboard);
}

SceneHost::~SceneHost()
{
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
    }
}

bool SceneHost::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool forTheScene = watched == m_watchedWindow && (type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
                             QGuiApplication::focusWindow() != m_view;
    if (forTheScene && m_heldKeys.size() >= kMaxHeldKeyEvents) {
        m_heldKeys.clear();
        m_heldKeysOverflowed = true;
    }
    if (forTheScene && !m_heldKeysOverflowed) {
        const auto* key = static_cast<QKeyEvent*>(event);
        m_heldKeys.push_back({std::make_unique<QKeyEvent>(type, key->key(), key->modifiers(), key->nativeScanCode(),
                                                          key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                                                          key->isAutoRepeat(), key->count()),
                              std::chrono::steady_clock::now()});
    }
    // The window still sees them, as it did: they count as the user's
    // activity there.
    return QObject::eventFilter(watched, event);
}

void SceneHost::ReplayHeldKeys()
{
    std::vector<HeldKey> held;
    held.swap(m_heldKeys);
    const bool overflowed = m_heldKeysOverflowed;
    m_heldKeysOverflowed = false;
    if (held.empty() || overflowed || held.front().heldAt < std::chrono::steady_clock::now() - kMaxHeldKeyAge ||
        !m_view) {
        return;
    }
    for (const HeldKey& key : held) {
        QCoreApplication::sendEvent(m_view, key.event.get());
    }
}

void SceneHost::DropHeldKeys()
{
    m_heldKeys.clear();
    m_heldKeysOverflowed = false;
}

void SceneHost::KeepKeyboardInScene(QWindow* focusWindow)
{
    m_keyboardLook.stop();
    // What was typed while the top-level window had the keyboard reaches
    // the scene now, before anything typed later.
    if (focusWindow == m_view) {
        ReplayHeldKeys();
        return;
    }
    // The top-level window has the keyboard when it is activated (shown
    // from the tray, back from a file dialog), and again when the window
    // manager hands it back after the scene took it; the scene's window
    // inside it is only a child and gets keys once it is activated itself.
    // Asked after the change is through, so that the window manager's focus
    // does not overtake the request.
    if (focusWindow == nullptr) {
        // The keyboard went to another program: nothing typed here is for
        // whatever the scene shows when the user comes back.
        DropHeldKeys();
        return;
    }
    if (focusWindow != m_page->window()->windowHandle()) {
        // Another window of the program took the keyboard (a file dialog).
        DropHeldKeys();
        return;
    }
    if (m_watchedWindow != focusWindow) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = focusWindow;
        focusWindow->installEventFilter(this);
    }
    m_keyboardLookUntil = std::chrono::steady_clock::now() + kKeyboardLookFor;
    QMetaObject::invokeMethod(this, &SceneHost::GiveTheSceneTheKeyboard, Qt::QueuedConnection);
}

void SceneHost::GiveTheSceneTheKeyboard()
{
    if (!m_view || !m_page->isActiveWindow() || QGuiApplication::focusWindow() == m_view) {
        return;
    }
    // Qt still counts the window active for a moment after another program
    // has taken the keyboard: asking for it then would take it back from
    // that program, with what was typed here. Or the window manager has it
    // for a moment and gives it back (kKeyboardLookFor).
    QWindow* topLevel = m_page->window()->windowHandle();
    if (topLevel != nullptr && !tavrelo::platform::HoldsKeyboard(*topLevel)) {
        DropHeldKeys();
        if (std::chrono::steady_clock::now() < m_keyboardLookUntil) {
            m_keyboardLook.start();
        }
        return;
    }
    tavrelo::platform::GiveKeyboardTo(m_view);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
