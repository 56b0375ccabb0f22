#pragma once

// The Qt application object of a test executable, made once before the
// first test and destroyed after the last: QCoreApplication, QGuiApplication
// or QApplication.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <ostream>

// Failures show texts, not UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tavrelo {
namespace test {

template <class App>
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<App>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<App> m_app;
};

// Runs the event loop until the condition holds, for at most the bound
// (generous: machines are loaded). True when it held.
template <class Condition>
bool ProcessEventsUntil(Condition condition, int boundMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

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
