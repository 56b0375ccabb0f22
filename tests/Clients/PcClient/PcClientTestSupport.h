#pragma once

// What the client program's tests share: one application object per
// process, bounded waits on the event loop, a private data root and working
// folder per test, and X properties read with the X tools.

#include "ClientLayer.h"
#include "IConnection.h"
#include "TempFolder.h"
#include "TestShell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace pcclient_test {

// App: QCoreApplication, or QApplication for tests with windows.
template <class App>
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "PcClientTests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<App>(argc, argv);
        if constexpr (std::is_base_of<QGuiApplication, App>::value) {
            // As the program: closing a window does not end the event loop.
            QGuiApplication::setQuitOnLastWindowClosed(false);
        }
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<App> m_app;
};

// Runs the event loop until the condition holds, at most timeoutMs. The
// bound only matters when a test fails: it is wide enough for the program to
// start under the sanitizers on a machine running twice as many tests as it
// has cores.
// The answer is the look that ended the wait, not a look after it: a
// passing state (a thread seen asleep) may be gone by then.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    QElapsedTimer waited;
    waited.start();
    bool met = condition();
    while (!met && waited.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
        met = condition();
    }
    return met;
}

// The window type the window manager sees, e.g. "_NET_WM_WINDOW_TYPE_UTILITY".
inline std::string WindowType(const QWidget& window)
{
    std::string output =
        tavrelo::test::RunCommand("xprop -id " + std::to_string(window.winId()) + " _NET_WM_WINDOW_TYPE");
    const size_t equals = output.find("= ");
    output = equals == std::string::npos ? output : output.substr(equals + 2);
    const size_t comma = output.find(',');
    output = output.substr(0, comma);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

// A data root and a working folder of the test's own; the client layer is
// finalised at the end as the program does.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_root.Path().empty());
        setenv("VANTORRA_DATA_ROOT", m_root.Path("data").c_str(), 1);
        ASSERT_NE(getcwd(m_previousFolder, sizeof(m_previousFolder)), nullptr);
        ASSERT_EQ(chdir(m_root.Path().c_str()), 0);
    }
    void TearDown() override
    {
        tavrelo::vantorra::client::ClientLayer::Finalize();
        tavrelo::vantorra::client::Connection::FinalizeMostRecentlyUsedList();
        ASSERT_EQ(chdir(m_previousFolder), 0);
    }

    // Puts the German test catalogue where the program looks for it.
    void InstallGermanCatalogue()
    {
        const std::string folder = m_root.Path("Resources/lang/de_DE/LC_MESSAGES");
        ASSERT_TRUE(tavrelo::test::Shell("mkdir -p '" + folder + "' && msgfmt -o '" + folder +
                                         "/translations.mo' '" TAVRELO_TEST_FIXTURES "/shell/de_DE.po'"));
    }

    tavrelo::test::TempFolder m_root{"pcclient-"};
    char m_previousFolder[PATH_MAX] = {};
};

}  // namespace pcclient_test
