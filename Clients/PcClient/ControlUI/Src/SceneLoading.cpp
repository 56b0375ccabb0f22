#include "SceneLoading.h"

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QThread>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {
// Far above what the scene's background parts take to build in a sanitizer
// build on a busy machine; a load that does not end within it is abandoned.
constexpr qint64 kMaxFinishMs = 5000;
constexpr int kSliceMs = 10;
}  // namespace

void FinishSceneLoading(QQmlEngine& engine)
{
    QQmlIncubationController* controller = engine.incubationController();
    if (controller == nullptr || QThread::currentThread() != engine.thread()) {
        return;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    while (controller->incubatingObjectCount() > 0 && !elapsed.hasExpired(kMaxFinishMs)) {
        controller->incubateFor(kSliceMs);
    }
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
