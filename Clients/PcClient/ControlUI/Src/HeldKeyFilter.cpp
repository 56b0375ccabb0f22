#include "HeldKeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

bool MovesTheKeysOrModifies(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

bool Activates(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// A text field takes each repeat as a character; a list (or anything that
// scrolls) as a step.
bool TakesRepeats(const QQuickItem& item)
{
    return item.flags().testFlag(QQuickItem::ItemAcceptsInputMethod) || item.inherits("QQuickFlickable");
}

}  // namespace

HeldKeyFilter::HeldKeyFilter(QQuickWindow* window, std::unique_ptr<IKeyboardState> keyboard)
    : QObject(window), m_window(window), m_keyboard(std::move(keyboard))
{
    window->installEventFilter(this);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &HeldKeyFilter::OnKeysMoved);
}

void HeldKeyFilter::SetKeyboardState(std::unique_ptr<IKeyboardState> keyboard)
{
    m_keyboard = std::move(keyboard);
}

bool HeldKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusOut) {
        // The window's next key event may come long after, to another item:
        // a release held back goes nowhere, as the release of a key held
        // while the keys go to another program does.
        m_release.reset();
    }
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || event == m_handingOn) {
        return QObject::eventFilter(watched, event);
    }
    return OnKeyEvent(type, *static_cast<QKeyEvent*>(event));
}

bool HeldKeyFilter::OnKeyEvent(QEvent::Type type, const QKeyEvent& key)
{
    const bool press = type == QEvent::KeyPress;
    if (press && m_release && IsItsRepeat(key)) {
        // The hold goes on: the release before was its repeat's.
        const bool heldBack = m_release->heldBack;
        const bool withheld = m_release->withheld != nullptr;
        m_held[key.key()] = heldBack;
        m_release.reset();
        return heldBack || withheld || ActsOncePerHold(key.key());
    }
    // A release held back that no repeat's press follows ended the hold.
    HandOnWithheldRelease();
    m_release.reset();
    if (MovesTheKeysOrModifies(key.key())) {
        return false;
    }
    if (press && !key.isAutoRepeat()) {
        m_held[key.key()] = false;
        return false;
    }
    if (!press && !key.isAutoRepeat()) {
        return OnRelease(key);
    }
    // A repeat marked as such. Down before this window had the keys: not
    // pressed here.
    const auto held = m_held.find(key.key());
    return held == m_held.end() || held->second || ActsOncePerHold(key.key());
}

bool HeldKeyFilter::OnRelease(const QKeyEvent& release)
{
    const auto held = m_held.find(release.key());
    const bool heldBack = held == m_held.end() || held->second;
    if (held != m_held.end()) {
        m_held.erase(held);
    }
    // A key event not from the X server (made by the program or a test) has
    // no key code; no repeat of the server's follows it.
    if (release.nativeScanCode() == 0) {
        return heldBack;
    }
    m_release = Release{release.key(), release.nativeScanCode(), release.timestamp(), heldBack, nullptr};
    if (heldBack || !ActsOncePerHold(release.key()) || m_keyboard == nullptr ||
        m_keyboard->IsDown(release.nativeScanCode()) != IKeyboardState::Key::Down) {
        return heldBack;
    }
    // Down again or still: a repeat's release, unless the next key event
    // shows otherwise.
    m_release->withheld = std::make_unique<QKeyEvent>(
        QEvent::KeyRelease, release.key(), release.modifiers(), release.nativeScanCode(), release.nativeVirtualKey(),
        release.nativeModifiers(), release.text(), false, release.count());
    m_release->withheld->setTimestamp(release.timestamp());
    return true;
}

bool HeldKeyFilter::IsItsRepeat(const QKeyEvent& press) const
{
    return press.key() == m_release->key && press.nativeScanCode() == m_release->scanCode &&
           press.timestamp() == m_release->timestamp;
}

bool HeldKeyFilter::ActsOncePerHold(int key) const
{
    if (!Activates(key)) {
        return false;
    }
    const QQuickItem* item = m_window->activeFocusItem();
    return item == nullptr || !TakesRepeats(*item);
}

void HeldKeyFilter::HandOnWithheldRelease()
{
    if (!m_release || m_release->withheld == nullptr || m_release->heldBack) {
        return;
    }
    const std::unique_ptr<QKeyEvent> release = std::move(m_release->withheld);
    m_release.reset();
    m_handingOn = release.get();
    QCoreApplication::sendEvent(m_window, release.get());
    m_handingOn = nullptr;
}

void HeldKeyFilter::OnKeysMoved()
{
    for (auto& held : m_held) {
        held.second = true;
    }
    if (m_release) {
        m_release->heldBack = true;
    }
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
