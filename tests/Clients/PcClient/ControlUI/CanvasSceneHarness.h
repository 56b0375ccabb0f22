#pragma once

// The connected screen's frame (canvas-scene/CanvasScene.qml) in a
// QQuickView with the real session, style and text logic, whose canvas asks
// the given session; media items are made from a component and parented by
// name. Needs a QGuiApplication and an X server (tests/gui/with-x.sh).

#include "QmlItemFactory.h"
#include "QmlResources.h"
#include "RefHolder.h"
#include "VantorraQmlLogic.h"
#include "VantorraQmlTypes.h"
#include "VantorraStyleLogic.h"
#include "VantorraTextLogic.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// The media item reads the connecting logic for the screen metrics only.
class IdleConnectingLogic : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE bool getIsMobile() const { return false; }
};

// Outside a session the logic reports its user a guest, whose items do not
// drag; the harness's user is the session's host.
class HostQmlLogic : public VantorraQmlLogic {
    Q_OBJECT
    Q_PROPERTY(QString myUserType READ hostType CONSTANT)

public:
    QString hostType() const { return QStringLiteral("Host"); }
};

class CanvasSceneHarness {
public:
    explicit CanvasSceneHarness(IMediaCanvasSession* session)
    {
        RegisterQmlResources();
        RegisterVantorraQmlValueTypes();
        style.Attach(new VantorraStyleLogic());
        style->Initialize();
        text.Attach(new VantorraTextLogic());
        text->Initialize();
        logic.Attach(new HostQmlLogic());
        QQmlContext* context = view.rootContext();
        context->setContextProperty(QStringLiteral("vantorraLogic"), logic.Get());
        context->setContextProperty(QStringLiteral("connectingLogic"), &connecting);
        context->setContextProperty(QStringLiteral("styleLogic"), style.Get());
        context->setContextProperty(QStringLiteral("textLogic"), text.Get());
        view.setSource(QUrl::fromLocalFile(QStringLiteral(TAVRELO_SOURCE_DIR) +
                                           QStringLiteral("/tests/Clients/PcClient/ControlUI/canvas-scene/"
                                                          "CanvasScene.qml")));
        view.show();
        exposed = QTest::qWaitForWindowExposed(&view);
        logic->Initialize(&view);
        logic->SetCanvasSession(session);
        logic->onResize();
    }
    ~CanvasSceneHarness()
    {
        logic->SetCanvasSession(nullptr);
        items.clear();
    }
    CanvasSceneHarness(const CanvasSceneHarness&) = delete;
    CanvasSceneHarness& operator=(const CanvasSceneHarness&) = delete;

    // Made items have no QObject parent: walk the item tree.
    static QQuickItem* Find(QQuickItem* item, const QString& name)
    {
        if (item->objectName() == name) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = Find(child, name)) {
                return found;
            }
        }
        return nullptr;
    }
    QQuickItem* Find(const QString& name) { return Find(view.rootObject(), name); }

    // An item from the component under the named container; null when the
    // component makes none.
    QQuickItem* Add(QQmlComponent& component, const QString& id, const QString& parentName,
                    const QmlItemFactory::Properties& properties)
    {
        QQuickItem* item = QmlItemFactory::Create(component, view.engine()->rootContext(), id, properties);
        if (item != nullptr) {
            item->setParentItem(Find(parentName));
            items.emplace_back(item);
        }
        return item;
    }

    IdleConnectingLogic connecting;
    RefHolder<VantorraStyleLogic> style;
    RefHolder<VantorraTextLogic> text;
    RefHolder<VantorraQmlLogic> logic;
    QQuickView view;
    bool exposed = false;
    std::vector<std::unique_ptr<QQuickItem>> items;
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
