#pragma once

// An incubation controller that builds what a scene loads in the background
// (asynchronous loaders, view delegates) only when told, one piece at a time,
// so that a test can close the scene at a chosen point of the loading. Set
// it on the engine before the scene loads; it must outlive the engine or
// leave it first.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QQmlIncubationController>
#include <QVariant>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

class SteppedIncubation : public QQmlIncubationController {
public:
    // Builds until only one background load is left and it holds a button
    // under `root` that is half made: its own bindings have run, the one on
    // its style's panel failing as the panel is not made yet. Events are
    // processed only while nothing is being built, for the loaders' files to
    // arrive. False if that point never comes within 20 s.
    bool StepUntilHalfBuiltButton(QObject* root)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!elapsed.hasExpired(20000)) {
            if (incubatingObjectCount() == 1 && HasHalfBuiltButton(root)) {
                return true;
            }
            if (incubatingObjectCount() > 0) {
                incubateFor(0);
            } else {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        return false;
    }

private:
    // A push button's action is set by its own bindings, its panel last of
    // all by the loader its style fills.
    static bool HasHalfBuiltButton(QObject* root)
    {
        for (QObject* object : root->findChildren<QObject*>()) {
            const QMetaObject* type = object->metaObject();
            if (type->indexOfProperty("isDefault") >= 0 && type->indexOfProperty("__panel") >= 0 &&
                object->property("__action").value<QObject*>() != nullptr &&
                object->property("__panel").value<QObject*>() == nullptr) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
