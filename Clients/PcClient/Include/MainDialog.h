#pragma once

#include "ClientLayer.h"
#include "ClientLayerSession.h"
#include "HttpServer.h"
#include "IState.h"
#include "IpcServer.h"
#include "RefHolder.h"
#include "TextModel.h"
#include "TrayNotificationQueue.h"
#include "VantorraConnectingQmlLogic.h"
#include "VantorraTextLogic.h"

#include <QDialog>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QAction;
class QMenu;
class QQmlEngine;
class QTimer;
class QWindow;
class TrayBalloon;
class TrayNotificationObserver;

namespace Ui {
class MainDialog;
}

namespace tavrelo {
namespace platform {
class SessionLockNotifier;
}
}  // namespace tavrelo

// The program's only window and its tray presence. Docked, it is a frameless
// tool window that pops up at the tray icon and hides when it loses focus;
// undocked, an ordinary window. The tray icon toggles it, the tray menu
// docks, shows, sets the launch on log-on and quits, and a second start of
// the program shows it through the single-instance server.
class MainDialog : public QDialog, public tavrelo::vantorra::client::ClientLayer::INotify {
    Q_OBJECT

public:
    static constexpr int kNoPosition = -999;
    // Tray icon states: no session, a session, the user's own posts shown.
    static constexpr int kTrayIconIdle = 0;
    static constexpr int kTrayIconConnected = 1;
    static constexpr int kTrayIconPosting = 3;
    // The tray's clocks: one balloon per tick at most (and none while the
    // last one is up), and the sharing reminder after this long without the
    // user touching the window.
    static constexpr int kNotificationTickMs = 500;
    static constexpr int kIdleTickMs = 5000;
    static constexpr int64_t kSharingReminderMs = 300000;
    // Milliseconds on a steady clock.
    using IdleClock = std::function<int64_t()>;

    // userName: the display name from the command line, which also ends the
    // first run; empty for none. sceneEngine: the engine the scene runs in,
    // made beforehand (see ClientMain), which goes with the scene. Without
    // it the scene makes its own.
    explicit MainDialog(const std::string& userName, QWidget* parent = nullptr);
    MainDialog(const std::string& userName, std::unique_ptr<QQmlEngine> sceneEngine);
    ~MainDialog() override;

    // Starts the remote-control server on the port (loopback only); kept
    // until the dialog goes.
    void CreateHttpServerForRc(uint16_t port);
    // Asks for a connection to the address once the first run is over.
    void SetAutoConnectAddress(const std::string& ip, const std::string& port);
    // Settings the command line gives, stored with or without a window: the
    // directory service's address, and the display name (ending the first
    // run; empty for none).
    static void SetVdsAddress(const std::string& address);
    static void StoreUserName(const std::string& userName);

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing the window quits, as the tray menu's quit does.
    void reject() override;
    // Ends the session on a thread of its own and quits the program once the
    // display has been told (or its deadline passed); the window keeps
    // answering meanwhile and no notice is shown. A second call while one
    // runs changes nothing.
    void QuitAfterDisconnecting();
    // For a program that ends without taking the window apart once its
    // event loop is over: stops what runs beside the window and uses the
    // client layer (the remote control, the connecting screen's discovery
    // and clock, the observers), so that the client layer can be finalised
    // next. The window and its scene stay as they are and are not used
    // again; only the process's end is to follow.
    void StopForProcessEnd();

    QSystemTrayIcon* TrayIcon() const { return m_trayIcon; }
    QMenu* TrayMenu() const { return m_trayMenu; }
    bool IsDocked() const { return !m_undocked; }
    bool IsHidden() const { return m_hidden; }
    int TrayIconState() const { return m_trayIconState; }
    // The clock the idle time is read from (tests put their own in); the
    // idle time starts again from its present reading.
    void SetIdleClock(IdleClock clock);

