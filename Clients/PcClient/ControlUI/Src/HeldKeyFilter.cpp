#include "HeldKeyFilter.h"

#include <QCoreApplication>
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

HeldKeyFilter::HeldKeyFilter(QQuickWindow* window) : QObject(window), m_window(window)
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
    if (key == m_delivering) {
        return false;
    }
    const bool press = event->type() == QEvent::KeyPress;
    if (m_release && !(press && IsItsRepeat(*key))) {
        // Whatever comes between an auto-repeat's release and its press:
        // the release ended the hold.
        DeliverRelease();
        m_release.reset();
    }
    if (MovesTheKeysOrModifies(key->key())) {
        return false;
    }
    if (press && m_release) {
        return OnRepeatedPress(*key);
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
    Release ended;
    ended.key = release.key();
    ended.scanCode = release.nativeScanCode();
    ended.timestamp = release.timestamp();
    const auto held = m_held.find(release.key());
    ended.heldBack = held == m_held.end() || held->second;
    if (held != m_held.end()) {
        m_held.erase(held);
    }
    if (ended.scanCode == 0) {
        // Not from the X server (made by the program or a test): no repeat
        // of the server's follows.
        return ended.heldBack;
    }
    if (!ended.heldBack) {
        ended.undelivered = std::make_unique<QKeyEvent>(
            release.type(), release.key(), release.modifiers(), release.nativeScanCode(), release.nativeVirtualKey(),
            release.nativeModifiers(), release.text(), false, release.count());
        ended.undelivered->setTimestamp(release.timestamp());
        // A press that comes with it is in the queue by the next turn of the
        // event loop, unless the toolkit has not read it yet; then the
        // release goes on unmarked, and the press is still taken as its
        // repeat.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_release) {
                    DeliverRelease();
                }
            },
            Qt::QueuedConnection);
    }
    m_release = std::move(ended);
    return true;
}

bool HeldKeyFilter::IsItsRepeat(const QKeyEvent& press) const
{
    return press.key() == m_release->key && press.nativeScanCode() == m_release->scanCode &&
           press.timestamp() == m_release->timestamp;
}

bool HeldKeyFilter::OnRepeatedPress(const QKeyEvent& press)
{
    const Release repeated = std::move(*m_release);
    m_release.reset();
    m_held[press.key()] = repeated.heldBack;
    if (repeated.heldBack) {
        return true;
    }
    if (repeated.undelivered) {
        Deliver(*repeated.undelivered, true);
    }
    // The release may have moved the keys.
    if (m_held[press.key()]) {
        return true;
    }
    Deliver(press, true);
    return true;
}

void HeldKeyFilter::DeliverRelease()
{
    const std::unique_ptr<QKeyEvent> release = std::move(m_release->undelivered);
    if (release && !m_release->heldBack) {
        Deliver(*release, false);
    }
}

void HeldKeyFilter::Deliver(const QKeyEvent& event, bool autoRepeat)
{
    QKeyEvent copy(event.type(), event.key(), event.modifiers(), event.nativeScanCode(), event.nativeVirtualKey(),
                   event.nativeModifiers(), event.text(), autoRepeat, event.count());
    copy.setTimestamp(event.timestamp());
    const QKeyEvent* const outer = m_delivering;
    m_delivering = &copy;
    QCoreApplication::sendEvent(m_window, &copy);
    m_delivering = outer;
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
