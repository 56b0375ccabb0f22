#include "QuitSignalNotifier.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tavrelo {
namespace platform {

namespace {

// The pipe's write end, for the handler; -1 while no object is installed.
std::atomic<int> g_writeFd{-1};

// Async-signal-safe: one byte into a non-blocking pipe. A full pipe already
// holds a request, so a dropped byte loses nothing.
void OnQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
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

void Install(int signalNumber, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace

QuitSignalNotifier::QuitSignalNotifier(QObject* parent) : QObject(parent)
{
    int fds[2] = {-1, -1};
    if (g_writeFd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    g_writeFd.store(m_writeFd);
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalNotifier::OnSignalled);
    Install(SIGTERM, OnQuitSignal);
    m_handlesInterrupt = !IsIgnored(SIGINT);
    if (m_handlesInterrupt) {
        Install(SIGINT, OnQuitSignal);
    }
}

QuitSignalNotifier::~QuitSignalNotifier()
{
    if (m_notifier == nullptr) {
        return;
    }
    Restore();
    g_writeFd.store(-1);
    ::close(m_readFd);
    ::close(m_writeFd);
}

void QuitSignalNotifier::Restore()
{
    Install(SIGTERM, SIG_DFL);
    if (m_handlesInterrupt) {
        Install(SIGINT, SIG_DFL);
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
    emit QuitRequested(signalNumber);
}

}  // namespace platform
}  // namespace tavrelo
