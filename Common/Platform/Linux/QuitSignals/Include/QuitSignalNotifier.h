#pragma once

#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace tavrelo {
namespace platform {

class QuitWatchdog;

// Turns SIGTERM (a log-out, a service stop), SIGINT (Ctrl+C) and SIGHUP (a
// hang-up) into QuitRequested on the object's thread, so that the program
// ends through its normal quit instead of dying where it stands. A SIGINT or
// SIGHUP that was ignored when the object was made (a program started in the
// background, or under nohup) stays ignored. After the first request these
// signals end the process as they would without this object, so a quit that
// hangs can still be ended. One object at a time; the destructor restores
// the default handling.
//
// With a time limit, the first request also ends the process (status 128 +
// the signal) once that much time has passed without the process ending,
// also when the object's thread never gets to read the request. The limit
// counts from the signal, and once more from the moment the program takes
// the request (QuitRequested emitted, or TakeRequest): a start-up that reads
// it late still has the whole limit for its quit. It covers the whole of the
// normal quit, the exit handlers included. A signal that comes while
// delivery is off (a start-up on its way to where it takes the request) is
// given the start-up's own limit instead, until the request is taken: an
// honest start that is slow is not ended for it, one that is stuck still is.
class QuitSignalNotifier : public QObject {
    Q_OBJECT

public:
    explicit QuitSignalNotifier(QObject* parent = nullptr);
    QuitSignalNotifier(std::chrono::milliseconds endWithin, QObject* parent = nullptr);
    QuitSignalNotifier(std::chrono::milliseconds endWithin, std::chrono::milliseconds startUpWithin,
                       QObject* parent = nullptr);
    ~QuitSignalNotifier() override;

    bool IsInstalled() const { return m_notifier != nullptr; }
    // True from the moment a quit signal is taken, emitted or not.
    bool IsRequested() const;
    // IsRequested, for a program that acts on the request where it stands
    // (a start-up that then starts nothing more): the time limit counts from
    // the first call that answers true.
    bool TakeRequest();
    // QuitRequested is emitted from the event loop's next turn (the default),
    // or, while delivery is off, a request taken is kept and emitted once it
    // is on again. A program whose start-up turns the loop in nested calls,
    // before a receiver is connected or while quitting the loop would go
    // unheard, keeps it off until its main loop runs.
    void SetDelivering(bool delivering);

signals:
    void QuitRequested(int signalNumber);

private:
    void OnSignalled();
    void Restore();

    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    // The signals whose handling this object took over.
    std::vector<int> m_handled;
    bool m_emitted = false;
    std::unique_ptr<QuitWatchdog> m_watchdog;
};

}  // namespace platform
}  // namespace tavrelo
