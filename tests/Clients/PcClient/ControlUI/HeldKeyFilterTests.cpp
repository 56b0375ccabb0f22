// The window's filter of held keys, fed key events as the toolkit hands
// them on from the X server, with the server's times: an auto-repeat is a
// release and a press with the same time, not always marked as a repeat.
#include "HeldKeyFilter.h"

#include "FindItem.h"
#include "QtTestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <string>

using namespace tavrelo::vantorra::client;
using tavrelo::vantorra::client::test::FindItem;

namespace {

// The application comes from QmlItemFactoryTests.cpp's environment.

// Return on the opener gives the keys to the dialog, which counts what
// reaches it; the field takes Backspace.
constexpr char kScene[] =
    "import QtQuick 2.12\n"
    "Item {\n"
    "  width: 200; height: 100\n"
    "  Item {\n"
    "    objectName: 'opener'\n"
    "    focus: true\n"
    "    Keys.onReturnPressed: dialog.forceActiveFocus()\n"
    "  }\n"
    "  Item {\n"
    "    id: dialog\n"
    "    objectName: 'dialog'\n"
    "    property int presses: 0\n"
    "    property int releases: 0\n"
    "    Keys.onPressed: ++presses\n"
    "    Keys.onReleased: ++releases\n"
    "  }\n"
    "  TextInput { objectName: 'field'; text: 'abcdefgh'; cursorPosition: 8 }\n"
    "}";

// The key events an item gets: P or R, with r after a repeat's.
class KeyTrace : public QObject {
public:
    std::string trace;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            trace += event->type() == QEvent::KeyPress ? 'P' : 'R';
            if (static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
                trace += 'r';
            }
            trace += ' ';
        }
        return false;
    }
};

class HeldKeyFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        root->setParentItem(view.contentItem());
        new HeldKeyFilter(&view);
        view.resize(200, 100);
        view.show();
        view.requestActivate();
        ASSERT_TRUE(pcclient_test::WaitFor([&] { return view.isActive(); }));
    }

    QQuickItem* Item(const char* name) { return FindItem(root.get(), QString::fromUtf8(name)); }

    // One event as the toolkit hands it on, with the X key code and time.
    void Send(QEvent::Type type, Qt::Key key, ulong time, bool markedRepeat = false)
    {
        const quint32 code = key == Qt::Key_Return ? 36 : 22;
        const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QStringLiteral("\b");
        QKeyEvent event(type, key, Qt::NoModifier, code, 0, 0, text, markedRepeat);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(&view, &event);
    }
    // A hold from `time` for `repeats` of the server's repeats, 660 ms and
    // then 40 ms apart, the first `unmarked` of them not marked as repeats;
    // the event loop turns after each event.
    void Hold(Qt::Key key, ulong time, int repeats, int unmarked)
    {
        const auto send = [&](QEvent::Type type, ulong at, bool markedRepeat) {
            Send(type, key, at, markedRepeat);
            QCoreApplication::processEvents();
        };
        send(QEvent::KeyPress, time, false);
        for (int i = 0; i < repeats; ++i) {
            const ulong at = time + 660 + 40 * i;
            send(QEvent::KeyRelease, at, i >= unmarked);
            send(QEvent::KeyPress, at, i >= unmarked);
        }
        send(QEvent::KeyRelease, time + 660 + 40 * repeats + 13, false);
    }

    QQmlEngine engine;
    QQuickWindow view;
    std::unique_ptr<QQuickItem> root;
};

// Return held on the opener: whether its first repeats come marked or not,
// its repeats and release do not reach the dialog its press opened; a
// fresh press does.
TEST_F(HeldKeyFilterTest, RepeatsOfAKeyWhosePressMovedTheKeysGoNowhereMarkedOrNot)
{
    QQuickItem* dialog = Item("dialog");
    ulong time = 10000;
    for (const int unmarked : {0, 1, 9}) {
        SCOPED_TRACE(std::to_string(unmarked) + " unmarked");
        Item("opener")->forceActiveFocus();
        Hold(Qt::Key_Return, time, 9, unmarked);
        EXPECT_TRUE(dialog->hasActiveFocus());
        EXPECT_EQ(dialog->property("presses").toInt(), 0);
        EXPECT_EQ(dialog->property("releases").toInt(), 0);
        time += 5000;
    }

    Send(QEvent::KeyPress, Qt::Key_Return, time);
    Send(QEvent::KeyRelease, Qt::Key_Return, time + 90);
    EXPECT_EQ(dialog->property("presses").toInt(), 1);
    EXPECT_EQ(dialog->property("releases").toInt(), 1);
}

// Backspace held in a field repeats there, its repeats marked or not.
TEST_F(HeldKeyFilterTest, AKeyHeldWhereItWasPressedRepeats)
{
    QQuickItem* field = Item("field");
    field->forceActiveFocus();
    KeyTrace trace;
    field->installEventFilter(&trace);
    Hold(Qt::Key_Backspace, 10000, 3, 2);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("abcd"));
    EXPECT_EQ(trace.trace, "P R P R P Rr Pr R ");
}

}  // namespace
