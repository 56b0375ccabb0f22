#include "HeldKeyFilter.h"

#include <QKeyEvent>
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

}  // namespace

HeldKeyFilter::HeldKeyFilter(QQuickWindow* window) : QObject(window)
{
    window->installEventFilter(this);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &HeldKeyFilter::OnKeysMoved);
}

bool HeldKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool press = event->type() == QEvent::KeyPress;
    if (press && m_release && IsItsRepeat(*key)) {
        // The hold goes on: the release before was its repeat's.
        m_held[key->key()] = m_release->heldBack;
        const bool heldBack = m_release->heldBack;
        m_release.reset();
        return heldBack;
    }
    m_release.reset();
    if (MovesTheKeysOrModifies(key->key())) {
        return false;
    }
    if (press && !key->isAutoRepeat()) {
        m_held[key->key()] = false;
        return false;
    }
    if (!press && !key->isAutoRepeat()) {
        return OnRelease(*key);
    }
    // A repeat marked as such. Down before this window had the keys: not
    // pressed here.
    const auto held = m_held.find(key->key());
    return held == m_held.end() || held->second;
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
    if (release.nativeScanCode() != 0) {
        m_release = Release{release.key(), release.nativeScanCode(), release.timestamp(), heldBack};
    }
    return heldBack;
}

bool HeldKeyFilter::IsItsRepeat(const QKeyEvent& press) const
{
    return press.key() == m_release->key && press.nativeScanCode() == m_release->scanCode &&
           press.timestamp() == m_release->timestamp;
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
