#include "MainDialog.h"

#include "ClientRemoteControlHandler.h"
#include "CriticalSectionLock.h"
#include "Diagnostics.h"
#include "IpcMessage.h"
#include "LaunchOnStartup.h"
#include "LeaveFirstAutoConnectDlg.h"
#include "LogRecord.h"
#include "SessionLockNotifier.h"
#include "StateWidgetA.h"
#include "TrayBalloon.h"
#include "TrayNotificationObserver.h"
#include "WindowPlacement.h"
#include "ui_MainDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

using tavrelo::CriticalSectionLock;
using tavrelo::LaunchOnStartup;
using tavrelo::TextModel;
using tavrelo::platform::SessionLockNotifier;
using tavrelo::vantorra::client::ClientLayer;
using tavrelo::vantorra::client::ClientRemoteControlHandler;
using tavrelo::vantorra::client::IpcServer;
using tavrelo::vantorra::client::VantorraConnectingQmlLogic;
using tavrelo::vantorra::client::VantorraTextLogic;

namespace {

// How long the tray host gets to embed the icon before the window is placed
// at it; it takes a few milliseconds.
constexpr int kTrayPlacementWaitMs = 1000;

QScreen* ScreenAt(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

int64_t SteadyClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

MainDialog::MainDialog(const std::string& userName, QWidget* parent) : MainDialog(userName, nullptr, parent) {}

MainDialog::MainDialog(const std::string& userName, std::unique_ptr<QQmlEngine> sceneEngine)
    : MainDialog(userName, std::move(sceneEngine), nullptr)
{
}

MainDialog::MainDialog(const std::string& userName, std::unique_ptr<QQmlEngine> sceneEngine, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::MainDialog>()), m_idleClock(&SteadyClockMs)
{
    m_lastActivityMs = m_idleClock();
    m_textModel.Attach(new TextModel());
    m_textModel->Initialize();
    m_ui->setupUi(this);

    ClientLayer* clientLayer = ClientLayer::GetInstance();
    bool docked = false;
    clientLayer->GetDocked(&docked);
    ApplyWindowFlags(docked);
    LaunchOnStartup::GetLaunchOnStartup(&m_launchOnStartup);

    m_dockAction = new QAction(TrayText(&TextModel::GetDockToSystemTrayText), this);
    m_showAction = new QAction(TrayText(&TextModel::GetShowText), this);
    m_launchAction = new QAction(TrayText(&TextModel::GetLaunchOnStartupText), this);
    m_quitAction = new QAction(TrayText(&TextModel::GetQuitText), this);
    connect(m_dockAction, &QAction::triggered, this, &MainDialog::ToggleDockMode);
    connect(m_showAction, &QAction::triggered, this, [this] { ShowUI(); });
    connect(m_launchAction, &QAction::triggered, this, &MainDialog::ToggleLaunchOnStartup);
    connect(m_quitAction, &QAction::triggered, this, &MainDialog::QuitApplication);
    m_dockAction->setCheckable(true);
    m_dockAction->setChecked(docked);
    m_launchAction->setCheckable(true);
    m_launchAction->setChecked(m_launchOnStartup);

    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(m_dockAction);
    m_trayMenu->addAction(m_showAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_launchAction);
    m_trayMenu->addAction(m_quitAction);
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcons[0] = QIcon(QStringLiteral(":/icons/TrayIcons/icon_1.png"));
    m_trayIcons[1] = QIcon(QStringLiteral(":/icons/TrayIcons/icon_2.png"));
    m_trayIcons[2] = QIcon(QStringLiteral(":/icons/TrayIcons/icon_2.png"));
    m_trayIcons[3] = QIcon(QStringLiteral(":/icons/TrayIcons/icon_3.png"));
    ChangeTrayIcon(kTrayIconIdle);
    setWindowIcon(m_trayIcons[kTrayIconConnected]);
    // Shown before the page loads its scene, which takes most of the start,
    // so that the icon comes as early as it can. Its clicks wait for the
    // event loop, which runs once the dialog is whole.
    m_trayIcon->show();
    m_unplacedTrayGeometry = m_trayIcon->geometry();

    m_ipcServer.Attach(new IpcServer(IpcChannelPath(kIpcServerName)));
    connect(m_ipcServer.Get(), &IpcServer::messageReceived, this, &MainDialog::messageReceivedSlot);

    setFocusPolicy(Qt::StrongFocus);
    installEventFilter(this);
    setAttribute(Qt::WA_MouseTracking);

    StoreUserName(userName);

    const ClientState_t state = 0;
    const int index = 0;
    m_stateToIndex[state] = index;
    m_indexToState[index] = state;
    auto* page = new StateWidgetA(this, std::move(sceneEngine));
    auto* pageLayout = new QVBoxLayout(m_ui->mStackedWidget->widget(index));
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(page);
    m_pages[state] = page;
    // The scene is a window of its own that takes the pointer and the keys
    // over the whole page: the dialog itself never sees the user working
    // there.
    m_sceneWindow = page->View();
    m_sceneWindow->installEventFilter(this);

    // The page made the connecting logic; the dialog hands it the automatic
    // connection once the first run is over.
    VantorraConnectingQmlLogic::GetInstance(&m_connectingLogic);
    m_connectingLogic->Initialize();
    connect(m_connectingLogic.Get(), &VantorraConnectingQmlLogic::firstRunDone, this, &MainDialog::FirstRunCompleted);
    connect(m_connectingLogic.Get(), &VantorraConnectingQmlLogic::disconnectPushed, this,
            &MainDialog::DisconnectPushed);

    m_textLogic.Attach(new VantorraTextLogic());
    m_textLogic->Initialize();

    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainDialog::IconActivated);
    // Observers emit it on other threads; the icon changes on this one.
    connect(this, &MainDialog::SetTrayIcon, this, &MainDialog::ChangeTrayIcon);

    m_balloon = new TrayBalloon(m_trayIcon, this);
    m_notificationTimer = new QTimer(this);
    m_notificationTimer->setInterval(kNotificationTickMs);
    connect(m_notificationTimer, &QTimer::timeout, this, &MainDialog::ProcessNotifications);
    m_trayQueue = std::make_unique<TrayNotificationQueue>(m_textModel.Get());
    // The tick runs while something waits to be shown: the observers' threads
    // ask this thread to start it, and an empty tick stops it.
    m_trayQueue->SetOnFirstQueued([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_notificationTimer->isActive()) {
                    m_notificationTimer->start();
                }
            },
            Qt::QueuedConnection);
    });
    m_trayObserver =
        std::make_unique<TrayNotificationObserver>(*m_trayQueue, [this](int icon) { emit SetTrayIcon(icon); });
    SetIdleClock([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    });
    m_idleTimer = new QTimer(this);
    connect(m_idleTimer, &QTimer::timeout, this, &MainDialog::IncrementIdleCounter);
    m_idleTimer->start(kIdleTickMs);

    m_sessionLock = new SessionLockNotifier(this);
    connect(m_sessionLock, &SessionLockNotifier::SessionLocked, this, &MainDialog::OnSessionLocked);

    clientLayer->AddNotify(this);

    const DialogSize_t size = ComputeDialogSize(ScreenAt(TrayIconGeometry().center())->geometry().size());
    setMinimumSize(size.minimum);
    setMaximumSize(size.maximum);
    setGeometry(QRect(QPoint(0, 0), size.size));
}

