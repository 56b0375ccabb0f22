#pragma once

// The QML scene in a QQuickView with the logic objects it expects as context
// properties: the real style, text, settings and session logic, and the real
// connecting logic on a recording client layer or on the program's. Every warning and error the
// QML engine reports is collected. Needs a QGuiApplication and an X server
// (tests/gui/with-x.sh); the settings logic needs a client layer with a
// private data root. The view is a window of its own, or, hosted as the
// program hosts it (HostedScene.h), inside a dialog.

#include "ClientLayerConnecting.h"
#include "FakeConnectingClientLayer.h"
#include "FindItem.h"
#include "MediaShare.h"
#include "QmlResources.h"
#include "RefHolder.h"
#include "SceneLoading.h"
#include "VantorraConnectingQmlLogic.h"
#include "VantorraQmlLogic.h"
#include "VantorraQmlTypes.h"
#include "VantorraSettingsQmlLogic.h"
#include "VantorraStyleLogic.h"
#include "VantorraTextLogic.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// Collects the QML engine's warnings while it exists.
class QmlWarnings {
public:
    QmlWarnings()
    {
        Instance() = this;
        m_previous = qInstallMessageHandler(&QmlWarnings::Handle);
    }
    ~QmlWarnings()
    {
        qInstallMessageHandler(m_previous);
        Instance() = nullptr;
    }
    QmlWarnings(const QmlWarnings&) = delete;
    QmlWarnings& operator=(const QmlWarnings&) = delete;

    QStringList Take()
    {
        QMutexLocker lock(&m_lock);
        QStringList taken;
        taken.swap(m_messages);
        return taken;
    }

private:
    static QmlWarnings*& Instance()
    {
        static QmlWarnings* instance = nullptr;
        return instance;
    }
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QmlWarnings* self = Instance();
        if (self != nullptr && type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker lock(&self->m_lock);
            self->m_messages.append(message);
        }
        if (self != nullptr && self->m_previous != nullptr) {
            self->m_previous(type, context, message);
        }
    }

    QMutex m_lock;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

class SceneHarness {
public:
    enum class ClientLayerKind { Recording, Program };

    explicit SceneHarness(ClientLayerKind kind = ClientLayerKind::Recording)
        : SceneHarness(kind == ClientLayerKind::Recording ? std::make_unique<FakeConnectingClientLayer>() : nullptr)
    {
    }
    // The connecting logic on this recording layer; on the program's when
    // null.
    explicit SceneHarness(std::unique_ptr<FakeConnectingClientLayer> recording)
    {
        RegisterQmlResources();
        RegisterVantorraQmlValueTypes();
        if (recording) {
            clientLayer = recording.get();
            connectingLogic.Attach(new VantorraConnectingQmlLogic(std::move(recording)));
        } else {
            connectingLogic.Attach(new VantorraConnectingQmlLogic(std::make_unique<ClientLayerConnecting>()));
        }
        connectingLogic->Initialize();
        sessionLogic.Attach(new VantorraQmlLogic());
        settingsLogic.Attach(new VantorraSettingsQmlLogic());
        styleLogic.Attach(new VantorraStyleLogic());
        styleLogic->Initialize();
        textLogic.Attach(new VantorraTextLogic());
        textLogic->Initialize();
        mediaShare.Attach(new MediaShare());

        UseNativeTextRendering();
        view = std::make_unique<QQuickView>();
        QQmlContext* context = view->rootContext();
        context->setContextProperty(QStringLiteral("vantorraMediaShare"), mediaShare.Get());
        context->setContextProperty(QStringLiteral("vantorraLogic"), sessionLogic.Get());
        context->setContextProperty(QStringLiteral("settingsLogic"), settingsLogic.Get());
        context->setContextProperty(QStringLiteral("connectingLogic"), connectingLogic.Get());
        context->setContextProperty(QStringLiteral("styleLogic"), styleLogic.Get());
        context->setContextProperty(QStringLiteral("textLogic"), textLogic.Get());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        sessionLogic->Initialize(view.get());
    }
    ~SceneHarness()
    {
        // As the program closes its page.
        FinishSceneLoading(*view->engine());
        view.reset();
        host.reset();
        dialog.reset();
        // What the scene left to deferred deletion goes now, before the
        // objects it used.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        connectingLogic.Reset();
    }

    void Load(const char* url = "qrc:/qml/qml/vantorra/MainPc.qml") { view->setSource(QUrl(QString::fromUtf8(url))); }

    // The scene's window, or the dialog it is hosted in, at that size.
    void Resize(int width, int height)
    {
        if (dialog) {
            dialog->resize(width, height);
        } else {
            view->resize(width, height);
        }
    }
    void Show(int width, int height)
    {
        Resize(width, height);
        if (dialog) {
            dialog->show();
        } else {
            view->show();
        }
    }
    // The window the window manager activates: the view's own, or the
    // dialog's.
    QWindow* TopLevel() const { return dialog ? dialog->windowHandle() : view.get(); }

    QQuickItem* Root() const { return view->rootObject(); }
    QQuickItem* Find(const char* objectName) const
    {
        return Root()->findChild<QQuickItem*>(QString::fromUtf8(objectName));
    }
    // The value of a JavaScript expression in the root item's scope, with the
    // root document's imports.
    QVariant Eval(const QString& expression) const
    {
        QQmlExpression evaluated(QQmlEngine::contextForObject(Root()), Root(), expression);
        return evaluated.evaluate();
    }
    QVariant Eval(const char* expression) const { return Eval(QString::fromUtf8(expression)); }

    // Null on the program's client layer.
    FakeConnectingClientLayer* clientLayer = nullptr;
    RefHolder<VantorraConnectingQmlLogic> connectingLogic;
    RefHolder<VantorraQmlLogic> sessionLogic;
    RefHolder<VantorraSettingsQmlLogic> settingsLogic;
    RefHolder<VantorraStyleLogic> styleLogic;
    RefHolder<VantorraTextLogic> textLogic;
    RefHolder<MediaShare> mediaShare;
    std::unique_ptr<QQuickView> view;
    // When hosted: what shows the view in the dialog, and the dialog; both
    // go after the view.
    std::unique_ptr<QObject> host;
    std::unique_ptr<QWidget> dialog;
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
