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

SocketWaker::~SocketWaker()
{
    SocketApi::Close(m_handle.load());
}

bool SocketWaker::Renew()
{
    if (IsValid())
        return true;
    m_handle.store(MakeHandle());
    return IsValid();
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
    ssize_t ignored = ::read(m_handle.load(), &count, sizeof(count));
    (void)ignored;
    errno = saved;
}

}  // namespace tavrelo
