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
    if (MovesTheKeysOrModifies(key->key())) {
        return false;
    }
    const bool press = event->type() == QEvent::KeyPress;
    if (press && !key->isAutoRepeat()) {
        m_held[key->key()] = false;
        return false;
    }
    // A repeat, or the end of a hold.
    const auto held = m_held.find(key->key());
    // Down before this window had the keys: not pressed here.
    const bool heldBack = held == m_held.end() || held->second;
    if (!press && !key->isAutoRepeat() && held != m_held.end()) {
        m_held.erase(held);
    }
    return heldBack;
}

void HeldKeyFilter::OnKeysMoved()
{
    for (auto& held : m_held) {
        held.second = true;
    }
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
