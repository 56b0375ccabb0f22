#include "StateWidgetA.h"

#include "Diagnostics.h"
#include "SceneLoading.h"
#include "ServerDirectoryDialog.h"
#include "VantorraQmlTypes.h"
#include "WindowFocus.h"
#include "ui_StateWidgetA.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QVBoxLayout>
#include <QWindow>

using tavrelo::vantorra::client::ClientLayer;
using tavrelo::vantorra::client::IDisplayFolderBrowser;
using tavrelo::vantorra::client::MediaShare;
using tavrelo::vantorra::client::VantorraConnectingQmlLogic;
using tavrelo::vantorra::client::VantorraQmlLogic;
using tavrelo::vantorra::client::VantorraSettingsQmlLogic;
using tavrelo::vantorra::client::VantorraStyleLogic;
using tavrelo::vantorra::client::VantorraTextLogic;

const char StateWidgetA::kRootDocument[] = "qrc:/qml/qml/vantorra/MainPc.qml";

StateWidgetA::StateWidgetA(QWidget* parent) : StateWidgetA(parent, nullptr) {}

StateWidgetA::StateWidgetA(QWidget* parent, std::unique_ptr<QQmlEngine> sceneEngine)
    : QWidget(parent), m_ui(std::make_unique<Ui::FormStateA>()), m_mainDialog(parent),
      m_sceneEngine(std::move(sceneEngine))
{
    m_ui->setupUi(this);
    m_view = m_sceneEngine != nullptr ? std::make_unique<QQuickView>(m_sceneEngine.get(), nullptr)
                                      : std::make_unique<QQuickView>();

    tavrelo::vantorra::client::RegisterVantorraQmlValueTypes();

    // Every context property is in place before the scene loads.
    QQmlContext* context = m_view->rootContext();
    m_sessionLogic.Attach(new VantorraQmlLogic());
    context->setContextProperty(QStringLiteral("vantorraLogic"), m_sessionLogic.Get());
    m_mediaShare.Attach(new MediaShare());
    m_mediaShare->SetDisplayFolderBrowserFactory([this]() -> std::unique_ptr<IDisplayFolderBrowser> {
        return std::make_unique<ServerDirectoryDialog>(0, 0, m_mainDialog);
    });
    context->setContextProperty(QStringLiteral("vantorraMediaShare"), m_mediaShare.Get());
    m_settingsLogic.Attach(new VantorraSettingsQmlLogic());
    context->setContextProperty(QStringLiteral("settingsLogic"), m_settingsLogic.Get());
    VantorraConnectingQmlLogic::GetInstance(&m_connectingLogic);
    context->setContextProperty(QStringLiteral("connectingLogic"), m_connectingLogic.Get());
    m_styleLogic.Attach(new VantorraStyleLogic());
    context->setContextProperty(QStringLiteral("styleLogic"), m_styleLogic.Get());
    m_styleLogic->Initialize();
    m_textLogic.Attach(new VantorraTextLogic());
    context->setContextProperty(QStringLiteral("textLogic"), m_textLogic.Get());
    m_textLogic->Initialize();

    m_view->setSource(QUrl(QString::fromLatin1(kRootDocument)));
    // A given engine's reader was started by whoever made it, before the
    // client layer took its descriptors.
    if (m_sceneEngine == nullptr) {
        tavrelo::vantorra::client::StartPictureReader(*m_view->engine());
    }
    m_connectingLogic->Initialize();

    m_container.reset(QWidget::createWindowContainer(m_view.get(), this));
    m_container->setMinimumSize(minimumSize());
    m_container->setMaximumSize(maximumSize());
    m_container->setBaseSize(baseSize());
    m_container->setSizePolicy(sizePolicy());
    m_container->setGeometry(geometry());
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setWindowState(Qt::WindowNoState);
    m_sessionLogic->Initialize(m_view.get());

    auto* layout = new QVBoxLayout(m_ui->mFrameBody);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container.get());

    connect(m_mediaShare.Get(), &MediaShare::fileSelectorClosed, this, &StateWidgetA::slotFileSelectorClosed);
    connect(m_sessionLogic.Get(), &VantorraQmlLogic::scrapingWhiteListChanged, m_settingsLogic.Get(),
            &VantorraSettingsQmlLogic::scrapingWhiteListChanged);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &StateWidgetA::KeepKeyboardInScene);
    m_keyboardLook.setSingleShot(true);
    m_keyboardLook.setInterval(kKeyboardLookEvery);
    connect(&m_keyboardLook, &QTimer::timeout, this, &StateWidgetA::GiveTheSceneTheKeyboard);
    ClientLayer::GetInstance()->AddNotify(this);
}

StateWidgetA::~StateWidgetA()
{
    StopHearingTheSession();
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
    }
    // The scene goes before the objects it uses, the view before the
    // container that shows it; what it still loads in the background is
    // finished first, not dropped half made.
    tavrelo::vantorra::client::FinishSceneLoading(*m_view->engine());
    m_view.reset();
    // Its singletons read the objects below: it goes first, as the view's
    // own engine does with the view.
    m_sceneEngine.reset();
    m_container.reset();
    m_sessionLogic.Reset();
    m_mediaShare.Reset();
    m_textLogic.Reset();
    m_styleLogic.Reset();
    m_settingsLogic.Reset();
    m_connectingLogic.Reset();
}