MainDialog::~MainDialog()
{
    LetGoOfTheClientLayer();
    // The page and its scene go after this object, with the other children.
    m_sceneWindow->removeEventFilter(this);
    m_trayIcon->hide();
}

void MainDialog::LetGoOfTheClientLayer()
{
    // Its requests run on the server's threads and use the session object.
    if (m_rcServer) {
        // A connect under way would hold up the stop until the display
        // answered or its time-out passed.
        ClientLayer::GetInstance()->CancelConnection();
        m_rcServer->Stop();
        m_rcServer.Reset();
    }
    // Waits for a notification in progress on another thread.
    ClientLayer::GetInstance()->RemoveNotify(this);
    RegisterTrayObserver(false);
    m_connectingLogic.Reset();
    VantorraConnectingQmlLogic::ReleaseInstance();
    if (m_quitDisconnect.joinable()) {
        // Done by now unless the loop ended otherwise; bounded by the
        // tear-down's deadline.
        m_quitDisconnect.join();
    }
}

void MainDialog::StopForProcessEnd()
{
    LetGoOfTheClientLayer();
    if (auto* page = findChild<StateWidgetA*>()) {
        page->StopForProcessEnd();
    }
}

void MainDialog::CreateHttpServerForRc(uint16_t port)
{
    ClientRemoteControlHandler::CreateServer(port, &m_rcSession, &m_rcServer);
}

QString MainDialog::TrayText(tavrelo::RESULT (TextModel::*getter)(std::string&))
{
    std::string text;
    (m_textModel.Get()->*getter)(text);
    return QCoreApplication::translate("MainDialog", text.c_str());
}

void MainDialog::ApplyWindowFlags(bool docked)
{
    if (docked) {
        setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint);
    } else {
        setWindowFlags(Qt::Widget | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    }
    m_undocked = !docked;
}

