#include "StateWidgetA.h"

#include "Diagnostics.h"
#include "KeyboardState.h"
#include "SceneHost.h"
#include "SceneLoading.h"
#include "ServerDirectoryDialog.h"
#include "VantorraQmlTypes.h"
#include "ui_StateWidgetA.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QVBoxLayout>

using tavrelo::vantorra::client::ClientLayer;
using tavrelo::vantorra::client::IDisplayFolderBrowser;
using tavrelo::vantorra::client::MediaShare;
using tavrelo::vantorra::client::SceneHost;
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
    tavrelo::vantorra::client::UseNativeTextRendering();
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

    m_host = std::make_unique<SceneHost>(m_view.get(), this);
    QWidget* container = m_host->Container();
    container->setMinimumSize(minimumSize());
    container->setMaximumSize(maximumSize());
    container->setBaseSize(baseSize());
    container->setSizePolicy(sizePolicy());
    container->setGeometry(geometry());
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setWindowState(Qt::WindowNoState);
    m_sessionLogic->Initialize(m_view.get());
    m_sessionLogic->SetKeyboardState(tavrelo::platform::CreateKeyboardState());

    auto* layout = new QVBoxLayout(m_ui->mFrameBody);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);

    connect(m_mediaShare.Get(), &MediaShare::fileSelectorClosed, this, &StateWidgetA::slotFileSelectorClosed);
    connect(m_sessionLogic.Get(), &VantorraQmlLogic::scrapingWhiteListChanged, m_settingsLogic.Get(),
            &VantorraSettingsQmlLogic::scrapingWhiteListChanged);
    ClientLayer::GetInstance()->AddNotify(this);
}

StateWidgetA::~StateWidgetA()
{
    StopHearingTheSession();
    // The scene goes before the objects it uses, the view before the host
    // and its container that shows it; what it still loads in the
    // background is finished first, not dropped half made.
    tavrelo::vantorra::client::FinishSceneLoading(*m_view->engine());
    m_view.reset();
    // Its singletons read the objects below: it goes first, as the view's
    // own engine does with the view.
    m_sceneEngine.reset();
    m_host.reset();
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
    m_host->DropHeldKeys();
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

void StateWidgetA::slotFileSelectorClosed()
{
    qCDebug(lcVantorraDiagnostics) << "Slot fileSelectorClosed";
    m_mainDialog->setFocus(Qt::OtherFocusReason);
}
