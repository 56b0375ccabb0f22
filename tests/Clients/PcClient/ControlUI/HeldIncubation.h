#pragma once

// An incubation controller that builds nothing a scene loads in the
// background (asynchronous loaders, view delegates) until released, so that
// a test can let those parts come after a chosen point, as on a slow
// machine; from then on it builds them as the window's own controller
// does, a few milliseconds at a time. Set it on the engine before the scene
// loads; it must outlive the engine or leave it first.

#include <QObject>
#include <QQmlIncubationController>
#include <QTimer>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

class HeldIncubation : public QObject, public QQmlIncubationController {
public:
    void Release()
    {
        m_held = false;
        Build();
    }

protected:
    void incubatingObjectCountChanged(int count) override
    {
        if (!m_held && count > 0) {
            QTimer::singleShot(0, this, [this] { Build(); });
        }
    }

private:
    void Build()
    {
        incubateFor(5);
        if (incubatingObjectCount() > 0) {
            QTimer::singleShot(5, this, [this] { Build(); });
        }
    }

    bool m_held = true;
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
