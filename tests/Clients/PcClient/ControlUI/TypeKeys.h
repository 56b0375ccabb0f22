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

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
