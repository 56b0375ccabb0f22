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

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QKeyEvent;
class QQuickView;

namespace Ui {
class FormStateA;
}

// The main dialog's page: it hosts the QML scene in a QQuickView, with the
// logic objects the scene reaches as context properties, keeps the scene the
// size of its frame and tells the session logic when a session starts and
// ends.
class StateWidgetA : public QWidget, public IState, public tavrelo::vantorra::client::ClientLayer::INotify {
    Q_OBJECT

public:
    // The URL of the root document.
    static const char kRootDocument[];

    explicit StateWidgetA(QWidget* parent);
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

    // Keys that reach the dialog's window before the scene has the keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // A file dialog of the scene closed: the keyboard goes back to the
    // window.
    void slotFileSelectorClosed();

private:
    // Key events held for the scene; enough for the few seconds a first
    // start takes to hand it the keyboard.
    static constexpr size_t kMaxHeldKeyEvents = 256;
    // The scene takes the keyboard a moment after the window gets it; what
    // waited longer than this was typed for something else and is dropped.
    static constexpr std::chrono::milliseconds kMaxHeldKeyAge{1000};

    struct HeldKey {
        std::unique_ptr<QKeyEvent> event;
        std::chrono::steady_clock::time_point heldAt;
    };

    void KeepKeyboardInScene(QWindow* focusWindow);
    void ReplayHeldKeys();

    std::unique_ptr<Ui::FormStateA> m_ui;
    QWidget* m_mainDialog = nullptr;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<QWidget> m_container;
    // The dialog's window while it has the keyboard and the scene not yet;
    // what is typed meanwhile, in order, goes to the scene once it has it.
    QPointer<QWindow> m_watchedWindow;
    std::vector<HeldKey> m_heldKeys;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraQmlLogic> m_sessionLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::MediaShare> m_mediaShare;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraConnectingQmlLogic> m_connectingLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraSettingsQmlLogic> m_settingsLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraStyleLogic> m_styleLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraTextLogic> m_textLogic;
};