QRect MainDialog::TrayIconGeometry()
{
    // Until the tray host has embedded the icon, the icon reports where it
    // was made. Socket events wait meanwhile, so no hand-over re-enters.
    if (!m_trayPlacementAwaited) {
        m_trayPlacementAwaited = true;
        QElapsedTimer waited;
        waited.start();
        while (m_trayIcon->geometry() == m_unplacedTrayGeometry && waited.elapsed() < kTrayPlacementWaitMs) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
            QThread::msleep(2);
        }
    }
    return m_trayIcon->geometry();
}

IState* MainDialog::CurrentPage() const
{
    const auto state = m_indexToState.find(m_ui->mStackedWidget->currentIndex());
    if (state == m_indexToState.end()) {
        return nullptr;
    }
    const auto page = m_pages.find(state->second);
    return page != m_pages.end() ? page->second : nullptr;
}

void MainDialog::ShowUI(int xPos, int yPos)
{
    setWindowTitle(m_textLogic->getProductName());

    const QPoint anchor = TrayIconGeometry().center();
    QRect placed = PlaceAtTrayIcon(geometry(), anchor, ScreenAt(anchor)->availableGeometry());
    if (xPos != kNoPosition && yPos != kNoPosition) {
        placed.moveTopLeft(QPoint(xPos, yPos));
    }
    setGeometry(placed);
    show();
    raise();
    activateWindow();
    if (windowState() != Qt::WindowStates(Qt::WindowActive)) {
        setWindowState(Qt::WindowActive);
    }

    if (IState* page = CurrentPage()) {
        page->OnShow();
    }
    m_ui->mStackedWidget->setCurrentIndex(m_stateToIndex[m_currentState]);
    if (IState* page = m_pages[m_currentState]) {
        page->OnEnter();
    }
    m_hidden = false;
    // Once, whatever the window's flags become later.
    m_sessionLock->Register();
}

void MainDialog::HideUI()
{
    if (IState* page = CurrentPage()) {
        page->OnHide();
    }
    m_hidden = true;
    hide();
}

void MainDialog::IconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger) {
        return;
    }
    if (windowState() == Qt::WindowStates(Qt::WindowActive) && !m_hidden) {
        HideUI();
    } else {
        ShowUI();
    }
}