    // ClientLayer::INotify: they may run on any thread and only post.
    void OnConnectedToDisplay(std::string displayName) override;
    void OnConnectionRequestDenied(const tavrelo::UUID& id) override;
    void OnDisconnectedByUser(std::string name) override;
    void OnDisconnectedFromDisplay() override;

signals:
    void SetTrayIcon(int newIcon);

public slots:
    void FirstRunCompleted();
    void messageReceivedSlot(QString msg);
    // -999 for a coordinate: at the tray icon.
    void ShowUI(int xPos = kNoPosition, int yPos = kNoPosition);
    void IconActivated(QSystemTrayIcon::ActivationReason reason);
    void ChangeTrayIcon(int iconState);
    void SetDockMode(bool isDocked);
    void ToggleDockMode();
    void ToggleLaunchOnStartup();
    void HideUI();
    void QuitApplication();

    // The tray notifications: a tick takes one message's worth from the
    // queue and shows it outside the queue's lock; an idle tick reads the
    // time since the user last touched the window and, once five minutes
    // have passed, starts them over and queues the sharing reminder when own
    // posts are on the display.
    void ProcessNotifications();
    void IncrementIdleCounter();
    void ShowNotifyMessage(std::string title, std::string message, VantorraNotificationType_t notifyType,
                           int timeoutHintMs);
    // The user confirmed leaving the display: that end is not announced.
    void DisconnectPushed();

private slots:
    void OnSessionLocked();

private:
    MainDialog(const std::string& userName, std::unique_ptr<QQmlEngine> sceneEngine, QWidget* parent);
    void ApplyWindowFlags(bool docked);
    // The tray icon's place; the first call gives the tray host a moment to
    // embed the icon.
    QRect TrayIconGeometry();
    IState* CurrentPage() const;
    void ShowLeaveFirstAutoConnectDialog();
    void RequestAutoConnect();
    QString TrayText(tavrelo::RESULT (tavrelo::TextModel::*getter)(std::string&));
    // Adds or removes the tray's observer with the session's components,
    // under the connection lock; nothing outside a session.
    void RegisterTrayObserver(bool add);
    void ResetIdleCounter();
    // What the dialog's end and the process's end both stop first.
    void LetGoOfTheClientLayer();

    std::unique_ptr<Ui::MainDialog> m_ui;
    tavrelo::RefHolder<tavrelo::TextModel> m_textModel;
    tavrelo::RefHolder<tavrelo::vantorra::client::IpcServer> m_ipcServer;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraTextLogic> m_textLogic;
    tavrelo::RefHolder<tavrelo::vantorra::client::VantorraConnectingQmlLogic> m_connectingLogic;
    tavrelo::vantorra::client::ClientLayerSession m_rcSession;
    tavrelo::RefHolder<tavrelo::HttpServer> m_rcServer;

    std::map<ClientState_t, IState*> m_pages;
    // The page's scene, whose pointer and keys count as the user's activity.
    QWindow* m_sceneWindow = nullptr;
    std::map<ClientState_t, int> m_stateToIndex;
    std::map<int, ClientState_t> m_indexToState;
    ClientState_t m_currentState = 0;

    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_dockAction = nullptr;
    QAction* m_showAction = nullptr;
    QAction* m_launchAction = nullptr;
    QAction* m_quitAction = nullptr;
    std::map<int, QIcon> m_trayIcons;
    int m_trayIconState = kTrayIconIdle;
    QRect m_unplacedTrayGeometry;
    bool m_trayPlacementAwaited = false;

    TrayBalloon* m_balloon = nullptr;
    std::unique_ptr<TrayNotificationQueue> m_trayQueue;
    std::unique_ptr<TrayNotificationObserver> m_trayObserver;
    QTimer* m_notificationTimer = nullptr;
    QTimer* m_idleTimer = nullptr;
    std::mutex m_idleLock;
    IdleClock m_idleClock;
    int64_t m_lastActivityMs = 0;

    tavrelo::platform::SessionLockNotifier* m_sessionLock = nullptr;

    bool m_undocked = true;
    bool m_launchOnStartup = false;
    bool m_hidden = false;
    bool m_autoConnectPending = false;
    bool m_firstRunNoticePending = false;
    std::string m_autoConnectIp;
    std::string m_autoConnectPort;
    // The quit's disconnect; it ends before the dialog goes. Not a Qt
    // thread: one would need a descriptor for its event loop, and none may
    // be left by the time the user quits.
    std::thread m_quitDisconnect;
    std::atomic<bool> m_quitDisconnecting{false};
};
