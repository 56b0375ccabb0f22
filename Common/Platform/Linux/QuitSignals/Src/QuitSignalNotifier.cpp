#include "QuitSignalNotifier.h"

#include "QuitWatchdog.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tavrelo {
namespace platform {

namespace {

// A log-out or a service stop, Ctrl+C, and a hang-up (the terminal the
// program was started from closed, a session manager that hangs up).
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; -1 while no object is installed.
std::atomic<int> g_writeFd{-1};
// Signals taken since the object was made. Counted in the handler: the event
// loop that reads the pipe may be the very thing that hangs.
std::atomic<int> g_requests{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// Async-signal-safe (sigaction only), so the handler may call it too.
void Install(int signalNumber, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

// Async-signal-safe. The first request is one byte into a non-blocking pipe;
// any further one ends the process as the signal's default action would,
// without waiting for the event loop.
void OnQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (g_requests.fetch_add(1) > 0) {
        Install(signalNumber, SIG_DFL);
        // Blocked while this handler runs: delivered, to the default action,
        // as it returns.
        ::raise(signalNumber);
        errno = savedErrno;
        return;
    }
    QuitWatchdog::OnQuitSignal(signalNumber);
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

bool IsIgnored(int signalNumber)
{
    struct sigaction current {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

QuitSignalNotifier::QuitSignalNotifier(QObject* parent) : QuitSignalNotifier(std::chrono::milliseconds::zero(), parent)
{
}

QuitSignalNotifier::QuitSignalNotifier(std::chrono::milliseconds endWithin, QObject* parent)
    : QuitSignalNotifier(endWithin, endWithin, parent)
{
}

QuitSignalNotifier::QuitSignalNotifier(std::chrono::milliseconds endWithin, std::chrono::milliseconds startUpWithin,
                                       QObject* parent)
    : QObject(parent)
{
    int fds[2] = {-1, -1};
    if (g_writeFd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    if (endWithin > std::chrono::milliseconds::zero()) {
        m_watchdog = std::make_unique<QuitWatchdog>(endWithin, startUpWithin);
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    g_requests.store(0);
    g_writeFd.store(m_writeFd);
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalNotifier::OnSignalled);
    for (const int signalNumber : kQuitSignals) {
        // SIGTERM is always taken; the others only when they were not
        // ignored (a background job's SIGINT, SIGHUP under nohup).
        if (signalNumber == SIGTERM || !IsIgnored(signalNumber)) {
            Install(signalNumber, OnQuitSignal);
            m_handled.push_back(signalNumber);
        }
    }
}

QuitSignalNotifier::~QuitSignalNotifier()
{
    if (m_notifier == nullptr) {
        return;
    }
    Restore();
    // After the handlers are gone: a request taken by now keeps its count
    // running past this object.
    m_watchdog.reset();
    g_writeFd.store(-1);
    ::close(m_readFd);
    ::close(m_writeFd);
}

bool QuitSignalNotifier::IsRequested() const
{
    return m_notifier != nullptr && g_requests.load() > 0;
}

bool QuitSignalNotifier::TakeRequest()
{
    if (!IsRequested()) {
        return false;
    }
    if (m_watchdog) {
        m_watchdog->RequestTaken();
    }
    return true;
}

void QuitSignalNotifier::SetDelivering(bool delivering)
{
    if (m_notifier != nullptr && !m_emitted) {
        // The pipe keeps the byte meanwhile; the notifier sees it when on.
        m_notifier->setEnabled(delivering);
    }
    if (m_watchdog) {
        m_watchdog->SetStartingUp(!delivering);
    }
}

void QuitSignalNotifier::Restore()
{
    for (const int signalNumber : m_handled) {
        Install(signalNumber, SIG_DFL);
    }
}

void QuitSignalNotifier::OnSignalled()
{
    unsigned char byte = 0;
    int signalNumber = 0;
    while (::read(m_readFd, &byte, 1) == 1) {
        signalNumber = byte;
    }
    if (signalNumber == 0) {
        return;
    }
    // One normal quit; a further signal ends the process at once.
    Restore();
    m_notifier->setEnabled(false);
    m_emitted = true;
    TakeRequest();
    emit QuitRequested(signalNumber);
}

}  // namespace platform
}  // namespace tavrelo