bool MainDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sceneWindow) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) {
                ResetIdleCounter();
            }
            break;
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            ResetIdleCounter();
            break;
        default:
            break;
        }
        return false;
    }
    if (watched == this) {
        switch (event->type()) {
        case QEvent::WindowDeactivate:
            if (!m_undocked) {
                const QPoint cursor = QCursor::pos();
                if (!TrayIconGeometry().contains(cursor) && !geometry().contains(cursor)) {
                    HideUI();
                }
            }
            return true;
        case QEvent::Resize:
            if (IState* page = CurrentPage()) {
                page->OnResize();
            }
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                event->ignore();
                return true;
            }
            ResetIdleCounter();
            break;
        case QEvent::MouseMove:
        case QEvent::Show:
        case QEvent::WindowActivate:
        case QEvent::TouchBegin:
            ResetIdleCounter();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MainDialog::ChangeTrayIcon(int iconState)
{
    const auto icon = m_trayIcons.find(iconState);
    if (icon == m_trayIcons.end()) {
        return;
    }
    m_trayIconState = iconState;
    m_trayIcon->setIcon(icon->second);
}

void MainDialog::ToggleDockMode()
{
    const bool docked = m_dockAction->isChecked();
    ClientLayer::GetInstance()->SetDocked(docked);
    SetDockMode(docked);
}

void MainDialog::SetDockMode(bool isDocked)
{
    HideUI();
    m_dockAction->setChecked(isDocked);
    ApplyWindowFlags(isDocked);
    ShowUI();
}

void MainDialog::ToggleLaunchOnStartup()
{
    const bool launch = m_launchAction->isChecked();
    if (tavrelo::Failed(LaunchOnStartup::SetLaunchOnStartup(launch)) && launch) {
        m_launchAction->setChecked(false);
    }
    m_launchOnStartup = m_launchAction->isChecked();
}

void MainDialog::SetAutoConnectAddress(const std::string& ip, const std::string& port)
{
    LOG_WRITE(tavrelo::LOG_LEVEL_INFORMATION, 0, "Setting the ip/port for auto connect.  IP = %s   Port = %s",
              ip.c_str(), port.c_str());
    m_autoConnectPending = true;
    m_autoConnectIp = ip;
    m_autoConnectPort = port;
    bool firstRun = false;
    ClientLayer::GetInstance()->GetIsFirstRun(&firstRun);
    LOG_WRITE(tavrelo::LOG_LEVEL_INFORMATION, 0, "isFirstRun = %s", firstRun ? "true" : "false");
    if (firstRun) {
        // The connection waits for the first-run screen (FirstRunCompleted).
        m_firstRunNoticePending = true;
    } else {
        RequestAutoConnect();
    }
}

void MainDialog::FirstRunCompleted()
{
    if (m_autoConnectPending) {
        RequestAutoConnect();
    }
}

void MainDialog::RequestAutoConnect()
{
    m_autoConnectPending = false;
    emit m_connectingLogic->autoConnectRequest(FromUtf8(m_autoConnectIp), FromUtf8(m_autoConnectPort));
}

void MainDialog::StoreUserName(const std::string& userName)
{
    // A name given on the command line ends the first run.
    if (!userName.empty()) {
        ClientLayer* clientLayer = ClientLayer::GetInstance();
        clientLayer->SetDisplayName(userName);
        clientLayer->SetIsFirstRun(false);
    }
}

void MainDialog::SetVdsAddress(const std::string& address)
{
    LOG_WRITE(tavrelo::LOG_LEVEL_INFORMATION, 0, "Setting the ip for VDS.  IP = %s", address.c_str());
    ClientLayer::GetInstance()->SetManualVdsAddress(address);
}

void MainDialog::messageReceivedSlot(QString msg)
{
    if (msg == QLatin1String(kShowWindowMessage)) {
        qCDebug(lcVantorraDiagnostics) << "Launch message received.";
        ShowUI();
    } else {
        qCDebug(lcVantorraDiagnostics, "Unknown message received from ipc client: %s", msg.toUtf8().constData());
    }
}

void MainDialog::ShowLeaveFirstAutoConnectDialog()
{
    if (!m_firstRunNoticePending) {
        return;
    }
    // Cleared first: a quit while the notice is open must not show it again.
    m_firstRunNoticePending = false;
    std::string top;
    std::string main;
    m_textModel->GetAutoConnectLeaveFirstTimeTopText(top);
    m_textModel->GetAutoConnectLeaveFirstTimeMainText(main);
    LeaveFirstAutoConnectDlg notice(this);
    notice.SetTopText(FromUtf8(top));
    notice.SetMainText(FromUtf8(main));
    notice.exec();
}

void MainDialog::reject()
{
    QuitApplication();
}

void MainDialog::QuitApplication()
{
    ShowLeaveFirstAutoConnectDialog();
    QuitAfterDisconnecting();
}

void MainDialog::QuitAfterDisconnecting()
{
    if (m_quitDisconnecting.load()) {
        return;
    }
    if (m_quitDisconnect.joinable()) {
        // The last quit's, done: its loop has ended and another runs.
        m_quitDisconnect.join();
    }
    // The session's end may raise the notice; nobody is there to read it.
    m_firstRunNoticePending = false;
    // Nor are the screens shown again: the session's end leaves them as
    // they are, where switching them over thousands of posts would hold up
    // the quit.
    m_connectingLogic->QuitStarted();
    if (auto* page = findChild<StateWidgetA*>()) {
        page->QuitStarted();
    }
    // A display that does not answer the session's end holds that thread up
    // to the tear-down's deadline: never the window.
    ClientLayer* layer = ClientLayer::GetInstance();
    m_quitDisconnecting.store(true);
    m_quitDisconnect = std::thread([this, layer] {
        layer->Disconnect();
        m_quitDisconnecting.store(false);
        // Dropped with the dialog, which joins this thread before it goes.
        QMetaObject::invokeMethod(
            this, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
}

void MainDialog::OnSessionLocked()
{
    ClientLayer* clientLayer = ClientLayer::GetInstance();
    // The guarded call: a session torn down on another thread cannot go
    // while its publisher is used. UnpublishAll only queues the removals.
    tavrelo::CriticalSectionLock lock(clientLayer->ConnectionLock);
    if (clientLayer->IsConnected()) {
        clientLayer->GetPublisher()->UnpublishAll();
    }
}

void MainDialog::OnConnectedToDisplay(std::string displayName)
{
    m_trayQueue->SessionStarted(displayName);
    // The components replay the session's users and media into the queue.
    RegisterTrayObserver(true);
    emit SetTrayIcon(kTrayIconConnected);
}

void MainDialog::OnConnectionRequestDenied(const tavrelo::UUID&) {}

void MainDialog::OnDisconnectedByUser(std::string name)
{
    m_trayQueue->ClosedByUser(name);
    emit SetTrayIcon(kTrayIconIdle);
}

void MainDialog::OnDisconnectedFromDisplay()
{
    m_trayQueue->SetOwnUserId(tavrelo::UUID());
    emit SetTrayIcon(kTrayIconIdle);
    RegisterTrayObserver(false);
    m_trayQueue->SessionEnded();
    // The notice is a modal dialog: always on the GUI thread, never inside
    // the notification.
    QMetaObject::invokeMethod(
        this, [this] { ShowLeaveFirstAutoConnectDialog(); }, Qt::QueuedConnection);
}

void MainDialog::RegisterTrayObserver(bool add)
{
    ClientLayer* clientLayer = ClientLayer::GetInstance();
    CriticalSectionLock lock(clientLayer->ConnectionLock);
    if (!clientLayer->IsConnected()) {
        return;
    }
    auto* media = clientLayer->GetMediaController();
    auto* presence = clientLayer->GetPresenceManager();
    auto* publisher = clientLayer->GetPublisher();
    TrayNotificationObserver* observer = m_trayObserver.get();
    if (add) {
        if (presence != nullptr) {
            tavrelo::UUID ownUserId;
            presence->GetMyUserId(&ownUserId);
            m_trayQueue->SetOwnUserId(ownUserId);
            presence->AddNotify(observer);
        }
        if (media != nullptr) {
            media->AddNotify(observer);
        }
        if (publisher != nullptr) {
            publisher->AddNotify(observer);
        }
        return;
    }
    if (media != nullptr) {
        media->RemoveNotify(observer);
    }
    if (presence != nullptr) {
        presence->RemoveNotify(observer);
    }
    if (publisher != nullptr) {
        publisher->RemoveNotify(observer);
    }
}

void MainDialog::DisconnectPushed()
{
    m_trayQueue->DisconnectRequested();
}

void MainDialog::ProcessNotifications()
{
    const bool windowInFront = !testAttribute(Qt::WA_WState_Hidden) && !isMinimized();
    // The next message waits until the one up has been read or clicked
    // away; meanwhile joins and leaves gather into one.
    if (m_balloon->IsShowing()) {
        if (windowInFront) {
            m_trayQueue->DropWhatTheWindowShows();
        }
        return;
    }
    TrayMessage message;
    // Worded under the queue's lock, shown after it is released.
    if (m_trayQueue->TakeMessage(windowInFront, &message)) {
        ShowNotifyMessage(message.title, message.text, message.notifyType, TrayBalloon::kShowMs);
    } else {
        m_notificationTimer->stop();
    }
}

void MainDialog::ShowNotifyMessage(std::string title, std::string message, VantorraNotificationType_t notifyType,
                                   int timeoutHintMs)
{
    uint32_t level = 1;
    ClientLayer::GetInstance()->GetNotificationLevel(&level);
    if (!TrayNotificationQueue::IsShownAtLevel(level, notifyType)) {
        return;
    }
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    switch (notifyType) {
    case 1:
    case 2:
        icon = QSystemTrayIcon::Information;
        break;
    case 3:
        icon = QSystemTrayIcon::Warning;
        break;
    case 4:
        icon = QSystemTrayIcon::Critical;
        break;
    default:
        break;
    }
    m_trayIcon->setVisible(true);
    // The texts carry user and window names: UTF-8 throughout.
    m_balloon->Show(FromUtf8(title), FromUtf8(message), icon, timeoutHintMs);
}

void MainDialog::SetIdleClock(IdleClock clock)
{
    std::lock_guard<std::mutex> lock(m_idleLock);
    m_idleClock = std::move(clock);
    m_lastActivityMs = m_idleClock();
}

void MainDialog::ResetIdleCounter()
{
    std::lock_guard<std::mutex> lock(m_idleLock);
    m_lastActivityMs = m_idleClock();
}

void MainDialog::IncrementIdleCounter()
{
    {
        std::lock_guard<std::mutex> lock(m_idleLock);
        const int64_t now = m_idleClock();
        if (now - m_lastActivityMs < kSharingReminderMs) {
            return;
        }
        // Reminder or not, the next five minutes start now.
        m_lastActivityMs = now;
    }
    bool sharing = false;
    {
        ClientLayer* clientLayer = ClientLayer::GetInstance();
        CriticalSectionLock lock(clientLayer->ConnectionLock);
        auto* presence = clientLayer->IsConnected() ? clientLayer->GetPresenceManager() : nullptr;
        std::vector<tavrelo::UUID> media;
        sharing = presence != nullptr && tavrelo::Succeeded(presence->GetMyMedia(&media)) && !media.empty();
    }
    if (sharing) {
        m_trayQueue->QueueSharingReminder();
    }
}
