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
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QKeyEvent;
class QQmlEngine;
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

    // Keys that reach the dialog's window before the scene has the keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // A file dialog of the scene closed: the keyboard goes back to the
    // window.
    void slotFileSelectorClosed();

private:
    // The client layer and the session's publisher no longer reach the page.
    void StopHearingTheSession();
    // The scene takes the keyboard a moment after the window gets it. Keys
    // held longer than this were typed for something else (the window was
    // busy, the scene still loading): the held keys go to the scene all
    // together or, when the first of them is older, not at all, so that it
    // never gets the end of what was typed, nor a release without its press.
    static constexpr std::chrono::milliseconds kMaxHeldKeyAge{1000};
    // Key events held for the scene. Within kMaxHeldKeyAge honest typing
    // makes at most about 80: a fast typist's 15 keys a second, pressed and
    // released, beside a key auto-repeating at the X server's 25 a second,
    // a release and a press each (15 x 2 + 25 x 2). More than this drops
    // them all, as age does.
    static constexpr size_t kMaxHeldKeyEvents = 256;
    // A window manager may pass the keyboard through a window of its own
    // as it shows the dialog and give it back within the 100 ms Qt waits
    // before it reports a loss; Qt then reports no change, and only looking
    // again finds the keyboard back. A loss Qt does report ends the looking
    // (the window is no longer active) and the next activation starts it
    // anew, so the limit only needs to cover those 100 ms on a loaded
    // machine, where the window's thread can stall for a second or more: at
    // most 100 looks, each a few round trips to the X server.
    static constexpr std::chrono::milliseconds kKeyboardLookEvery{20};
    static constexpr std::chrono::milliseconds kKeyboardLookFor{2000};

    struct HeldKey {
        std::unique_ptr<QKeyEvent> event;
        std::chrono::steady_clock::time_point heldAt;
    };

    void KeepKeyboardInScene(QWindow* focusWindow);
    void GiveTheSceneTheKeyboard();
    void ReplayHeldKeys();
    void DropHeldKeys();

    std::unique_ptr<Ui::FormStateA> m_ui;
    QWidget* m_mainDialog = nullptr;
    std::unique_ptr<QQmlEngine> m_sceneEngine;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<QWidget> m_container;
    // The dialog's window while it has the keyboard and the scene not yet;
    // what is typed meanwhile, in order, goes to the scene once it has it.
    QPointer<QWindow> m_watchedWindow;
    std::vector<HeldKey> m_heldKeys;
    // More keys came than are held: none of them is replayed.
    bool m_heldKeysOverflowed = false;
    // Looks again while the dialog counts as active without the keyboard,
    // until m_keyboardLookUntil.
    QTimer m_keyboardLook;
    std::chrono::steady_clock::time_point m_keyboardLookUntil{};
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraQmlLogic> m_sessionLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::MediaShare> m_mediaShare;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraConnectingQmlLogic> m_connectingLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraSettingsQmlLogic> m_settingsLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraStyleLogic> m_styleLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraTextLogic> m_textLogic;
    // Set on the GUI thread as the quit begins, read on the client layer's.
    std::atomic<bool> m_quitStarted{false};
};
