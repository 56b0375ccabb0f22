#pragma once

#include <QTest>
#include <QWindow>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// Types ASCII text into a window key by key, as its item with the keyboard
// gets it from a user.
inline void TypeKeys(QWindow* window, const char* text)
{
    for (const char* c = text; *c != '\0'; ++c) {
        QTest::keyClick(window, *c);
    }
}

// Holds a key down through `repeats` of the keyboard's repeats, then lets
// it go: each repeat comes as X delivers it, a release and a press both
// marked as repeats.
inline void HoldKey(QWindow* window, Qt::Key key, int repeats)
{
    const char ascii = QTest::keyToAscii(key);
    const QString text = ascii != 0 ? QString(QLatin1Char(ascii)) : QString();
    QTest::simulateEvent(window, true, key, Qt::NoModifier, text, false);
    for (int i = 0; i < repeats; ++i) {
        QTest::simulateEvent(window, false, key, Qt::NoModifier, text, true);
        QTest::simulateEvent(window, true, key, Qt::NoModifier, text, true);
    }
    QTest::simulateEvent(window, false, key, Qt::NoModifier, text, false);
}

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
