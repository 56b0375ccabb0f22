#include "SocketWaker.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

namespace tavrelo {

SocketWaker::SocketWaker() : m_handle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketWaker::~SocketWaker()
{
    SocketApi::Close(m_handle);
}

void SocketWaker::Wake()
{
    if (!IsValid())
        return;
    const int saved = errno;
    const uint64_t one = 1;
    // Fails only when the counter is full, which still wakes.
    ssize_t ignored = ::write(m_handle, &one, sizeof(one));
    (void)ignored;
    errno = saved;
}

void SocketWaker::Consume()
{
    const int saved = errno;
    uint64_t count = 0;
    ssize_t ignored = ::read(m_handle, &count, sizeof(count));
    (void)ignored;
    errno = saved;
}

}  // namespace tavrelo
