// The on-screen area in a window drawn by the software renderer, which logs
// each scene graph node it takes out of its lists.

#include "QtTestApplication.h"
#include "VantorraMediaHandler.h"
#include "VantorraQmlTypes.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <atomic>
#include <functional>
#include <cstring>

using namespace tavrelo::vantorra::client;
using pcclient_test::WaitFor;

namespace {

constexpr int kAreaPosts = 400;

// As in the program: the area inside a panel that starts faded out, its
// posts coming after the window first drew.
constexpr char kAreaScene[] =
    "import QtQuick 2.2\n"
    "import VantorraQml 1.0\n"
    "Item {\n"
    "  width: 400; height: 300\n"
    "  property int posts: 0\n"
    "  Item {\n"
    "    objectName: \"panel\"\n"
    "    anchors.fill: parent\n"
    "    opacity: 0\n"
    "    visible: opacity > 0\n"
    "    OnScreenArea {\n"
    "      objectName: \"osaObject\"\n"
    "      anchors.fill: parent\n"
    "      Repeater {\n"
    "        model: posts\n"
    "        Rectangle { x: index % 20 * 20; y: Math.floor(index / 20) * 15; width: 18; height: 13;\n"
    "                    color: \"steelblue\"; Text { text: index } }\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}";

std::atomic<int> g_removedNodes{0};
QtMessageHandler g_previousHandler = nullptr;

void CountRemovedNodes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category != nullptr &&
        std::strcmp(context.category, "qt.scenegraph.softwarecontext.abstractrenderer") == 0) {
        if (message.startsWith(QLatin1String("nodeRemoved"))) {
            g_removedNodes.fetch_add(1);
        }
        return;
    }
    g_previousHandler(type, context, message);
}

// Waits until the window has drawn a frame synchronised with the items as
// they are now (a frame on its way may have taken them before).
bool NextFrame(QQuickView& view)
{
    std::atomic<bool> synced{false};
    std::atomic<bool> swapped{false};
    const QMetaObject::Connection sync =
        QObject::connect(&view, &QQuickWindow::afterSynchronizing, [&synced] { synced = true; });
    const QMetaObject::Connection swap = QObject::connect(&view, &QQuickWindow::frameSwapped, [&synced, &swapped] {
        if (synced) {
            swapped = true;
        }
    });
    view.update();
    const bool drawn = WaitFor([&swapped] { return swapped.load(); }, 10000);
    QObject::disconnect(sync);
    QObject::disconnect(swap);
    return drawn;
}

// The nodes the renderer takes out of its lists in the frame after the
// change.
int RemovedAfter(QQuickView& view, const std::function<void()>& change)
{
    g_removedNodes = 0;
    QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.softwarecontext.abstractrenderer.debug=true"));
    g_previousHandler = qInstallMessageHandler(CountRemovedNodes);
    change();
    const bool drawn = NextFrame(view);
    qInstallMessageHandler(g_previousHandler);
    QLoggingCategory::setFilterRules(QString());
    return drawn ? g_removedNodes.load() : -1;
}

// Hidden, as a session's end hides its posts, the area costs the renderer
// no more the first time than any later time. The first hide of an item
// used to move all the nodes under it below a new opacity node: the
// renderer took every one out and walked them all in again.
TEST(OnScreenAreaTest, TheFirstHideOfThePostsCostsTheRendererNoMoreThanALaterOne)
{
    RegisterVantorraQmlValueTypes();
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData(QByteArray(kAreaScene), QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    root->setParent(view.contentItem());
    root->setParentItem(view.contentItem());
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QQuickItem* panel = root->findChild<QQuickItem*>(QStringLiteral("panel"));
    QQuickItem* area = root->findChild<QQuickItem*>(QStringLiteral("osaObject"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(NextFrame(view));
    ASSERT_TRUE(NextFrame(view));

    panel->setOpacity(1.0);
    root->setProperty("posts", kAreaPosts);
    ASSERT_TRUE(WaitFor([area] { return area->isVisible() && area->childItems().size() == kAreaPosts + 1; }));
    ASSERT_TRUE(NextFrame(view));

    const int first = RemovedAfter(view, [area] { area->setVisible(false); });
    area->setVisible(true);
    ASSERT_TRUE(NextFrame(view));
    // Shown again, the posts are drawn.
    EXPECT_EQ(view.grabWindow().pixelColor(16, 11), QColor("steelblue"));
    const int later = RemovedAfter(view, [area] { area->setVisible(false); });
    EXPECT_LE(first, later);
    // The count is the renderer's: the posts' going takes out a rectangle's
    // node and a text's a post, at least.
    EXPECT_GE(RemovedAfter(view, [root] { root->setProperty("posts", 0); }), 2 * kAreaPosts);
}

}  // namespace
