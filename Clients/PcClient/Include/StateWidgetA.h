#pragma once

#include "ClientLayer.h"
#include "IState.h"
#include "MediaShare.h"
#include "RefHolder.h"
#include "UUID.h"
#include "VantorraConnectingQmlLogic.h"
#include "VantorraQmlLogic.h"
#include "VantorraSettingsQmlLogic.h"
#include "VantorraStyleLogic.h"
#include "VantorraTextLogic.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

class QQmlEngine;
class QQuickView;

namespace Ui {
class FormStateA;
}

namespace tavrelo {
namespace vantorra {
namespace client {
class SceneHost;
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo

// The main dialog's page: it hosts the QML scene in a QQuickView (shown and
// given the keyboard by a SceneHost), with the logic objects the scene
// reaches as context properties, keeps the scene the size of its frame and
// tells the session logic when a session starts and ends.
class StateWidgetA : public QWidget, public IState, public tavrelo::vantorra::client::ClientLayer::INotify {
    Q_OBJECT

public:
    // The URL of the root document.
    static const char kRootDocument[];

    // The scene runs in sceneEngine (made before the page, its picture
    // reader started, see ClientMain), or else in an engine of the view's
    // own; either goes with the page, before the objects the scene reads.
    explicit StateWidgetA(QWidget* parent);
    StateWidgetA(QWidget* parent, std::unique_ptr<QQmlEngine> sceneEngine);
    ~StateWidgetA() override;

    void OnShow() override;
    void OnHide() override;
    void OnEnter() override;
    void OnExit() override {}
    void OnResize() override;

    // Called on the client layer's threads; passed on as they come, the
    // session logic moves what it needs to the GUI thread.
    void OnConnectedToDisplay(std::string displayName) override;
    void OnConnectionRequestDenied(const tavrelo::UUID& id) override;
    void OnDisconnectedByUser(std::string name) override;
    void OnDisconnectedFromDisplay() override;

    QQuickView* View() const { return m_view.get(); }

    // The program's quit has begun: a session's end that follows stops its
    // callbacks but leaves the scene as it is, since the program ends next.
    void QuitStarted();
    // For a program that ends without taking the scene apart (see
    // MainDialog::StopForProcessEnd): the page stops hearing the client
    // layer and the connecting logic stops its discovery, clock and calls,
    // which would otherwise run on while the client layer is finalised.
    // The scene keeps what it was given and is not run again.
    void StopForProcessEnd();

public slots:
    // A file dialog of the scene closed: the keyboard goes back to the
    // window.
    void slotFileSelectorClosed();

private:
    // The client layer and the session's publisher no longer reach the page.
    void StopHearingTheSession();
    std::unique_ptr<Ui::FormStateA> m_ui;
    QWidget* m_mainDialog = nullptr;
    std::unique_ptr<QQmlEngine> m_sceneEngine;
    std::unique_ptr<QQuickView> m_view;
    // Shows the view in the page and keeps the keyboard in the scene.
    std::unique_ptr<tavrelo::vantorra::client::SceneHost> m_host;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraQmlLogic> m_sessionLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::MediaShare> m_mediaShare;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraConnectingQmlLogic> m_connectingLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraSettingsQmlLogic> m_settingsLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraStyleLogic> m_styleLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraTextLogic> m_textLogic;
    // Set on the GUI thread as the quit begins, read on the client layer's.
    std::atomic<bool> m_quitStarted{false};
};
