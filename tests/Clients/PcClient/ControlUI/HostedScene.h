#pragma once

// The scene hosted as the program hosts it: its view in a window container
// inside a dialog, with the program's own keeping of the keyboard in the
// scene (SceneHost). Tests that type and click through the X server use it,
// since there the window manager and the toolkit move the keyboard between
// the dialog and the scene as they do for a person.

#include "../PcClientTestSupport.h"
#include "SceneHarness.h"
#include "SceneHost.h"

#include <QDialog>
#include <QGuiApplication>
#include <QQuickView>
#include <QVBoxLayout>

#include <memory>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// Before the scene is shown.
inline void HostInDialog(SceneHarness& scene)
{
    auto dialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(dialog.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto host = std::make_unique<SceneHost>(scene.view.get(), dialog.get());
    layout->addWidget(host->Container());
    scene.host = std::move(host);
    scene.dialog = std::move(dialog);
}

// Activates the scene's top-level window and waits until the scene has the
// keyboard.
inline bool GiveTheSceneTheKeyboard(SceneHarness& scene)
{
    scene.TopLevel()->requestActivate();
    return pcclient_test::WaitFor([&] { return QGuiApplication::focusWindow() == scene.view.get(); }, 20000);
}

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