void StateWidgetA::StopHearingTheSession()
{
    // Waits for a notification in progress on another thread.
    ClientLayer::GetInstance()->RemoveNotify(this);
    m_mediaShare->LeaveSession();
}

void StateWidgetA::StopForProcessEnd()
{
    StopHearingTheSession();
    // Kept whole: letting go of it would turn every binding of the scene
    // that reads it to null, each a warning printed as the program ends.
    m_connectingLogic->StopUsingTheClientLayer();
}

void StateWidgetA::OnShow()
{
    OnResize();
}

void StateWidgetA::OnHide()
{
    // Typed into a window the user has put away: not for the scene later.
    DropHeldKeys();
}

void StateWidgetA::OnEnter()
{
    OnResize();
}

void StateWidgetA::OnResize()
{
    m_sessionLogic->onResize();
}

void StateWidgetA::OnConnectedToDisplay(std::string)
{
    m_sessionLogic->displayConnected();
    m_mediaShare->JoinSession();
}

void StateWidgetA::OnConnectionRequestDenied(const tavrelo::UUID&) {}

void StateWidgetA::OnDisconnectedByUser(std::string) {}

void StateWidgetA::OnDisconnectedFromDisplay()
{
    if (m_quitStarted.load()) {
        m_sessionLogic->displayDisconnectedAtProcessEnd();
    } else {
        m_sessionLogic->displayDisconnected();
    }
    m_mediaShare->LeaveSession();
}

void StateWidgetA::QuitStarted()
{
    m_quitStarted.store(true);
}

bool StateWidgetA::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool forTheScene = watched == m_watchedWindow && (type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
                             QGuiApplication::focusWindow() != m_view.get();
    if (forTheScene && m_heldKeys.size() >= kMaxHeldKeyEvents) {
        m_heldKeys.clear();
        m_heldKeysOverflowed = true;
    }
    if (forTheScene && !m_heldKeysOverflowed) {
        const auto* key = static_cast<QKeyEvent*>(event);
        m_heldKeys.push_back({std::make_unique<QKeyEvent>(type, key->key(), key->modifiers(), key->nativeScanCode(),
                                                          key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                                                          key->isAutoRepeat(), key->count()),
                              std::chrono::steady_clock::now()});
    }
    // The dialog still sees them, as it did: they count as the user's
    // activity there.
    return QWidget::eventFilter(watched, event);
}

void StateWidgetA::ReplayHeldKeys()
{
    std::vector<HeldKey> held;
    held.swap(m_heldKeys);
    const bool overflowed = m_heldKeysOverflowed;
    m_heldKeysOverflowed = false;
    if (held.empty() || overflowed || held.front().heldAt < std::chrono::steady_clock::now() - kMaxHeldKeyAge) {
        return;
    }
    for (const HeldKey& key : held) {
        QCoreApplication::sendEvent(m_view.get(), key.event.get());
    }
}

void StateWidgetA::DropHeldKeys()
{
    m_heldKeys.clear();
    m_heldKeysOverflowed = false;
}

void StateWidgetA::KeepKeyboardInScene(QWindow* focusWindow)
{
    m_keyboardLook.stop();
    // What was typed while the dialog's window had the keyboard reaches the
    // scene now, before anything typed later.
    if (focusWindow == m_view.get()) {
        ReplayHeldKeys();
        return;
    }
    // The dialog's window has the keyboard when it is activated (shown from
    // the tray, back from a file dialog), and again when the window manager
    // hands it back after the scene took it; the scene's window inside it is
    // only a child and gets keys once it is activated itself. Asked after
    // the change is through, so that the window manager's focus does not
    // overtake the request.
    if (focusWindow == nullptr) {
        // The keyboard went to another program: nothing typed here is for
        // whatever the scene shows when the user comes back.
        DropHeldKeys();
        return;
    }
    if (focusWindow != window()->windowHandle()) {
        // Another window of the program took the keyboard (a file dialog).
        DropHeldKeys();
        return;
    }
    if (m_watchedWindow != focusWindow) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = focusWindow;
        focusWindow->installEventFilter(this);
    }
    m_keyboardLookUntil = std::chrono::steady_clock::now() + kKeyboardLookFor;
    QMetaObject::invokeMethod(this, &StateWidgetA::GiveTheSceneTheKeyboard, Qt::QueuedConnection);
}

void StateWidgetA::GiveTheSceneTheKeyboard()
{
    if (!isActiveWindow() || QGuiApplication::focusWindow() == m_view.get()) {
        return;
    }
    // Qt still counts the window active for a moment after another program
    // has taken the keyboard: asking for it then would take it back from
    // that program, with what was typed here. Or the window manager has it
    // for a moment and gives it back (kKeyboardLookFor).
    QWindow* topLevel = window()->windowHandle();
    if (topLevel != nullptr && !tavrelo::platform::HoldsKeyboard(*topLevel)) {
        DropHeldKeys();
        if (std::chrono::steady_clock::now() < m_keyboardLookUntil) {
            m_keyboardLook.start();
        }
        return;
    }
    tavrelo::platform::GiveKeyboardTo(m_view.get());
}

void StateWidgetA::slotFileSelectorClosed()
{
    qCDebug(lcVantorraDiagnostics) << "Slot fileSelectorClosed";
    m_mainDialog->setFocus(Qt::OtherFocusReason);
}
