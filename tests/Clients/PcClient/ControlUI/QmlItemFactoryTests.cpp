/*
 * Runs the item factory on components compiled from inline QML, under a QGuiApplication registered
 * as a global test environment. One test lets the item's own completion handler report the values
 * it saw; the other feeds components that can give no item and expects null.
 */
#include "QmlItemFactory.h"
#include "QtTestApplication.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

using namespace tavrelo::vantorra::client;

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QGuiApplication>);

TEST(QmlItemFactoryTests, PropertiesAreSetBeforeTheItemCompletes)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick 2.2\n"
        "Item { property color userColor: 'red'; property int mediaType: 0;\n"
        "  property string seen: '';\n"
        "  Component.onCompleted: seen = objectName + ' ' + userColor + ' ' + mediaType }",
        QUrl());
    std::unique_ptr<QQuickItem> item(
        QmlItemFactory::Create(component, engine.rootContext(), QStringLiteral("id-1"),
                               {{"userColor", QColor(QStringLiteral("#102030"))}, {"mediaType", 2}, {"width", 200}}));
    ASSERT_TRUE(item);
    // The handler runs once, at completion. Values set after it would leave the defaults here: an
    // empty name, #ff0000 and 0.
    EXPECT_EQ(item->property("seen").toString(), QStringLiteral("id-1 #102030 2"));
    EXPECT_EQ(item->width(), 200);
    // C++ ownership keeps the QML garbage collector from deleting an item that the unique_ptr
    // deletes too.
    EXPECT_EQ(QQmlEngine::objectOwnership(item.get()), QQmlEngine::CppOwnership);
}

TEST(QmlItemFactoryTests, BrokenComponentsMakeNoItem)
{
    QQmlEngine engine;
    struct Case {
        const char* name;
        const char* qml;
    };
    // The first and third fail to compile; the second compiles, but its object is no QQuickItem.
    const Case cases[] = {
        {"syntax error", "import QtQuick 2.2\nItem { width: }"},
        {"no item", "import QtQuick 2.2\nQtObject { }"},
        {"unknown type", "import QtQuick 2.2\nNoSuchItem { }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQmlComponent component(&engine);
        component.setData(c.qml, QUrl());
        EXPECT_EQ(QmlItemFactory::Create(component, engine.rootContext(), QStringLiteral("id"), {}), nullptr);
    }
}

}  // namespace
