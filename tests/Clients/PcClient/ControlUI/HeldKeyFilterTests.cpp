// The window's filter of held keys, fed key events as the toolkit hands
// them on from the X server, with the server's times: an auto-repeat is a
// release and a press with the same time, not always marked as a repeat.
// The keyboard it asks is scripted: a key is down from its press to its
// last release.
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

#include <functional>
#include <memory>
#include <set>
#include <string>

using namespace tavrelo::vantorra::client;
using tavrelo::vantorra::client::test::FindItem;

namespace {

// The application comes from QmlItemFactoryTests.cpp's environment.

// Return on the opener gives the keys to the dialog, which counts what
// reaches it; the field takes Backspace; the button takes Return as the
// scene's buttons do, and Space as every Quick Controls button does.
constexpr char kScene[] =
    "import QtQuick 2.12\n"
    "import QtQuick.Controls 1.2\n"
    "Item {\n"
    "  width: 200; height: 100\n"
    "  Button {\n"
    "    objectName: 'button'\n"
    "    property int clicks: 0\n"
    "    onClicked: ++clicks\n"
    "    Keys.onReturnPressed: clicked()\n"
    "  }\n"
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

// The keys that are down, as the test has them.
class ScriptedKeyboard : public tavrelo::IKeyboardState {
public:
    explicit ScriptedKeyboard(std::set<uint32_t>* down) : m_down(down) {}
    Key IsDown(uint32_t nativeKeyCode) override { return m_down->count(nativeKeyCode) != 0 ? Key::Down : Key::Up; }

private:
    std::set<uint32_t>* m_down;
};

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
        new HeldKeyFilter(&view, std::make_unique<ScriptedKeyboard>(&down));
        view.resize(200, 100);
        view.show();
        view.requestActivate();
        ASSERT_TRUE(pcclient_test::WaitFor([&] { return view.isActive(); }));
    }

    QQuickItem* Item(const char* name) { return FindItem(root.get(), QString::fromUtf8(name)); }

    // One event as the toolkit hands it on, with the X key code and time.
    void Send(QEvent::Type type, Qt::Key key, ulong time, bool markedRepeat = false)
    {
        const quint32 code = Code(key);
        const QString text = key == Qt::Key_Return  ? QStringLiteral("\r")
                             : key == Qt::Key_Space ? QStringLiteral(" ")
                                                    : QStringLiteral("\b");
        QKeyEvent event(type, key, Qt::NoModifier, code, 0, 0, text, markedRepeat);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(&view, &event);
    }
    static quint32 Code(Qt::Key key) { return key == Qt::Key_Return ? 36 : key == Qt::Key_Space ? 65 : 22; }
    // A hold from `time` for `repeats` of the server's repeats, 660 ms and
    // then 40 ms apart, the first `unmarked` of them not marked as repeats;
    // the event loop turns after each event. beforeRelease runs with the
    // key still down, its last repeat in.
    void Hold(Qt::Key key, ulong time, int repeats, int unmarked, const std::function<void()>& beforeRelease = {})
    {
        const auto send = [&](QEvent::Type type, ulong at, bool markedRepeat) {
            Send(type, key, at, markedRepeat);
            QCoreApplication::processEvents();
        };
        down.insert(Code(key));
        send(QEvent::KeyPress, time, false);
        for (int i = 0; i < repeats; ++i) {
            const ulong at = time + 660 + 40 * i;
            send(QEvent::KeyRelease, at, i >= unmarked);
            send(QEvent::KeyPress, at, i >= unmarked);
        }
        if (beforeRelease) {
            beforeRelease();
        }
        down.erase(Code(key));
        send(QEvent::KeyRelease, time + 660 + 40 * repeats + 13, false);
    }

    std::set<uint32_t> down;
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


// Return or Space held on a button, its first repeats unmarked or not,
// presses it once: Return at its press, Space at its release.
TEST_F(HeldKeyFilterTest, AKeyHeldOnAButtonPressesItOnce)
{
    QQuickItem* button = Item("button");
    ulong time = 10000;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        for (const int unmarked : {0, 1, 9}) {
            SCOPED_TRACE((key == Qt::Key_Return ? "Return, " : "Space, ") + std::to_string(unmarked) + " unmarked");
            button->forceActiveFocus();
            const int before = button->property("clicks").toInt();
            int beforeTheRelease = -1;
            Hold(key, time, 9, unmarked, [&] { beforeTheRelease = button->property("clicks").toInt() - before; });
            EXPECT_EQ(button->property("clicks").toInt() - before, 1);
            EXPECT_EQ(beforeTheRelease, key == Qt::Key_Return ? 1 : 0);
            time += 5000;
        }
    }
}

// Space released and pressed again before the keyboard is asked: the
// release held back reaches the button ahead of the next press, and each
// stroke presses it.
TEST_F(HeldKeyFilterTest, AReleaseHeldBackIsHandedOnWhenTheNextPressIsAnewStroke)
{
    QQuickItem* button = Item("button");
    button->forceActiveFocus();
    down.insert(Code(Qt::Key_Space));
    Send(QEvent::KeyPress, Qt::Key_Space, 10000);
    Send(QEvent::KeyRelease, Qt::Key_Space, 10090);
    EXPECT_EQ(button->property("clicks").toInt(), 0);
    Send(QEvent::KeyPress, Qt::Key_Space, 10120);
    EXPECT_EQ(button->property("clicks").toInt(), 1);
    down.clear();
    Send(QEvent::KeyRelease, Qt::Key_Space, 10200);
    EXPECT_EQ(button->property("clicks").toInt(), 2);
}

}  // namespace
