#pragma once

// What the logic objects' tests add to the client program's test support:
// texts in failure messages, and running the event loop for a while.

#include "../PcClientTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <ostream>

// Failures show texts, not UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tavrelo {
namespace test {

// Runs the event loop for a while, for what must not happen.
inline void ProcessEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

}  // namespace test
}  // namespace tavrelo
