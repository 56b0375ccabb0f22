#pragma once

#include <QObject>

#include <map>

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
// Made for a window, it is the window's child and filters its key events.
class HeldKeyFilter : public QObject {
public:
    explicit HeldKeyFilter(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnKeysMoved();

    // Each key that is down, by Qt::Key: true once it must not act.
    std::map<int, bool> m_held;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
