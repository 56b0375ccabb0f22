#include "SceneLoading.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickWindow>
#include <QThread>
#include <QUrl>

#include <memory>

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

void StartPictureReader(QQmlEngine& engine)
{
    // A picture asked for in the background starts the reader; the request
    // goes with the item.
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.2\nImage { asynchronous: true; source: \"qrc:/images/images/folder.png\" }",
                      QUrl());
    std::unique_ptr<QObject> picture(component.create());
}

void UseNativeTextRendering()
{
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
