// A program with the quit-signal notifier whose event loop is held up: once
// the notifier is in place it prints "ready" and then spends the number of
// milliseconds given as its argument in one call on the event loop's thread,
// as a GUI thread waiting for a lock or a slow store does. A quit request
// ends it with 0 once its event loop runs. A second argument, when not 0, is
// the time in milliseconds that a quit signal leaves it to end; a third, the
// milliseconds its quit takes once the loop has read the request.

#include "QuitSignalNotifier.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::chrono::milliseconds endWithin(argc > 2 ? std::atoi(argv[2]) : 0);
    tavrelo::platform::QuitSignalNotifier quitSignals(endWithin);
    if (!quitSignals.IsInstalled()) {
        return 2;
    }
    const int quitMs = argc > 3 ? std::atoi(argv[3]) : 0;
    QObject::connect(&quitSignals, &tavrelo::platform::QuitSignalNotifier::QuitRequested, &application, [quitMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(quitMs));
        QCoreApplication::quit();
    });
    const int heldMs = argc > 1 ? std::atoi(argv[1]) : 0;
    QTimer::singleShot(0, [heldMs] {
        std::puts("ready");
        std::fflush(stdout);
        // Slept through signals: the library resumes the sleep after each.
        std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
    });
    return QCoreApplication::exec();
}
