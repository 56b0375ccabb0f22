/*
 * Uses an eventfd to end another thread's poll: Wake adds to its counter, which keeps the
 * descriptor readable until Consume reads it back to zero, so several wakes before that merge into
 * one.
 */
#include "SocketWaker.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

namespace tavrelo {

namespace {

SocketApi::Handle MakeHandle()
{
    const int saved = errno;
    const SocketApi::Handle handle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    errno = saved;
    return handle;
}

}  // namespace

SocketWaker::SocketWaker() : m_handle(MakeHandle()) {}

SocketWaker::SocketWaker(Deferred) : m_handle(SocketApi::INVALID_HANDLE) {}

SocketWaker::~SocketWaker()
{
    SocketApi::Close(m_handle.load());
}

// Threads may race here; the exchange installs one descriptor and the loser closes its own, so a
// valid handle is not replaced under a thread using it.
bool SocketWaker::Renew()
{
    if (IsValid())
        return true;
    const SocketApi::Handle made = MakeHandle();
    if (made == SocketApi::INVALID_HANDLE)
        return false;
    SocketApi::Handle none = SocketApi::INVALID_HANDLE;
    if (!m_handle.compare_exchange_strong(none, made))
        SocketApi::Close(made);  // another waiting thread's came first
    return true;
}

void SocketWaker::Wake()
{
    const SocketApi::Handle handle = m_handle.load();
    if (handle == SocketApi::INVALID_HANDLE)
        return;
    const int saved = errno;
    const uint64_t one = 1;
    // Fails only when the counter is full, which still wakes.
    ssize_t ignored = ::write(handle, &one, sizeof(one));
    (void)ignored;
    errno = saved;
}

void SocketWaker::Consume()
{
    const int saved = errno;
    uint64_t count = 0;
    // The descriptor is non-blocking, so without a pending wake this fails at once.
    ssize_t ignored = ::read(m_handle.load(), &count, sizeof(count));
    (void)ignored;
    errno = saved;
}

}  // namespace tavrelo
